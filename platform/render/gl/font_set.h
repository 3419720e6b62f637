// The UI's fonts: the DejaVu faces (regular, bold, oblique, bold oblique) loaded into the ImGui
// atlas at one size and scaled when drawn. A missing face falls back to the regular one, a
// missing regular face to ImGui's built-in font; each miss is logged once.
#pragma once

#include <string>
#include <vector>

struct ImFont;

namespace vel {

class FontSet {
public:
    static constexpr float kAtlasPixels = 40.0f;  // glyph size in the atlas

    // Adds the faces to the current ImGui context's atlas (before the atlas is uploaded).
    void load(std::vector<std::string>& warnings);
    ImFont* face(bool bold, bool italic) const;

private:
    ImFont* faces_[4] = {nullptr, nullptr, nullptr, nullptr};  // regular, bold, oblique, bold oblique
};

} // namespace vel
