// The network section of a game configuration file, as the multi-client tests write it for
// their worlds: both maps' application ids and a room server on 127.0.0.1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace veltest {

inline void writeNetworkConfig(const std::filesystem::path& file, const char* appDrive, const char* appCyber,
                               uint16_t port, int sendRate) {
    std::ofstream out(file);
    out << R"({"network": {"appIdDriveGround": ")" << appDrive << R"(", "appIdCyberTown": ")" << appCyber
        << R"(", "serverHost": "127.0.0.1", "serverPort": )" << port << R"(, "sendRate": )" << sendRate << "}}";
}

} // namespace veltest
