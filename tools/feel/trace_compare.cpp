/*
 * Turns pose trace text into figures on how closely a copy of a car follows its owner. Rows are
 * parsed line by line, then split into one track per view, and the comparisons walk a track frame
 * by frame. Looking up a pose between two rows is a binary search, so a track's rows must be in
 * order of moment; the splitting step sorts them, and a track built by hand must come sorted as
 * well.
 */
#include "tools/feel/trace_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace feel {

namespace {

// A row counts when sixteen fields convert, so a line cut off before its last field is refused;
// `r` may be partly filled by then. The moment must also be finite, because %lf accepts nan, which
// would break the ordering by moment.
bool parseRow(const std::string& line, PoseRow& r) {
    long long frame = 0;
    int own = 0;
    int n = std::sscanf(line.c_str(), "%lld,%lf,%d,%d,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &frame, &r.t,
                        &own, &r.actor, &r.view, &r.x, &r.y, &r.z, &r.qx, &r.qy, &r.qz, &r.qw, &r.vx, &r.vy, &r.vz,
                        &r.tilt);
    if (n != 16) return false;
    r.frame = frame;
    r.own = own != 0;
    return std::isfinite(r.t);
}

double distance(const PoseRow& a, const PoseRow& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

double percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(i, 1, sorted.size()) - 1];
}

} // namespace

Trace readTrace(const std::filesystem::path& file) {
    Trace trace;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("frame,", 0) == 0) continue;
        PoseRow r;
        if (parseRow(line, r)) trace.rows.push_back(r);
        else ++trace.badLines;
    }
    return trace;
}

bool lastMoment(const std::filesystem::path& file, double& t) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff from = std::max<std::streamoff>(0, size - 4096);
    in.seekg(from);
    std::string tail(static_cast<size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    // The last line that ends in a newline is complete.
    size_t end = tail.rfind('\n');
    // Walks back from the last newline until a line parses, so a header or damaged line is stepped
    // over, and `t` stays untouched when none does. The test for zero keeps `end - 1` from
    // wrapping round.
    while (end != std::string::npos && end > 0) {
        size_t start = tail.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        PoseRow r;
        if (parseRow(tail.substr(start, end - start), r)) {
            t = r.t;
            return true;
        }
        if (start == 0) break;
        end = start - 1;
    }
    return false;
}

bool Track::at(double t, PoseRow& out) const {
    if (rows.empty() || t < rows.front().t || t > rows.back().t) return false;
    auto it = std::lower_bound(rows.begin(), rows.end(), t, [](const PoseRow& r, double v) { return r.t < v; });
    if (it == rows.begin()) {
        out = *it;
        return true;
    }
    const PoseRow& b = *it;
    const PoseRow& a = *(it - 1);
    const double span = b.t - a.t;
    // Rows at 10.0 and 10.5 asked for 10.125 give f = 0.25.
    const double f = span > 0 ? (t - a.t) / span : 1.0;
    auto mix = [f](double u, double v) { return u + (v - u) * f; };
    // Copying the nearer row whole supplies what is not mixed below, such as the frame and the
    // quaternion, which therefore steps from one row to the next halfway.
    out = f < 0.5 ? a : b;
    out.t = t;
    out.x = mix(a.x, b.x), out.y = mix(a.y, b.y), out.z = mix(a.z, b.z);
    out.vx = mix(a.vx, b.vx), out.vy = mix(a.vy, b.vy), out.vz = mix(a.vz, b.vz);
    out.tilt = mix(a.tilt, b.tilt);
    return true;
}

std::vector<Track> tracks(const Trace& trace, bool own) {
    std::map<int, Track> byView;
    for (const PoseRow& r : trace.rows) {
        if (r.own != own) continue;
        Track& k = byView[r.view];
        k.view = r.view;
        k.actor = r.actor;
        k.rows.push_back(r);
    }
    std::vector<Track> out;
    for (auto& [view, k] : byView) {
        // A frame's moment can stand a little before the last one's (the moments follow the
        // wall clock, the poses the game clock): order by moment.
        std::stable_sort(k.rows.begin(), k.rows.end(), [](const PoseRow& a, const PoseRow& b) { return a.t < b.t; });
        out.push_back(std::move(k));
    }
    return out;
}

