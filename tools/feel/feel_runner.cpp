/*
 * Plays one network case with real processes and turns what they recorded into figures. A server
 * and two games run on the loopback address, each game behind its own relay that adds the delay,
 * jitter and loss of the case. The first game starts at once and the second after the join gap; a
 * kill, a blackout or a race may follow. When the games have been stopped, their pose traces are
 * read back and each copy of a vehicle is compared with the track of its owner in the other
 * process. Races also take their finishing times and orders from the games' logs.
 */
#include "tools/feel/feel_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tools/udp-proxy/udp_proxy.h"

namespace feel {

namespace {

using Clock = std::chrono::steady_clock;

// A process this case started; stopped (and reaped) by its PID when it goes out of scope.
class Child {
public:
    Child() = default;
    // Not copyable, since two objects holding one PID would both stop and reap it.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(2.0); }

    // Starts args[0] by its path, as execv makes no search through PATH, with both output streams
    // going to `log`. True means that the fork worked; a program that can't be executed shows up
    // later as a child that ended with 127. Call it from a thread that outlives the child, because
    // the death signal follows the thread that forked.
    bool spawn(const std::vector<std::string>& args, const std::filesystem::path& log) {
        // The pointers lead into the strings of `args`, which stay alive through the call. The
        // list is built before the fork, so the child has nothing left to allocate, and it ends
        // with the null that execv requires.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            // Dies with the bench, whatever ends it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have ended before prctl took effect, and then no death signal would
            // ever come. A changed parent PID reveals that.
            if (getppid() != parent) _exit(127);
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and the flushing of buffers that the child inherited
            // from the bench.
            _exit(127);
        }
        return true;
    }
    pid_t pid() const { return pid_; }
    // Also reaps: once waitpid reports the end, the PID is dropped, so a later signal can't reach
    // another process that was given the same number. It has to run after a kill for the process
    // to leave the table.
    bool alive() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    void signal(int sig) {
        if (alive()) kill(pid_, sig);
    }
    // SIGTERM, up to `grace` s to end, then SIGKILL.
    void stop(double grace) {
        // Safe to repeat, as a child already stopped or never started has no PID; the destructor
        // relies on this after an explicit stop.
        if (!alive()) return;
        kill(pid_, SIGTERM);
        const auto end = Clock::now() + std::chrono::duration<double>(grace);
        while (Clock::now() < end) {
            if (!alive()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        // May block, because SIGKILL can't be caught or ignored and the end is certain to follow.
        waitpid(pid_, &status_, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// Binding to port 0 lets the kernel choose a free port, and getsockname reads the choice back. The
// socket is closed so that the server can bind the port itself.
uint16_t freeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// %g drops needless zeros: 60.0 gives "60" and 0.5 gives "0.5". The games' arguments and the
// labels both use it.
std::string number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// A relay of its own for one game process, served on a thread of this process.
struct Relay {
    std::unique_ptr<velproxy::UdpProxy> proxy;
    std::thread thread;
    // The thread works on the proxy through a bare pointer, so it must be joined here, before the
    // members are destroyed. After a failed start there is no thread to join.
    ~Relay() {
        if (proxy) proxy->requestStop();
        if (thread.joinable()) thread.join();
    }
    bool start(const LinkSpec& link, uint16_t server, double runSeconds, uint64_t seed, std::string& error) {
        velproxy::ProxyConfig c;
        c.serverPort = server;
        // Delay and jitter are split between the two directions, so a round trip of 100 ms with 20
        // ms of jitter becomes 50 and 10 each way. Loss and duplication aren't halved: 2 % applies
        // to each direction.
        velproxy::LinkImpairment one{link.rttMs / 2, link.jitterMs / 2, link.lossPercent, link.duplicatePercent};
        c.up = c.down = one;
        c.runSeconds = runSeconds;
        c.seed = seed;
        proxy = std::make_unique<velproxy::UdpProxy>(c);
        if (!proxy->start(error)) return false;
        thread = std::thread([p = proxy.get()] { p->run(); });
        return true;
    }
};

// Waits for a moment counted from the start and not for a span, so time spent on spawning or
// reading files doesn't push later events back.
void sleepUntil(Clock::time_point start, double seconds) {
    std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
}

// Gives the end of a log for an error message, or an empty string when the file can't be read.
std::string tailOf(const std::filesystem::path& file, size_t bytes = 600) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

// Merges the figures of several copies into the worst case: the largest values, the sum of the
// jumps, and rest only if every copy came to rest. The first one is copied whole, so the starting
// values of `into` never count.
void keepWorst(SilenceFigures& into, const SilenceFigures& s, bool first) {
    if (first) {
        into = s;
        return;
    }
    into.maxJump = std::max(into.maxJump, s.maxJump);
    into.jumps += s.jumps;
    into.freshJump = std::max(into.freshJump, s.freshJump);
    into.rested = into.rested && s.rested;
    into.restAfter = std::max(into.restAfter, s.restAfter);
    into.driftAfterRest = std::max(into.driftAfterRest, s.driftAfterRest);
}

// A player of a race run: a store with a name, so the game starts at the menu as a returning
// player, and the script of its taps (times in s of its own run; positions in the script's
// reference units). The first taps close an interstitial that may come on the way into the map.
void writeRacer(const std::filesystem::path& dir, const std::string& name, bool host, int map) {
    std::filesystem::create_directories(dir);
    // The name goes into the JSON without escaping, so it must hold no quotes or backslashes.
    std::ofstream(dir / "settings.json") << R"({"format":"velmora-settings","version":1,"ints":{"PlayerGuid":1},)"
                                         << R"("strings":{"PlayerName":")" << name << R"("}})";
    // The two maps' buttons sit side by side in the menu, so only x depends on the map.
    const int mapX = map == 2 ? 850 : 430;
    std::ofstream s(dir / "race.script");
    // Writes a press and its release 0.1 s later: tap(1.0, 520, 460) gives "1 pointer down 520
    // 460" and "1.1 pointer up 520 460".
    auto tap = [&](double t, int x, int y) {
        s << t << " pointer down " << x << " " << y << "\n" << t + 0.1 << " pointer up " << x << " " << y << "\n";
    };
    tap(1.0, 520, 460);  // online
    tap(1.6, mapX, 318);
    tap(5.0, 1180, 670);
    tap(7.0, 1180, 670);
    if (host) {
        tap(9.0, 980, 370);   // announce: the zone's offer, under the mini-map
        tap(16.0, 640, 418);  // start: under the report line
    } else {
        tap(11.0, 640, 418);  // join: under the report line
        tap(12.5, 640, 418);
    }
}

// Counts the intervals between rows, not the rows: 301 rows over 10 s are 30 frames a second. The
// best track counts, and the result is 0 if no track has two rows over some time.
double framesPerSecond(const std::vector<Track>& own) {
    double best = 0;
    for (const Track& k : own)
        if (k.rows.size() > 1 && k.last() > k.first())
            best = std::max(best, static_cast<double>(k.rows.size() - 1) / (k.last() - k.first()));
    return best;
}

} // namespace

// Picks the finishes out of a game's log in the order they were written. A missing file or a line
// of another shape adds nothing, so it can be called while the game is still writing.
std::vector<FinishLine> finishesIn(const std::filesystem::path& log) {
    std::vector<FinishLine> out;
    std::ifstream in(log);
    const std::string mark = " Reaches The Final | Place: ";
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(mark);
        if (at == std::string::npos || line.size() < 25 || line[0] != '[') continue;
        int h = 0, m = 0;
        double sec = 0;
        // The clock time starts at index 12, after the opening bracket, a ten-character date and a
        // blank. It becomes seconds of the day: 10:00:05.5 is 36005.5.
        if (std::sscanf(line.c_str() + 12, "%d:%d:%lf", &h, &m, &sec) != 3) continue;
        // The name follows the line's last bracketed field ("[level]", and the log's name where
        // the format has one).
        size_t nameFrom = line.rfind("] ", at);
        if (nameFrom == std::string::npos) continue;
        const int place = std::atoi(line.c_str() + at + mark.size());
        out.push_back({h * 3600.0 + m * 60.0 + sec, line.substr(nameFrom + 2, at - nameFrom - 2), place});
    }
    return out;
}


std::vector<std::string> finishOrder(const std::vector<FinishLine>& lines) {
    // Each line puts its finisher at its place (a device that orders by arrival gives the next
    // place; one that orders by the crossing may put a later line first).
    std::vector<std::string> order;
    // If A comes with place 1 and then B also with place 1, B is inserted before A and the order
    // is B, A. Only a name's first line counts, and a place beyond the end is clamped: place 5
    // after one finisher becomes 2.
    for (const FinishLine& l : lines) {
        if (std::find(order.begin(), order.end(), l.name) != order.end()) continue;
        const size_t place = static_cast<size_t>(std::clamp<int>(l.place, 1, static_cast<int>(order.size()) + 1));
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(place - 1), l.name);
    }
    return order;
}

// For example "100±20 ms 2 %", or "100 ms 2 %" without jitter.
std::string LinkSpec::label() const {
    std::string s = number(rttMs);
    if (jitterMs > 0) s += "±" + number(jitterMs);
    s += " ms " + number(lossPercent) + " %";
    return s;
}

// The name is also part of the case's directory, where blanks turn into underscores.
const char* scenarioName(Scenario s) {
    switch (s) {
    case Scenario::Driving: return "driving";
    case Scenario::Contact: return "contact";
    case Scenario::Kill: return "kill -9";
    case Scenario::Blackout: return "blackout";
    case Scenario::LateJoin: return "late join";
    case Scenario::Race: return "race";
    }
    return "?";
}

// Runs one case from start to figures and blocks for its whole length. Failures come back in
// `error`, and the early returns leave the directory in place with whatever logs exist by then.
CaseResult runCase(const CaseSpec& spec, const Programs& programs) {
    CaseResult result;
    result.spec = spec;
    const char* mapName = spec.map == 2 ? "cybertown" : "driveground";
    char dirName[160];
    std::snprintf(dirName, sizeof dirName, "%s-%s-%g-%g-%g-%llu", scenarioName(spec.scenario), mapName,
                  spec.link.rttMs, spec.link.jitterMs, spec.link.lossPercent, static_cast<unsigned long long>(spec.seed));
    for (char* c = dirName; *c; ++c)
        if (*c == ' ') *c = '_';
    result.dir = programs.workDir / dirName;
    std::error_code ec;
    // Clears what an earlier run under the same name left, so that old traces and logs can't pass
    // for this run's.
    std::filesystem::remove_all(result.dir, ec);
    std::filesystem::create_directories(result.dir, ec);
    // With a join gap of 5 s, a race of 120 s may take 145 s, while a driving case of 30 s always
    // takes 35 s.
    const double total = spec.scenario == Scenario::Race ? spec.joinGap + 20 + spec.raceSeconds : spec.joinGap + spec.seconds;

    const uint16_t serverPort = freeUdpPort();
    // Declared before the relays and the games, so that any return ends the games first, then the
    // relays, and the server last.
    Child server;
    if (!server.spawn({programs.server.string(), "--port", std::to_string(serverPort), "--bind", "127.0.0.1",
                       "--log-level", "warn"},
                      result.dir / "server.log")) {
        result.error = "cannot start " + programs.server.string();
        return result;
    }
    Relay relays[2];
    for (int i = 0; i < 2; ++i) {
        std::string error;
        // The relays are given 30 s beyond the case and the games 15 s, so no relay ends under a
        // running game. Doubling the seed keeps the pairs apart: seed 7 gives 14 and 15, seed 8
        // gives 16 and 17.
        if (!relays[i].start(spec.link, serverPort, total + 30, spec.seed * 2 + static_cast<uint64_t>(i), error)) {
            result.error = "relay: " + error;
            return result;
        }
    }
    const std::filesystem::path traceFile[2] = {result.dir / "a.csv", result.dir / "b.csv"};
    const bool race = spec.scenario == Scenario::Race;
    // The finish lines are matched against these names, and the order string keeps just their last
    // letter, so the last letters must differ.
    const std::string racer[2] = {"Racer A", "Racer B"};
    // For a race this also writes the player's store and script, so it has to run before that game
    // is spawned, once for each.
    auto gameArgs = [&](int i) {
        const std::filesystem::path data = result.dir / (i == 0 ? "a" : "b");
        if (race) {
            writeRacer(data, racer[i], i == 0, spec.map);
            return std::vector<std::string>{programs.game.string(), "--config", programs.config.string(), "--headless",
                                            "--race-driver", "--script", (data / "race.script").string(),
                                            "--server", "127.0.0.1:" + std::to_string(relays[i].proxy->port()),
                                            "--data-dir", data.string(), "--pose-trace", traceFile[i].string(),
                                            "--quit-after", number(total + 15), "--log-level", "debug", "--seed",
                                            std::to_string(spec.seed * 2 + static_cast<uint64_t>(i))};
        }
        // In the contact case the second car has its own speed; both drive in lane 0, so they can
        // meet.
        const double speed = spec.scenario == Scenario::Contact && i == 1 ? spec.speedBehind : spec.speed;
        return std::vector<std::string>{programs.game.string(), "--config", programs.config.string(), "--headless",
                                        "--bot", "--bot-map", mapName, "--bot-name", i == 0 ? "A" : "B",
                                        "--bot-speed", number(speed), "--bot-lane", "0", "--server",
                                        "127.0.0.1:" + std::to_string(relays[i].proxy->port()), "--data-dir",
                                        (result.dir / (i == 0 ? "a" : "b")).string(), "--pose-trace",
                                        traceFile[i].string(), "--quit-after", number(total + 15), "--seed",
                                        std::to_string(spec.seed * 2 + static_cast<uint64_t>(i))};
    };
    Child games[2];
    const auto start = Clock::now();
    if (!games[0].spawn(gameArgs(0), result.dir / "a.out")) {
        result.error = "cannot start " + programs.game.string();
        return result;
    }
    sleepUntil(start, spec.joinGap);
    if (!games[1].spawn(gameArgs(1), result.dir / "b.out")) {
        result.error = "cannot start " + programs.game.string();
        return result;
    }
    bool silenced = false;
    if (spec.scenario == Scenario::Kill || spec.scenario == Scenario::Blackout) {
        // The event time counts from the second game's start, not from the first's.
        sleepUntil(start, spec.joinGap + spec.eventAt);
        if (spec.scenario == Scenario::Kill) {
            games[0].signal(SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            games[0].alive();  // reaped
            // Read after the process was killed, when its trace has stopped growing. The silence
            // then lasts for the rest of the case: an event at 10 s of 30 leaves 20 s.
            silenced = lastMoment(traceFile[0], result.silenceFrom);
            result.silenceUntil = result.silenceFrom + (spec.seconds - spec.eventAt);
        } else {
            // Only the first game's relay goes dark. The process itself drives on and keeps
            // writing, so the start of the silence is read at once.
            relays[0].proxy->beginBlackout(spec.blackoutSeconds);
            silenced = lastMoment(traceFile[0], result.silenceFrom);
            result.silenceUntil = result.silenceFrom + spec.blackoutSeconds;
        }
    }
    if (race) {
        // Until both devices recorded both finishes (or the race's time is up).
        const auto end = start + std::chrono::duration<double>(total);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (finishesIn(result.dir / "a" / "velmora.log").size() >= 2 &&
                finishesIn(result.dir / "b" / "velmora.log").size() >= 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    } else {
        sleepUntil(start, total);
    }
    // The games have to be stopped before their traces are read, or the files could still be
    // growing.
    for (Child& g : games) g.stop(5.0);
    server.stop(3.0);

    Trace traces[2] = {readTrace(traceFile[0]), readTrace(traceFile[1])};
    std::vector<Track> own[2] = {tracks(traces[0], true), tracks(traces[1], true)};
    std::vector<Track> copies[2] = {tracks(traces[0], false), tracks(traces[1], false)};
    // The slower of the two games stands for the case.
    result.fps = std::min(framesPerSecond(own[0]), framesPerSecond(own[1]));
    if (race) {
        RaceFigures f;
        double off[2];
        // Needs exactly one vehicle of its own in each trace. `off` is filled only when both calls
        // succeed, so it is read only behind `released`.
        f.released = own[0].size() == 1 && own[1].size() == 1 && moveOff(own[0][0], off[0]) && moveOff(own[1][0], off[1]);
        if (f.released) f.releaseSkew = std::fabs(off[0] - off[1]);
        std::vector<FinishLine> seen[2] = {finishesIn(result.dir / "a" / "velmora.log"),
                                           finishesIn(result.dir / "b" / "velmora.log")};
        // Each racer's time comes from the first line with its name in its own game's log; -1
        // means that there is none. Times of 100.2 and 100.5 make Racer A first with a gap of 0.3
        // s, and a tie also goes to Racer A.
        double ownAt[2] = {-1, -1};
        for (int i = 0; i < 2; ++i)
            for (const FinishLine& l : seen[i])
                if (l.name == racer[i] && ownAt[i] < 0) ownAt[i] = l.at;
        f.finished = ownAt[0] >= 0 && ownAt[1] >= 0 && seen[0].size() >= 2 && seen[1].size() >= 2;
        const std::string first = ownAt[0] <= ownAt[1] ? racer[0] : racer[1];
        if (f.finished) f.finishGap = std::fabs(ownAt[0] - ownAt[1]);
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::string> order = finishOrder(seen[i]);
            // Builds a string such as "host: A B guest: A B". A device is right when its first
            // place agrees with the racers' own times, so both being right gives 2.
            f.orders += i == 0 ? "host:" : " guest:";
            for (const std::string& name : order) f.orders += " " + name.substr(name.size() - 1);
            if (f.finished && !order.empty() && order[0] == first) ++f.devicesRight;
        }
        result.race = f;
    }
    bool firstSilence = true;
    for (int i = 0; i < 2; ++i)
        for (const Track& c : copies[i])
            for (const Track& o : own[1 - i]) {
                // A copy and its owner share the view number across the two processes; other pairs
                // are different vehicles.
                if (o.view != c.view) continue;
                result.copies.push_back(compare(c, o));
                // The silent owner is the first process; in a blackout its own copy of the second
                // hears nothing either.
                const bool silentCopy = (i == 1) || spec.scenario == Scenario::Blackout;
                if (silenced && silentCopy) {
                    double until = result.silenceUntil;
                    // After a kill the copy may be gone before the case ends, so the span stops at
                    // its last row.
                    if (spec.scenario == Scenario::Kill) until = std::min(until, c.last());
                    if (!result.silent) result.silent.emplace();
                    keepWorst(*result.silent, silence(c, result.silenceFrom, until), firstSilence);
                    firstSilence = false;
                }
            }
    // Without a single pair there is nothing to judge, and the row counts show which side recorded
    // too little.
    if (result.copies.empty()) {
        result.error = "no copy met its owner (a: " + std::to_string(traces[0].rows.size()) +
                       " rows, b: " + std::to_string(traces[1].rows.size()) + " rows); a's log ends: " +
                       tailOf(result.dir / "a" / "velmora.log");
    }
    if ((spec.scenario == Scenario::Kill || spec.scenario == Scenario::Blackout) && !silenced && result.error.empty())
        result.error = "the silence began before the first process wrote a row";
    // A race that never started or finished isn't an error in the result, but its files are kept
    // like those of a failed case.
    const bool raceFailed = race && (!result.race || !result.race->finished || !result.race->released);
    if (!programs.keepFiles && result.error.empty() && !raceFailed) std::filesystem::remove_all(result.dir, ec);
    return result;
}

} // namespace feel
