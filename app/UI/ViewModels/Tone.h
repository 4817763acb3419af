#pragma once
// The colours a view model asks for, by meaning; the widgets map each to a
// colour, so tests compare tones instead of pixels.
namespace pylonix {

enum class Tone {
    primary,     // the text colour
    secondary,   // the text colour, faded
    tertiary,
    quaternary,
    accent,      // the palette's highlight
    green,
    yellow,
    orange,      // warnings, recorder errors and helper failures
    red,
    blue,
    purple,
    teal,
    mint,
    gray,
};

}  // namespace pylonix
