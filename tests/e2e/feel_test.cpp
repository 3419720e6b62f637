// The feel bench's measuring: copies compared with their owners at the same moment on small
// hand-made traces, the silence figures, reading a trace cut off by a kill, and one short case
// with real processes (a server and two headless bots behind impairing relays).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/temp_dir.h"
#include "tools/feel/feel_runner.h"
#include "tools/feel/trace_compare.h"

using feel::PoseRow;
using feel::Track;

namespace {

PoseRow at(double t, double x, double y = 0.5, double tilt = 0) {
    PoseRow r;
    r.t = t;
    r.x = x;
    r.y = y;
    r.tilt = tilt;
    return r;
}

// An owner driving along x at 20 m/s, a row every 10 ms, for `seconds`.
Track owner(double seconds = 3.0) {
    Track k;
    k.view = 1001;
    for (int i = 0; i * 0.01 <= seconds + 1e-9; ++i) k.rows.push_back(at(i * 0.01, 20.0 * i * 0.01));
    return k;
}

} // namespace

// The copy's rows fall between the owner's (other frames, another process): the owner is
// interpolated to the copy's moment, so a copy exactly on the owner's path shows no error.
TEST(FeelCompare, CopyAgainstOwnerAtTheSameMoment) {
    struct Case {
        const char* what;
        double behind, below, tilt, ownerTilt;  // the copy's offset, m; its tilt and the owner's, degrees
        double error;
        int tipped;
    };
    const Case cases[] = {
        {"on the path", 0, 0, 0, 0, 0, 0},
        {"half a metre behind", 0.5, 0, 0, 0, 0.5, 0},
        {"sunk 0.3 m", 0, 0.3, 0, 0, 0.3, 0},
        {"rolled while the owner is upright", 0, 0, 90, 0, 0, 1},
        {"rolled with its owner", 0, 0, 90, 80, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Track o = owner();
        for (PoseRow& r : o.rows) r.tilt = k.ownerTilt;
        Track c;
        c.view = o.view;
        // 7 ms apart, offset from the owner's rows; from 0.5 s to past the owner's end.
        for (double t = 0.503; t < 3.5; t += 0.007) c.rows.push_back(at(t, 20.0 * t - k.behind, 0.5 - k.below, k.tilt));
        feel::CompareOptions opt;
        opt.skipSeconds = 0.2;
        feel::CopyFigures f = feel::compare(c, o, opt);
        const size_t inside = static_cast<size_t>((3.0 - 0.503) / 0.007) + 1;
        EXPECT_NEAR(static_cast<double>(f.frames), static_cast<double>(inside), 1.0) << "rows past the owner's end";
        EXPECT_LT(f.errorFrames, f.frames);  // the first 0.2 s are left out
        EXPECT_NEAR(f.mean, k.error, 1e-6);
        EXPECT_NEAR(f.p99, k.error, 1e-6);
        EXPECT_NEAR(f.worst, k.error, 1e-6);
        EXPECT_EQ(f.tipped, k.tipped ? static_cast<int>(f.frames) : 0);
        EXPECT_NEAR(f.below, k.below, 1e-6);
    }
}

TEST(FeelCompare, PercentilesOfTheErrors) {
    Track o = owner(1.0);
    Track c;
    c.view = o.view;
    // 100 rows: errors 0.01, 0.02, ..., 1.00 m.
    for (int i = 1; i <= 100; ++i) c.rows.push_back(at(i * 0.0099, 20.0 * i * 0.0099 + i * 0.01));
    feel::CompareOptions opt;
    opt.skipSeconds = 0;
    feel::CopyFigures f = feel::compare(c, o, opt);
    ASSERT_EQ(f.errorFrames, 100u);
    EXPECT_NEAR(f.p95, 0.95, 1e-6);
    EXPECT_NEAR(f.p99, 0.99, 1e-6);
    EXPECT_NEAR(f.worst, 1.00, 1e-6);
    EXPECT_NEAR(f.mean, 0.505, 1e-6);
}

// What a copy does while its owner is not heard: a coast that comes to rest, and a copy that
// runs on and snaps back again and again.
TEST(FeelCompare, SilenceFigures) {
    // Coasts at 20 m/s slowing to rest 1 s into the silence, then a fresh state 5 m away.
    Track calm;
    double x = 0, v = 20;
    for (double t = 0; t < 4.0; t += 0.01) {
        calm.rows.push_back(at(t, x));
        if (t >= 1.0) v = std::max(0.0, v - 20 * 0.01);
        x += v * 0.01;
        if (std::fabs(t - 3.0) < 0.005) x += 5;  // the fresh state
    }
    feel::SilenceFigures s = feel::silence(calm, 1.0, 3.0);
    EXPECT_TRUE(s.rested);
    EXPECT_NEAR(s.restAfter, 1.0, 0.05);
    EXPECT_LT(s.maxJump, 0.3);
    EXPECT_EQ(s.jumps, 1);
    EXPECT_NEAR(s.freshJump, 5.0, 0.01);

    // Runs forward 10 m over 0.48 s and is put back, again and again.
    Track snapping;
    for (double t = 0; t < 4.0; t += 0.01) snapping.rows.push_back(at(t, std::fmod(t, 0.48) / 0.48 * 10.0));
    s = feel::silence(snapping, 1.0, 4.0);
    EXPECT_FALSE(s.rested);
    EXPECT_NEAR(s.restAfter, 3.0, 1e-9);
    EXPECT_GT(s.maxJump, 9.0);
    EXPECT_GE(s.jumps, 5);

    // At rest after 1 s, then pushed 0.5 m by a car that runs into it: it came to rest after
    // 1 s, and moved 0.5 m after.
    Track pushed;
    for (double t = 0; t < 4.0; t += 0.01) {
        double x = t < 2.0 ? 20 * t : 40;
        if (t >= 3.0) x = 40 + std::min(0.5, (t - 3.0) * 5);
        pushed.rows.push_back(at(t, x));
    }
    s = feel::silence(pushed, 1.0, 4.0);
    EXPECT_TRUE(s.rested);
    EXPECT_NEAR(s.restAfter, 1.0, 0.02);
    EXPECT_NEAR(s.driftAfterRest, 0.5, 1e-6);

    // Still only in the stretch's last frames: not yet at rest.
    Track late;
    for (double t = 0; t < 3.0; t += 0.01) late.rows.push_back(at(t, t < 2.95 ? 20 * t : 59.0));
    s = feel::silence(late, 1.0, 3.0);
    EXPECT_FALSE(s.rested);
    EXPECT_NEAR(s.restAfter, 2.0, 1e-9);
}

// A process killed while writing leaves half a row: it is skipped, and the last moment is the
// last whole row's.
TEST(FeelCompare, ATraceCutOffMidRow) {
    veltest::TempDir dir;
    const auto file = dir.path() / "a.csv";
    {
        std::ofstream out(file);
        out << "# velmora pose trace 1\nframe,t,own,actor,view,x,y,z,qx,qy,qz,qw,vx,vy,vz,tilt\n"
            << "10,5.000000,1,1,1001,1,2,3,0,0,0,1,0,0,0,0.00\n"
            << "11,5.008000,1,1,1001,1.1,2,3,0,0,0,1,0,0,0,0.00\n"
            << "12,5.016000,1,1,10";
    }
    feel::Trace t = feel::readTrace(file);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.badLines, 1);
    EXPECT_TRUE(t.rows[1].own);
    EXPECT_EQ(t.rows[1].view, 1001);
    EXPECT_DOUBLE_EQ(t.rows[1].x, 1.1);
    double last = 0;
    ASSERT_TRUE(feel::lastMoment(file, last));
    EXPECT_DOUBLE_EQ(last, 5.008);
    EXPECT_FALSE(feel::lastMoment(dir.path() / "none.csv", last));
}

