// Diagnostics: a per-frame record of where every networked car stands, for comparing a remote
// copy with its owner's car at the same moment of the room's shared clock (bench/feel does).
// Made only when asked for (`velmora --pose-trace FILE`); a world without it pays nothing.
// Runs at the end of each frame (a subsystem's endFrame) and writes that frame's rows out at
// once, so a process killed mid-run leaves every frame up to its last. Format: docs/feel.md.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/world.h"

namespace game {

class PoseTrace : public vel::Subsystem {
public:
    // Bytes of rows one frame may write; a frame beyond it (a room far fuller than a room gets)
    // writes its first rows and counts the rest as dropped.
    static constexpr size_t kMaxFrameBytes = 64 * 1024;
    static constexpr const char* kHeader =
        "# velmora pose trace 1\n"
        "frame,t,own,actor,view,x,y,z,qx,qy,qz,qw,vx,vy,vz,tilt\n";

    explicit PoseTrace(vel::World& world) : world_(world) {}
    ~PoseTrace() override;

    // Starts a new file at `path` (replacing one there). False with the reason in `error`.
    bool open(const std::filesystem::path& path, std::string& error);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    uint64_t rowsWritten() const { return rows_; }
    uint64_t rowsDropped() const { return dropped_; }

    void endFrame() override;

private:
    vel::World& world_;
    std::FILE* file_ = nullptr;
    std::string frame_;  // this frame's rows; capacity kept between frames
    uint64_t rows_ = 0, dropped_ = 0;
    bool writeFailed_ = false;
};

} // namespace game
