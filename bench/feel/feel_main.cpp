// feel: how driving together looks over a phone's link. For each case it starts a room server
// and two headless bot games, each behind its own impairing relay, and compares every copy of a
// car with its owner's record at the same moment of the shared clock. `make feel` runs the whole
// table (both maps × round trips × loss, then contact, a killed owner, a dead link, late joins);
// docs/feel.md says what each column means.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/feel/feel_runner.h"

namespace {

struct Row {
    std::string text;
};

// Formats into a 32-byte buffer, where snprintf cuts off anything longer instead of overrunning
// it. The second argument sets the decimals, so fixed(12.345, 1) gives "12.3".
std::string fixed(double v, int digits = 2) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// Seventeen columns, whose order row() must follow cell by cell, because the two are tied only by
// position. A column added here needs its cell in row(), in the filled and the empty variants
// alike.
std::string header() {
    return "| case | map | link | copies | frames | error mean | p95 | p99 | worst (m) | tipped | below owner (m) | "
           "max jump in silence (m) | jumps > 1 m | fresh-state jump (m) | at rest after (s) | moved after rest (m) | fps |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
}

// Folds all copies of one case into a single table line. Frames and tipped counts are added up,
// the mean is weighted, and the percentiles and worst figures come from whichever copy did worst.
std::string row(const feel::CaseResult& r) {
    const feel::CaseSpec& s = r.spec;
    std::ostringstream o;
    o << "| " << feel::scenarioName(s.scenario) << " | " << (s.map == 2 ? "CyberTown" : "DriveGround") << " | "
      << s.link.label() << (s.link.duplicatePercent > 0 ? " +" + fixed(s.link.duplicatePercent, 0) + " % dup" : "")
      << " | ";
    // A failed case still yields a line: the reason takes the fourth cell, cut to 200 characters,
    // and the trailing bars stand for the remaining empty cells.
    if (!r.error.empty()) {
        o << "not measured: " << r.error.substr(0, 200) << " ||||||||||||||\n";
        return o.str();
    }
    size_t frames = 0;
    double sum = 0, p95 = 0, p99 = 0, worst = 0, below = 0;
    int tipped = 0;
    for (const feel::CopyFigures& c : r.copies) {
        frames += c.frames;
        // Undoes each copy's average so that copies count by their number of error frames. Means
        // of 0.2 over 300 frames and 0.6 over 100 give (60 + 60) / 400 = 0.30, not the plain
        // average 0.40.
        sum += c.mean * static_cast<double>(c.errorFrames);
        // The largest of the copies' own percentiles, not a percentile of all frames pooled
        // together.
        p95 = std::max(p95, c.p95);
        p99 = std::max(p99, c.p99);
        worst = std::max(worst, c.worst);
        // Late joins report belowEarly in this column; the other scenarios report below.
        below = std::max(below, s.scenario == feel::Scenario::LateJoin ? c.belowEarly : c.below);
        tipped += c.tipped;
    }
    size_t errorFrames = 0;
    for (const feel::CopyFigures& c : r.copies) errorFrames += c.errorFrames;
    o << r.copies.size() << " | " << frames << " | " << fixed(errorFrames ? sum / static_cast<double>(errorFrames) : 0)
      << " | " << fixed(p95) << " | " << fixed(p99) << " | " << fixed(worst) << " | " << tipped << " | "
      << fixed(below) << " | ";
    // Five cells that only cases with silence figures fill. A copy that never came to rest shows
    // "never (…)" with restAfter in the brackets and leaves the drift cell blank; the else branch
    // writes five empty cells to keep the fps column aligned.
    if (r.silent) {
        o << fixed(r.silent->maxJump) << " | " << r.silent->jumps << " | " << fixed(r.silent->freshJump) << " | "
          << (r.silent->rested ? fixed(r.silent->restAfter) : "never (" + fixed(r.silent->restAfter, 1) + ")")
          << " | " << (r.silent->rested ? fixed(r.silent->driftAfterRest) : "") << " | ";
    } else {
        o << " | | | | | ";
    }
    o << fixed(r.fps, 0) << " |\n";
    return o.str();
}

std::string raceHeader() {
    return "| map | link | release skew (ms) | finish gap (s) | devices with the true order | orders recorded | fps |\n"
           "|---|---|---|---|---|---|---|\n";
}

// Fills the seven columns of raceHeader(). A skew of 0.042 is multiplied by 1000 and shown as 42
// ms, while the finish gap stays in seconds.
std::string raceRow(const feel::CaseResult& r) {
    std::ostringstream o;
    o << "| " << (r.spec.map == 2 ? "CyberTown" : "DriveGround") << " | " << r.spec.link.label() << " +"
      << fixed(r.spec.link.duplicatePercent, 0) << " % dup | ";
    // The race figures are dereferenced below, so their absence has to end here even when no error
    // text was set.
    if (!r.error.empty() || !r.race) {
        o << "not measured: " << r.error.substr(0, 200) << " |||||\n";
        return o.str();
    }
    const feel::RaceFigures& f = *r.race;
    o << (f.released ? fixed(f.releaseSkew * 1000, 0) : "no release") << " | "
      << (f.finished ? fixed(f.finishGap) : "unfinished") << " | " << (f.finished ? std::to_string(f.devicesRight) + " of 2" : "")
      << " | " << f.orders << " | " << fixed(r.fps, 0) << " |\n";
    return o.str();
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Copies against their owners over impaired links, with real processes"};
    std::string maps = "driveground,cybertown", scenarios = "driving,contact,kill,blackout,latejoin,race", out, work;
    std::vector<std::string> links;
    double seconds = 20, lateSeconds = 8;
    int lateRuns = 3, races = 1;
    bool keep = false;
    std::string game = VELMORA_GAME_PATH, server = VELMORA_SERVER_PATH, config = VELMORA_CONFIG_PATH;
    cli.add_option("--maps", maps, "Comma-separated: driveground, cybertown");
    cli.add_option("--scenarios", scenarios, "Comma-separated: driving, contact, kill, blackout, latejoin, race");
    cli.add_option("--link", links,
                   "RTT:JITTER:LOSS[:DUP] in ms, ms, %, % (repeatable) for the driving cases; default the whole "
                   "matrix 0, 50±10, 100±20, 250±50 × 0/2/5 %, 1 % duplicates on every impaired link");
    cli.add_option("--seconds", seconds, "s measured per driving case after the second game started");
    cli.add_option("--late-runs", lateRuns, "Late joins per map");
    cli.add_option("--late-seconds", lateSeconds, "s measured per late join");
    cli.add_option("--races", races, "Races per map (each about two minutes)");
    cli.add_option("--out", out, "Also write the table (markdown) to this file");
    cli.add_option("--work", work, "Folder for the cases' logs and traces (default: a new one under /tmp)");
    cli.add_option("--game", game, "The game program (default: this build's)");
    cli.add_option("--server", server, "The room server program (default: this build's)");
    cli.add_option("--config", config, "The game's configuration (default: the source tree's)");
    cli.add_flag("--keep", keep, "Keep every case's logs and traces (a case that failed keeps them anyway)");
    // Returns from main by itself on a bad option or on --help, so nothing below runs in those
    // cases.
    CLI11_PARSE(cli, argc, argv);

    feel::Programs p;
    p.game = game;
    p.server = server;
    p.config = config;
    p.keepFiles = keep;
    if (work.empty()) {
        // mkdtemp replaces the X's in place, which is why this is a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/velmora-feel-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("feel: mkdtemp");
            return 1;
        }
        work = tmpl;
    }
    p.workDir = work;