// A device's finish lines: one that orders by arrival logs places 1, 2; one that orders by the
// crossing logs the later-arriving earlier finisher at place 1. Both log formats are read.
TEST(FeelCompare, RaceOrderFromTheFinishLines) {
    veltest::TempDir dir;
    const auto log = dir.path() / "velmora.log";
    std::ofstream(log) << "[2027-01-03 18:59:39.839] [debug] [velmora] Racer A Reaches The Final | Place: 1\n"
                       << "[2027-01-03T18:59:40.014Z] [info] room client: connected\n"
                       << "[2027-01-03T18:59:40.481Z] [debug] Racer B Reaches The Final | Place: 1\n"
                       << "[2027-01-03T18:59:40.500Z] [debug] Racer B Reaches The Final | Place: 1\n";
    std::vector<feel::FinishLine> lines = feel::finishesIn(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].name, "Racer A");
    EXPECT_EQ(lines[1].name, "Racer B");
    EXPECT_NEAR(lines[0].at, 18 * 3600 + 59 * 60 + 39.839, 1e-6);
    EXPECT_NEAR(lines[1].at - lines[0].at, 0.642, 1e-6);
    EXPECT_EQ(feel::finishOrder(lines), (std::vector<std::string>{"Racer B", "Racer A"}));
    lines[1].place = 2;
    EXPECT_EQ(feel::finishOrder(lines), (std::vector<std::string>{"Racer A", "Racer B"}));
}

