// Reading pose traces (`velmora --pose-trace`, format in docs/feel.md) and comparing every copy
// of a car with its owner's own record of it at the same moment of the shared clock: the
// owner's rows are interpolated to the copy's moments. Plain data in, figures out, so the
// figures can be checked on small hand-made traces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace feel {

struct PoseRow {
    int64_t frame = 0;
    double t = 0;        // s, shared clock
    bool own = false;
    int actor = 0;
    int view = 0;
    double x = 0, y = 0, z = 0;
    double qx = 0, qy = 0, qz = 0, qw = 1;
    double vx = 0, vy = 0, vz = 0;
    double tilt = 0;     // degrees from upright
};

struct Trace {
    std::vector<PoseRow> rows;  // in file order
    int badLines = 0;           // lines that were not a row (cut off by a kill, say); skipped
};

// Reads a trace; a missing file is an empty trace.
Trace readTrace(const std::filesystem::path& file);
// The moment of the last complete row of a trace that is still being written (its process's
// "now" to within a frame); false when it holds no row yet.
bool lastMoment(const std::filesystem::path& file, double& t);

// One car as one process saw it (its owner's rows, or one copy's), ordered by moment.
struct Track {
    int view = 0, actor = 0;
    std::vector<PoseRow> rows;
    double first() const { return rows.empty() ? 0 : rows.front().t; }
    double last() const { return rows.empty() ? 0 : rows.back().t; }
    // The pose at `t` between the two rows around it (position and velocity linear, tilt
    // linear); false outside the track.
    bool at(double t, PoseRow& out) const;
};

// The rows of `trace` with this `own` flag, split per view, each ordered by moment.
std::vector<Track> tracks(const Trace& trace, bool own);

struct CompareOptions {
    double skipSeconds = 1.0;   // s after a copy's first row left out of the error figures (not of tipping or depth)
    double tippedCopy = 60.0;   // degrees: a copy tilted past this ...
    double uprightOwner = 30.0; // ... while its owner is under this is a tipped frame
    double earlySeconds = 5.0;  // s after a copy's first row that count as its first placement
};

struct CopyFigures {
    int view = 0, actor = 0;
    size_t frames = 0;          // copy rows inside the owner's track
    size_t errorFrames = 0;     // of them, those in the error figures
    double mean = 0, p95 = 0, p99 = 0, worst = 0;  // m, distance copy to owner at the same moment
    double worstAt = 0;         // s after the copy's first row
    int tipped = 0;             // frames
    double below = 0;           // m, most the copy stood under its owner (0 if never)
    double belowEarly = 0;      // the same within earlySeconds of its first row
};

// One copy against its owner's track (the same view), at the copy's moments inside the owner's track.
CopyFigures compare(const Track& copy, const Track& owner, const CompareOptions& options = {});

// A stretch in which a copy's owner is not heard: from `from` (s, shared clock) to `until`
// (fresh states arrive after it; the copy's last row for an owner that is gone).
struct SilenceFigures {
    double maxJump = 0;         // m, largest move between two frames inside the stretch
    int jumps = 0;              // moves of more than jumpLimit between two frames, stretch and `after` s past it
    double freshJump = 0;       // m, largest move between two frames in the `after` s past the stretch
    bool rested = false;        // came to rest inside the stretch: still for at least minRest
    double restAfter = 0;       // s from `from` to the first such rest (the stretch's length when it never rested)
    double driftAfterRest = 0;  // m, furthest it was moved from that rest later in the stretch (pushed by a car, say)
};

struct SilenceOptions {
    double after = 2.0;         // s past the stretch watched for the fresh state's jump
    double jumpLimit = 1.0;     // m between two frames
    double restSpeed = 0.5;     // m/s: slower than this from one frame to the next is at rest
    double minRest = 0.25;      // s still for the copy to count as at rest
};

SilenceFigures silence(const Track& copy, double from, double until, const SilenceOptions& options = {});

// The moment (s, shared clock) a car standing still moves off: where its speed over the ground
// first passes `speed` m/s and stays above it for `hold` s, interpolated between the rows.
// False when it never does.
bool moveOff(const Track& car, double& t, double speed = 1.0, double hold = 1.0);

} // namespace feel
