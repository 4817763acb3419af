#pragma once
// Semantic colours of the windows. View models return a Tone and the widgets
// map it to a palette, so the rules are tested without drawing.

namespace pylonix {

enum class Tone {
    primary,
    secondary,
    tertiary,
    quaternary,
    accent,
    green,
    yellow,
    orange,
    red,
    blue,
    purple,
    teal,
    gray,
};

}  // namespace pylonix
