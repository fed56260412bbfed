// The library icon: a shaded ball (XPM).
#pragma once

namespace TELV::Dorv {

// The first string gives 32 columns, 32 rows, 7 colours and 1 character per pixel. Seven colour
// lines and 32 pixel rows must therefore follow, each row 32 characters long, using only the seven
// declared characters; change the counts together with the art. The colour None makes the dots
// around the ball transparent. DorvIcon() builds its pixmap from this array, which is static, so
// every source file including the header gets its own copy.
static const char* const c_dorvIconXpm[] = {
    "32 32 7 1",
    ". c None",
    "# c #402020",
    "s c #8c2a2a",
    "h c #e09a7a",
    "m c #c05a4a",
    "d c #6a1e1e",
    "w c #ffffff",
    "................................",
    "................................",
    "...........##########...........",
    ".........##hhhhhhhmmm##.........",
    ".......##hhhhhhhhhhmmmm##.......",
    "......##wwwhhhhhhhhmmmmm##......",
    ".....#wwwwwhhhhhhhhmmmmmss#.....",
    "....##wwwwhhhhhhhhmmmmmmss##....",
    "....#wwwwwhhhhhhhhmmmmmmsss#....",
    "...#hwwwwhhhhhhhhhmmmmmmsssd#...",
    "...#hwwhhhhhhhhhhmmmmmmssssd#...",
    "..#hhhhhhhhhhhhhmmmmmmmssssdd#..",
    "..#hhhhhhhhhhhhhmmmmmmsssssdd#..",
    "..#hhhhhhhhhhhhmmmmmmmssssddd#..",
    "..#hhhhhhhhhhhmmmmmmmsssssddd#..",
    "..#hhhhhhhhhhmmmmmmmmssssdddd#..",
    "..#hhhhhhhhmmmmmmmmmsssssdddd#..",
    "..#hhhhhhhmmmmmmmmmsssssddddd#..",
    "..#mhhhmmmmmmmmmmmsssssdddddd#..",
    "..#mmmmmmmmmmmmmmsssssddddddd#..",
    "..#mmmmmmmmmmmmmssssssddddddd#..",
    "...#mmmmmmmmmmsssssssddddddd#...",
    "...#mmmmmmmmsssssssddddddddd#...",
    "....#mmmmmssssssssddddddddd#....",
    "....##sssssssssssddddddddd##....",
    ".....#sssssssssddddddddddd#.....",
    "......##sssssddddddddddd##......",
    ".......##dddddddddddddd##.......",
    ".........##dddddddddd##.........",
    "...........##########...........",
    "................................",
    "................................"
};

}  // namespace TELV::Dorv
