#pragma once
// Semantic colours of the dashboard's texts, badges and bars. Widgets map a
// tone to a colour; models and tests deal in tones only.
namespace pylonix::dashboard {

enum class Tone {
    primary,
    secondary,
    tertiary,
    quaternary,
    green,
    yellow,
    orange,
    red,
    blue,
};

}  // namespace pylonix::dashboard
