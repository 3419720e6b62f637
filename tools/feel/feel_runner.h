// One case of driving together over an impaired link, with real processes: a velmora-server on
// a free loopback port, two game processes (headless bots, each writing its pose trace), each
// behind its own impairing relay (run here, on threads), and the figures of every copy against
// its owner. Everything a case starts it stops by PID (and the children die with this process).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/feel/trace_compare.h"

namespace feel {

// A link as a round trip: each direction gets half of the delay and of the jitter.
struct LinkSpec {
    double rttMs = 0;
    double jitterMs = 0;        // ± on the round trip
    double lossPercent = 0;     // each direction
    double duplicatePercent = 0;
    std::string label() const;  // "100±20 ms 5 %"
};

enum class Scenario {
    Driving,   // both drive the route at race pace, the second a few seconds behind
    Contact,   // the second is faster on the same line and runs into the first
    Kill,      // the first is killed (-9) while driving
    Blackout,  // the first's link is dead for a while
    LateJoin,  // the second joins while the first drives; how each copy is first placed
    Race,      // the first hosts a race from the start zone, the second joins; both race the route
};
const char* scenarioName(Scenario s);

struct CaseSpec {
    Scenario scenario = Scenario::Driving;
    int map = 1;                   // 1 DriveGround, 2 CyberTown
    LinkSpec link;
    double joinGap = 5.0;          // s between the first and the second process
    double seconds = 25.0;         // s measured after the second started
    double eventAt = 10.0;         // s after the second started: the kill or the blackout
    double blackoutSeconds = 3.0;
    double speed = 22.0;           // m/s the bots cruise at (the second's in Contact: speedBehind)
    double speedBehind = 28.0;
    double raceSeconds = 170.0;    // s a race may take from the start at most
    uint64_t seed = 1;
};

// A race as each device saw it. The true order is that of the finishes each device records for
// its own car, by the wall clock (one machine, one clock).
struct RaceFigures {
    bool released = false;
    double releaseSkew = 0;        // s between the two cars moving off the grid, on the shared clock
    bool finished = false;         // both devices recorded both finishes
    double finishGap = 0;          // s between the two own finishes
    int devicesRight = 0;          // devices whose recorded order is the true one (of 2)
    std::string orders;            // what each device recorded, "host: a,b guest: a,b"
};

struct Programs {
    std::filesystem::path game, server, config;  // velmora, velmora-server, the game's configuration
    std::filesystem::path workDir;               // a folder per case is made here
    bool keepFiles = false;
};

struct CaseResult {
    CaseSpec spec;
    std::string error;                 // why the case could not be measured; empty when it was
    std::vector<CopyFigures> copies;   // every copy that met its owner
    std::optional<SilenceFigures> silent;  // Kill and Blackout: the silent owner's copy
    std::optional<RaceFigures> race;
    double silenceFrom = 0, silenceUntil = 0;
    double fps = 0;                    // frames a second of the slower game process
    std::filesystem::path dir;
};

CaseResult runCase(const CaseSpec& spec, const Programs& programs);

// A game log's finish lines, "[2027-01-03T18:59:39.839Z] [debug] NAME Reaches The Final |
// Place: N" (or with a space for the T, and the log's name after the level), in the order logged.
struct FinishLine {
    double at = 0;     // s of the day, the line's wall-clock stamp
    std::string name;
    int place = 0;     // the place the device gave the finisher then
};
std::vector<FinishLine> finishesIn(const std::filesystem::path& log);
// The device's finishers in order: each line puts its finisher at its place.
std::vector<std::string> finishOrder(const std::vector<FinishLine>& lines);

} // namespace feel
