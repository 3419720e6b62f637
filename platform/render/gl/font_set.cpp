/*
 * Looks for four font faces in fixed system folders, adds those it finds to the ImGui atlas and
 * fills the empty slots with substitutes, so that face() has a font for each style once load() has
 * run.
 */
#include "platform/render/gl/font_set.h"

#include <imgui.h>

#include <filesystem>

namespace vel {

namespace {

constexpr const char* kFontDirs[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/TTF",
                                     "/usr/local/share/fonts"};
constexpr const char* kFaceFiles[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                       "DejaVuSans-BoldOblique.ttf"};

std::string findFace(const char* file) {
    for (const char* dir : kFontDirs) {
        std::filesystem::path p = std::filesystem::path(dir) / file;
        // The error code form makes a folder that cannot be read count as a miss instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

} // namespace

void FontSet::load(std::vector<std::string>& warnings) {
    ImGuiIO& io = ImGui::GetIO();
    // Latin with its supplements, general punctuation (from the zero-width space that keeps an
    // escaped "<" literal, through dashes, bullets and the ellipsis), arrows and shapes.
    static const ImWchar kRanges[] = {0x0020, 0x017F, 0x200B, 0x205E, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0};
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    for (int i = 0; i < 4; ++i) {
        std::string path = findFace(kFaceFiles[i]);
        if (path.empty()) {
            warnings.push_back(std::string("font ") + kFaceFiles[i] + " not found");
            continue;
        }
        faces_[i] = io.Fonts->AddFontFromFileTTF(path.c_str(), kAtlasPixels, &cfg, kRanges);
        if (!faces_[i]) warnings.push_back("font " + path + " could not be read");
    }
    if (!faces_[0]) {
        ImFontConfig def;
        def.SizePixels = kAtlasPixels / 2;
        faces_[0] = io.Fonts->AddFontDefault(&def);
    }
    // Runs upwards from 1, so bold is settled before bold oblique, which prefers slot 1 over the
    // regular face.
    for (int i = 1; i < 4; ++i)
        if (!faces_[i]) faces_[i] = faces_[i == 3 && faces_[1] ? 1 : 0];
}

// Bold adds 1 and italic adds 2, matching the order of kFaceFiles: both together give slot 3.
ImFont* FontSet::face(bool bold, bool italic) const { return faces_[(bold ? 1 : 0) + (italic ? 2 : 0)]; }

} // namespace vel