CopyFigures compare(const Track& copy, const Track& owner, const CompareOptions& o) {
    CopyFigures f;
    f.view = copy.view;
    f.actor = copy.actor;
    std::vector<double> errors;
    double sum = 0;
    const double start = copy.first();
    for (const PoseRow& c : copy.rows) {
        PoseRow w;
        if (!owner.at(c.t, w)) continue;
        ++f.frames;
        const double since = c.t - start;
        if (c.tilt > o.tippedCopy && w.tilt < o.uprightOwner) ++f.tipped;
        const double below = w.y - c.y;
        f.below = std::max(f.below, below);
        // Depth and tipping are taken before the skip below, so the copy's first moments still
        // count for them.
        if (since <= o.earlySeconds) f.belowEarly = std::max(f.belowEarly, below);
        if (since < o.skipSeconds) continue;
        const double e = distance(c, w);
        errors.push_back(e);
        sum += e;
        if (e > f.worst) {
            f.worst = e;
            f.worstAt = since;
        }
    }
    f.errorFrames = errors.size();
    if (!errors.empty()) {
        f.mean = sum / static_cast<double>(errors.size());
        std::sort(errors.begin(), errors.end());
        f.p95 = percentile(errors, 0.95);
        f.p99 = percentile(errors, 0.99);
    }
    return f;
}

SilenceFigures silence(const Track& copy, double from, double until, const SilenceOptions& o) {
    SilenceFigures s;
    const PoseRow* still = nullptr;  // where the current run of still frames began
    const PoseRow* rest = nullptr;   // the first run that lasted minRest
    for (size_t i = 1; i < copy.rows.size(); ++i) {
        const PoseRow& a = copy.rows[i - 1];
        const PoseRow& b = copy.rows[i];
        if (a.t < from) continue;
        if (b.t > until + o.after) break;
        const double move = distance(a, b);
        if (move > o.jumpLimit) ++s.jumps;
        // A move that ends past the stretch belongs to the fresh state, even if it began inside;
        // it counts for `jumps` above but not for `maxJump` or resting.
        if (b.t > until) {
            s.freshJump = std::max(s.freshJump, move);
            continue;
        }
        s.maxJump = std::max(s.maxJump, move);
        const double dt = b.t - a.t;
        const bool isStill = dt > 0 ? move / dt < o.restSpeed : move < 1e-3;
        if (!isStill) still = nullptr;
        else if (!still) still = &a;
        // Taken once and kept, so later drift is measured from the first rest. With minRest 0.25,
        // frames still from 12.0 become a rest at 12.25, dated 12.0.
        if (!rest && still && b.t - still->t >= o.minRest) rest = still;
        if (rest) s.driftAfterRest = std::max(s.driftAfterRest, distance(*rest, b));
    }
    s.rested = rest != nullptr;
    s.restAfter = s.rested ? std::max(0.0, rest->t - from) : until - from;
    return s;
}

bool moveOff(const Track& car, double& t, double speed, double hold) {
    auto ground = [](const PoseRow& r) { return std::sqrt(r.vx * r.vx + r.vz * r.vz); };
    const std::vector<PoseRow>& rows = car.rows;
    for (size_t i = 1; i < rows.size(); ++i) {
        const double before = ground(rows[i - 1]), now = ground(rows[i]);
        // Wants a crossing from below: a car already faster in its first row has to slow to
        // `speed` before it can match.
        if (before > speed || now <= speed) continue;
        size_t j = i;
        while (j < rows.size() && ground(rows[j]) > speed && rows[j].t - rows[i].t < hold) ++j;
        // Running out of rows before `hold` seconds have passed proves nothing, so that is no
        // match, and neither is a dip.
        if (j == rows.size() || ground(rows[j]) <= speed) continue;
        // From 0.4 m/s at 5.0 s to 1.6 at 5.2, passing 1.0 gives f = 0.5 and the moment 5.1.
        const double f = now > before ? (speed - before) / (now - before) : 1.0;
        t = rows[i - 1].t + (rows[i].t - rows[i - 1].t) * f;
        return true;
    }
    return false;
}

} // namespace feel