// One short case of the bench with real processes on the town map (where copies used to roll):
// the harness starts everything, both copies meet their owners and it stops what it started;
// no copy tips, sinks or strays far. The bounds are loose (a loaded machine, or a sanitizer
// build, runs the games at a fraction of their frame rate); the bench holds the real figures.
TEST(FeelBench, AShortDriveOverAnImpairedLink) {
    veltest::TempDir dir;
    feel::Programs p;
    p.game = VELMORA_GAME_PATH;
    p.server = VELMORA_SERVER_PATH;
    p.config = VELMORA_CONFIG_PATH;
    p.workDir = dir.path();
    feel::CaseSpec c;
    c.map = 2;
    c.link = {100, 20, 2, 1};
    c.joinGap = 3;
    c.seconds = 8;
    feel::CaseResult r = feel::runCase(c, p);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.copies.size(), 2u) << "each process saw the other's car";
    for (const feel::CopyFigures& f : r.copies) {
        EXPECT_GT(f.frames, 100u);
        EXPECT_EQ(f.tipped, 0);
        EXPECT_LT(f.p99, 2.5);
        EXPECT_LT(f.below, 0.5);
        std::printf("[ feel ] copy of view %d: %zu frames, error mean %.2f p95 %.2f p99 %.2f worst %.2f m, "
                    "%d tipped, %.2f m below\n",
                    f.view, f.frames, f.mean, f.p95, f.p99, f.worst, f.tipped, f.below);
    }
}

// A car held on the grid moves off: the moment its speed passes 1 m/s for good, between rows; a
// jolt on the grid (a car settling, a nudge) is not a start.
TEST(FeelCompare, MoveOffMoment) {
    Track car;
    for (double t = 0; t < 5.0; t += 0.01) {
        PoseRow r = at(t, 0);
        if (t > 0.5 && t < 0.6) r.vx = 3;  // a jolt
        if (t > 2.0) r.vx = 5 * (t - 2.0);
        car.rows.push_back(r);
    }
    double t = 0;
    ASSERT_TRUE(feel::moveOff(car, t));
    EXPECT_NEAR(t, 2.2, 0.011);
    Track still;
    for (double u = 0; u < 2.0; u += 0.01) still.rows.push_back(at(u, 0));
    EXPECT_FALSE(feel::moveOff(still, t));
}
