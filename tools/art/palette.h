// The one palette of the app's pictures.
#pragma once

#include "tools/art/gfx.h"

namespace nb::art::pal {

// Nubik
inline const Rgba body = hex(0x36c2d6);       // bright turquoise
// A Light or Dark partner is lighter or darker in all three channels: sunDark 0xe89a1c against sun
// 0xffc93c has red 232 for 255, green 154 for 201 and blue 28 for 60. Keep that order when
// changing one of a pair, or highlight and shade swap roles.
inline const Rgba bodyLight = hex(0x9ceaf2);
inline const Rgba bodyDark = hex(0x1f93ad);
inline const Rgba line = hex(0x17607a);       // soft outline of every figure
inline const Rgba belly = hex(0xe9fbf6);
inline const Rgba bellyShade = hex(0xbdece6);
inline const Rgba ball = hex(0xff6f91);       // antenna balls, accents
inline const Rgba ballDark = hex(0xd9446f);
inline const Rgba blush = hex(0xff7fa6);
inline const Rgba eyeLine = hex(0x1d2a48);
inline const Rgba iris = hex(0x231f4d);
inline const Rgba irisLight = hex(0x5662c4);
// The animation code has a helper of this name in nb::art, so write pal::mouth there; a using
// directive for pal would make the plain name ambiguous.
inline const Rgba mouth = hex(0x6e1f3a);
inline const Rgba tongue = hex(0xff7b95);
inline const Rgba tear = hex(0x8fd8ff);

// Scenery and controls
inline const Rgba ink = hex(0x3a2e5c);        // words and symbols
// Being inline, each colour is one object shared by all sources that include it.
inline const Rgba white = hex(0xffffff);
inline const Rgba cream = hex(0xfff4e0);
inline const Rgba sun = hex(0xffc93c);
inline const Rgba sunDark = hex(0xe89a1c);
inline const Rgba orange = hex(0xff9f43);
inline const Rgba red = hex(0xf0524a);
inline const Rgba redDark = hex(0xb8302e);
inline const Rgba green = hex(0x6cc54f);
inline const Rgba greenDark = hex(0x3e8f3a);
inline const Rgba sky = hex(0x8fd3f4);
inline const Rgba skyLight = hex(0xdaf2fc);
inline const Rgba blue = hex(0x4a8fe7);
inline const Rgba blueDark = hex(0x2c5fb0);
inline const Rgba purple = hex(0x9b7ede);
inline const Rgba purpleDark = hex(0x6a4fb0);
inline const Rgba pink = hex(0xffb3c7);
inline const Rgba wall = hex(0xffd9b0);
inline const Rgba wallDark = hex(0xf4b98a);
inline const Rgba wood = hex(0xd89a60);
inline const Rgba woodDark = hex(0xa86b3c);
inline const Rgba skin = hex(0xffcfa8);
inline const Rgba skinDark = hex(0xd9926a);
inline const Rgba grey = hex(0xb9b4c9);

}  // namespace nb::art::pal