    // Compares whole comma-separated items, without trimming spaces or folding case. A name that
    // matches nothing simply adds no cases.
    auto has = [](const std::string& list, const std::string& item) {
        std::stringstream ss(list);
        for (std::string x; std::getline(ss, x, ',');)
            if (x == item) return true;
        return false;
    };
    // Maps run in this fixed order, whatever order --maps gives. The numbers are the ones row()
    // and raceRow() turn back into names, with 2 as CyberTown.
    std::vector<int> mapList;
    if (has(maps, "driveground")) mapList.push_back(1);
    if (has(maps, "cybertown")) mapList.push_back(2);

    std::vector<feel::LinkSpec> matrix;
    if (links.empty()) {
        // Four round trips with their jitter times three loss rates make 12 links. Only the link
        // with neither delay nor loss goes without the 1 % duplicates.
        const double rtt[][2] = {{0, 0}, {50, 10}, {100, 20}, {250, 50}};
        for (auto [r, j] : rtt)
            for (double loss : {0.0, 2.0, 5.0})
                matrix.push_back({r, j, loss, r == 0 && loss == 0 ? 0.0 : 1.0});
    } else {
        for (const std::string& l : links) {
            feel::LinkSpec s;
            // Set before parsing because sscanf leaves it alone when the fourth field is absent:
            // "100:20:2" reads three values and keeps 1 % duplicates, while "100:20" reads two and
            // is refused.
            s.duplicatePercent = 1;
            if (std::sscanf(l.c_str(), "%lf:%lf:%lf:%lf", &s.rttMs, &s.jitterMs, &s.lossPercent, &s.duplicatePercent) <
                3) {
                std::fprintf(stderr, "feel: --link wants RTT:JITTER:LOSS[:DUP], not '%s'\n", l.c_str());
                return 2;
            }
            matrix.push_back(s);
        }
    }

