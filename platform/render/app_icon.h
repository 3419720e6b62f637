// The game's icon, drawn by code at any size: the window's icon and the installed hicolor
// pictures come from the same drawing, so they can never disagree.
#pragma once

#include <cstdint>
#include <vector>

namespace vel {

// size x size pixels, RGBA with straight (not premultiplied) alpha, rows from the top.
// size is clamped to 16..1024.
std::vector<uint8_t> drawAppIcon(int size);

} // namespace vel
