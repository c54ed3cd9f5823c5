// Symbols and buttons shared by the bar, the modes and the help pages. Each
// symbol is drawn centred at c within a box of about s × s pixels.
#pragma once

#include "tools/art/gfx.h"

namespace nb::art::icon {

// A round candy button: soft shadow, coloured ring, cream face, gloss.
void button(cairo_t* cr, Pt c, double r, Rgba ring);

void phone(cairo_t* cr, Pt c, double s, Rgba col);  // handset glyph
void mic(cairo_t* cr, Pt c, double s);
void run(cairo_t* cr, Pt c, double s);               // a running shoe
void cleaning(cairo_t* cr, Pt c, double s);          // bucket with bubbles
void toiletRoll(cairo_t* cr, Pt c, double s);
void apple(cairo_t* cr, Pt c, double s);
void flower(cairo_t* cr, Pt c, double s);
void music(cairo_t* cr, Pt c, double s);
void bulb(cairo_t* cr, Pt c, double s);              // light bulb with "z z": sleep
void camera(cairo_t* cr, Pt c, double s);
void heart(cairo_t* cr, Pt c, double s);             // health
void smiley(cairo_t* cr, Pt c, double s);            // happiness
void bolt(cairo_t* cr, Pt c, double s);              // energy
void cutlery(cairo_t* cr, Pt c, double s);           // hunger
void puzzle(cairo_t* cr, Pt c, double s, Rgba col);  // one jigsaw piece
void star(cairo_t* cr, Pt c, double s);
// The back arrow filling a w × h box at (x, y), pointing left.
void backArrow(cairo_t* cr, double x, double y, double w, double h);
// A pointing hand (finger tip at c), for the help pages.
void finger(cairo_t* cr, Pt tip, double s);

}  // namespace nb::art::icon
