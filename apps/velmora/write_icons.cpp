// Build tool: writes the game's icon as PNG files for the install's hicolor theme.
// write_icons DIR SIZE... -> DIR/SIZExSIZE/apps/velmora.png
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/render/app_icon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: write_icons DIR SIZE...\n");
        return 2;
    }
    for (int a = 2; a < argc; ++a) {
        const int size = std::atoi(argv[a]);
        const auto dir = std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::filesystem::create_directories(dir);
        const auto pixels = vel::drawAppIcon(size);
        const auto file = (dir / "velmora.png").string();
        if (!stbi_write_png(file.c_str(), size, size, 4, pixels.data(), size * 4)) {
            std::fprintf(stderr, "write_icons: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
