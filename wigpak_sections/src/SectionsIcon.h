// The library icon: a window frame with four coloured panes (XPM).
#pragma once

namespace TELV::Sections {

// Holds the icon as XPM text, which SectionsIcon() turns into a pixmap. The first string announces
// 32 columns, 32 rows, 9 colours and 1 character per pixel, so 9 colour strings and then 32 rows
// of 32 characters must follow; a change to one part has to be matched in the others. Each colour
// string begins with its pixel character, so in "c c #e0c040" only the first c is the pixel. The
// dot maps to None, which leaves the outer margin transparent.
static const char* const c_sectionsIconXpm[] = {
    "32 32 9 1",
    ". c None",
    "# c #303848",
    "t c #3c64b4",
    "w c #f0f0f0",
    "a c #d04040",
    "b c #40a050",
    "c c #e0c040",
    "d c #4080d0",
    "g c #a0a8b0",
    "................................",
    "................................",
    ".##############################.",
    ".#tttttttttttttttttttttttwwwwt#.",
    ".#tttttttttttttttttttttttwwwwt#.",
    ".#tttttttttttttttttttttttwwwwt#.",
    ".#tttttttttttttttttttttttttttt#.",
    ".##############################.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#aaaaaaaaaaaaaggbbbbbbbbbbbbb#.",
    ".#gggggggggggggggggggggggggggg#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".#cccccccccccccggddddddddddddd#.",
    ".##############################.",
    "................................",
    "................................"
};

}  // namespace TELV::Sections
