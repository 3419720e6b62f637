// velmora-udp-proxy: relays UDP between game clients and a server on this machine, making the
// link worse on purpose (delay with jitter, loss, duplicates, dead stretches). Loopback only.
// SIGUSR1 kills the link for --signal-blackout seconds, SIGUSR2 brings it back; SIGINT and
// SIGTERM stop the relay, which then prints what it did per direction.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "tools/udp-proxy/udp_proxy.h"

namespace {

// The handler gets nothing but the signal number, so it finds the relay here; null outside the
// time the relay runs.
velproxy::UdpProxy* g_proxy = nullptr;
double g_signalBlackout = 3.0;

// Runs in signal context: the three calls come down to a clock read and atomic stores, without the
// lock on the counters, so a signal landing while the loop holds that lock cannot hang. SIGINT and
// SIGTERM both take the last branch.
void onSignal(int signal) {
    if (!g_proxy) return;
    if (signal == SIGUSR1) g_proxy->beginBlackout(g_signalBlackout);
    else if (signal == SIGUSR2) g_proxy->endBlackout();
    else g_proxy->requestStop();
}

// "START:LENGTH" in seconds.
bool parseBlackout(const std::string& text, velproxy::Blackout& b) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    try {
        size_t used = 0;
        b.startSeconds = std::stod(text.substr(0, colon), &used);
        // stod stops at the first character it can't use, so the count tells whether the part was
        // a number throughout: "1x:5" stops after 1 of 2 characters and is refused. A negative
        // start or a zero length gets through here and is refused when the relay starts.
        if (used != colon) return false;
        std::string rest = text.substr(colon + 1);
        b.durationSeconds = std::stod(rest, &used);
        return used == rest.size();
    } catch (const std::exception&) {
        // stod throws on an empty part or a value out of range.
        return false;
    }
}

void printStats(const char* name, const velproxy::DirectionStats& s) {
    std::printf("%s: received %llu, lost %llu, blacked out %llu, duplicated %llu, delivered %llu\n", name,
                static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.lost),
                static_cast<unsigned long long>(s.blackedOut), static_cast<unsigned long long>(s.duplicated),
                static_cast<unsigned long long>(s.delivered));
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"UDP relay on 127.0.0.1 that delays, drops and duplicates datagrams"};
    velproxy::ProxyConfig c;
    int listen = 0, server = 0;
    double delay = 0, jitter = 0, loss = 0, duplicate = 0;
    // -1 marks a direction's own value as not given, which leaves 0 free to mean none.
    double upDelay = -1, upJitter = -1, upLoss = -1, upDuplicate = -1;
    double downDelay = -1, downJitter = -1, downLoss = -1, downDuplicate = -1;
    std::vector<std::string> blackouts;
    cli.add_option("--listen", listen, "Port on 127.0.0.1 the clients send to (0: a free one, printed)")
        ->check(CLI::Range(0, 65535));
    cli.add_option("--server", server, "Port of the server on 127.0.0.1")->required()->check(CLI::Range(1, 65535));
    cli.add_option("--delay", delay, "One-way delay, ms, each direction");
    cli.add_option("--jitter", jitter, "± ms on each datagram's delay (reorders), each direction");
    cli.add_option("--loss", loss, "Per cent of datagrams dropped, each direction");
    cli.add_option("--duplicate", duplicate, "Per cent of datagrams sent twice, each direction");
    cli.add_option("--up-delay", upDelay, "Client to server only: delay, ms");
    cli.add_option("--up-jitter", upJitter, "Client to server only: jitter, ms");
    cli.add_option("--up-loss", upLoss, "Client to server only: loss, %");
    cli.add_option("--up-duplicate", upDuplicate, "Client to server only: duplicates, %");
    cli.add_option("--down-delay", downDelay, "Server to client only: delay, ms");
    cli.add_option("--down-jitter", downJitter, "Server to client only: jitter, ms");
    cli.add_option("--down-loss", downLoss, "Server to client only: loss, %");
    cli.add_option("--down-duplicate", downDuplicate, "Server to client only: duplicates, %");
    cli.add_option("--blackout", blackouts, "START:LENGTH, s from the start: the link is dead then (repeatable)");
    cli.add_option("--signal-blackout", g_signalBlackout, "s of dead link after SIGUSR1 (< 0: until SIGUSR2)");
    cli.add_option("--run-seconds", c.runSeconds, "Stop after this long (0: at a signal)");
    cli.add_option("--seed", c.seed, "Seed of the loss, duplicate and jitter draws");
    CLI11_PARSE(cli, argc, argv);

    // Fits in 16 bits because the option checks above limit both ports to 65535.
    c.listenPort = static_cast<uint16_t>(listen);
    c.serverPort = static_cast<uint16_t>(server);
    // With --loss 5 --up-loss 0, the upward direction loses nothing and the downward one 5 %.
    auto pick = [](double specific, double both) { return specific >= 0 ? specific : both; };
    c.up = {pick(upDelay, delay), pick(upJitter, jitter), pick(upLoss, loss), pick(upDuplicate, duplicate)};
    c.down = {pick(downDelay, delay), pick(downJitter, jitter), pick(downLoss, loss), pick(downDuplicate, duplicate)};
    for (const std::string& b : blackouts) {
        velproxy::Blackout parsed;
        if (!parseBlackout(b, parsed)) {
            std::cerr << "velmora-udp-proxy: --blackout wants START:LENGTH in seconds, not '" << b << "'\n";
            return 2;
        }
        c.blackouts.push_back(parsed);
    }

    velproxy::UdpProxy proxy(c);
    std::string error;
    // Checks the configuration too, so a bad figure from the command line ends here with status 2.
    if (!proxy.start(error)) {
        std::cerr << "velmora-udp-proxy: " << error << "\n";
        return 2;
    }
    std::printf("listening on 127.0.0.1:%u\n", proxy.port());
    // Into a pipe stdout is fully buffered, so without the flush a program waiting to read the
    // port would see nothing while the relay runs.
    std::fflush(stdout);
    // Set before the handlers go in, so the first signal they take already finds the relay.
    g_proxy = &proxy;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SIGUSR1 and SIGUSR2 would end the process by default. A signal also interrupts the relay's
    // wait, so a stop need not sit out the timeout.
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaction(s, &sa, nullptr);
    proxy.run();
    // The handlers stay installed, so a late signal during the printing must find null and do
    // nothing.
    g_proxy = nullptr;
    velproxy::ProxyStats s = proxy.stats();
    printStats("up", s.up);
    printStats("down", s.down);
    std::printf("clients %llu, refused %llu\n", static_cast<unsigned long long>(s.clients),
                static_cast<unsigned long long>(s.refused));
    return 0;
}