    std::vector<feel::CaseSpec> cases;
    // Counts up over the cases in the order they are built, so the selection decides the seeds.
    // With the defaults the first map takes 1 to 19 (12 driving, contact 13, kill 14, blackout 15,
    // late joins 16 to 18, race 19) and the second 20 to 38; with --scenarios contact that case
    // gets seed 1 instead.
    uint64_t seed = 1;
    // Round trip, jitter, loss and duplicates, in the same field order as the matrix. These
    // scenarios keep their own links, so --link changes the driving cases only.
    const feel::LinkSpec contactLink{100, 20, 2, 1}, silentLink{100, 20, 2, 1}, lateLink{250, 50, 0, 1},
        raceLink{150, 30, 5, 1};
    for (int map : mapList) {
        if (has(scenarios, "driving"))
            for (const feel::LinkSpec& l : matrix) {
                feel::CaseSpec c;
                c.map = map;
                c.link = l;
                c.seconds = seconds;
                c.seed = seed++;
                cases.push_back(c);
            }
        if (has(scenarios, "contact")) {
            feel::CaseSpec c;
            c.scenario = feel::Scenario::Contact;
            c.map = map;
            c.link = contactLink;
            c.joinGap = 3;
            c.speed = 16;
            c.speedBehind = 28;
            // Fixed here, as --seconds applies to the driving cases alone.
            c.seconds = 25;
            c.seed = seed++;
            cases.push_back(c);
        }
        // The first element is spelled std::pair so that the list's type can be deduced; the
        // second then converts to it. Both scenarios share link, timing and length, which leaves
        // their rows comparable.
        for (auto [name, sc] : {std::pair{"kill", feel::Scenario::Kill}, {"blackout", feel::Scenario::Blackout}}) {
            if (!has(scenarios, name)) continue;
            feel::CaseSpec c;
            c.scenario = sc;
            c.map = map;
            c.link = silentLink;
            c.eventAt = 8;
            c.seconds = 16;
            c.seed = seed++;
            cases.push_back(c);
        }
        // Each repetition is a separate case with its own seed and its own table line; a count of
        // zero leaves the scenario out.
        if (has(scenarios, "latejoin"))
            for (int i = 0; i < lateRuns; ++i) {
                feel::CaseSpec c;
                c.scenario = feel::Scenario::LateJoin;
                c.map = map;
                c.link = lateLink;
                c.joinGap = 4;
                c.seconds = lateSeconds;
                c.seed = seed++;
                cases.push_back(c);
            }
        if (has(scenarios, "race"))
            for (int i = 0; i < races; ++i) {
                feel::CaseSpec c;
                c.scenario = feel::Scenario::Race;
                c.map = map;
                c.link = raceLink;
                c.joinGap = 1;
                // No length is set for a race, so CaseSpec's default stands.
                c.seed = seed++;
                cases.push_back(c);
            }
    }

    std::printf("feel: %zu cases, logs and traces under %s\n", cases.size(), work.c_str());
    // Flushed by hand because stdout is fully buffered when piped, and a case can take minutes
    // before the next line.
    std::fflush(stdout);
    std::string table = header(), raceTable = raceHeader();
    bool anyRace = false, anyOther = false;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Cases run one after another, and one that reports an error becomes a "not measured" line
        // without stopping those after it.
        feel::CaseResult r = feel::runCase(cases[i], p);
        const bool isRace = cases[i].scenario == feel::Scenario::Race;
        std::string line = isRace ? raceRow(r) : row(r);
        (isRace ? raceTable : table) += line;
        anyRace = anyRace || isRace;
        anyOther = anyOther || !isRace;
        std::printf("[%zu/%zu] %s", i + 1, cases.size(), line.c_str());
        std::fflush(stdout);
    }
    // The main table starts out holding its header, which must go when only races ran. With both
    // kinds present, the blank line added next keeps markdown from reading them as one table.
    if (!anyOther) table.clear();
    if (anyRace) table += (anyOther ? "\n" : "") + raceTable;
    std::printf("\n%s", table.c_str());
    // Written once, after the last case, so an interrupted run leaves no table here. The exit code
    // stays 0 even when some cases could not be measured.
    if (!out.empty()) std::ofstream(out) << table;
    return 0;
}
