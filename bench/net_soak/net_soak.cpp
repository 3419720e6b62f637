// Soak: three players in a room for minutes through the server's fault injection both ways
// (250 ms +-100 ms, 25 % of stream packets lost and 25 % doubled). Two of them keep calling
// each other with numbered calls; the third watches. Checks that every call arrives exactly
// once and in order, that copies keep following their owner's car, and that the server's
// memory grows by at most 5 % from the end of the first minute (or the first tenth of a short
// run) to the end. Prints the figures; exits 1 when a check fails. The server ticks as
// velmora-server does (its streams go by rounds), unless the tick rate given is another.
// The players come through the datagram door, the WebSocket door, or mixed (A by datagrams, B
// and C by WebSocket: calls and streams cross the doors both ways).
// Usage: soak_net [minutes, default 3] [tick rate, default velmora-server's] [enet|ws|mixed, default enet]
// (make soak SOAK_MINUTES=15 SOAK_TRANSPORT=mixed)
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "net/net_harness.h"

using namespace nettest;

namespace {

double rssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6);
    return 0;
}

// Which numbered calls of a sender arrived, in what order.
struct CallCheck {
    int next = 0, lost = 0, doubled = 0, reordered = 0;
    void take(int n) {
        if (n == next) ++next;
        else if (n < next) ++doubled;  // an old number again
        else { lost += n - next; ++reordered; next = n + 1; }
    }
};

} // namespace

int main(int argc, char** argv) {
    double minutes = argc > 1 ? std::atof(argv[1]) : 3;
    minutes = std::clamp(minutes, 0.1, 60.0);
    vel::Log::configureProcess(vel::LogLevel::Warn);
    vel::ServerConfig cfg = testConfig();
    cfg.tickRate = argc > 2 ? std::clamp(static_cast<float>(std::atof(argv[2])), 0.0f, 1000.0f) : vel::kServerTickRate;
    cfg.silenceTimeout = 10;
    vel::NetFaults f;
    f.delayMs = 150;
    f.jitterMs = 200;
    f.lossPercent = 25;
    f.duplicatePercent = 25;
    cfg.incoming = cfg.outgoing = f;
    const std::string doors = argc > 3 ? argv[3] : "enet";
    if (doors != "enet" && doors != "ws" && doors != "mixed") {
        std::fprintf(stderr, "soak_net: the doors are enet, ws or mixed, not %s\n", doors.c_str());
        return 2;
    }
    const auto Enet = vel::NetTransport::Enet, Ws = vel::NetTransport::WebSocket;
    const vel::NetTransport ta = doors == "ws" ? Ws : Enet, tbc = doors == "enet" ? Enet : Ws;
    TestServer server(cfg);
    Client a("A", server.clientPort(ta), kAppA, ta), b("B", server.clientPort(tbc), kAppA, tbc),
        c("C", server.clientPort(tbc), kAppA, tbc);
    std::printf("doors: A %s, B and C %s\n", vel::netTransportName(ta), vel::netTransportName(tbc));
    std::vector<Client*> all{&a, &b, &c};
    for (Client* x : all) x->rc->settings().timeout = 5;  // the game's (network.timeoutSeconds)
    for (Client* x : all)
        if (!enterRoom(all, *x, "Soak")) { std::printf("FAIL: %s did not get into the room\n", x->rc->nickname().c_str()); return 1; }
    vel::SceneObject* carA = nullptr;
    vel::SceneObject* carB = nullptr;
    {
        vel::WorldScope s(*a.world);
        carA = a.rc->instantiate("Car", {}, vel::Quat::identity());
    }
    {
        vel::WorldScope s(*b.world);
        carB = b.rc->instantiate("Car", {}, vel::Quat::identity());
    }
    auto copyOf = [](Client& x, int viewId) -> CarProbe* {
        for (CarProbe* p : x.cars())
            if (p->object().get<vel::NetworkView>()->viewId() == viewId) return p;
        return nullptr;
    };
    int viewA = carA->get<vel::NetworkView>()->viewId(), viewB = carB->get<vel::NetworkView>()->viewId();
    if (!pumpUntil(all, [&] { return copyOf(b, viewA) && copyOf(c, viewA) && copyOf(a, viewB) && copyOf(c, viewB); }, 15)) {
        std::printf("FAIL: the copies were not made\n");
        return 1;
    }

    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto end = start + std::chrono::duration<double>(minutes * 60);
    auto warm = start + std::chrono::duration<double>(std::min(60.0, minutes * 6));
    double rssWarm = 0;
    int sentA = 0, sentB = 0;
    size_t seenB = 0, seenCa = 0, seenA = 0, seenCb = 0;
    CallCheck atB, atCfromA, atA, atCfromB;
    double worstLag = 0;
    int lagSamples = 0, lagOver = 0;
    double t = 0;
    auto frameEnd = clock::now();
    while (clock::now() < end) {
        t += 1.0 / 60;
        {
            // A drives a circle of 20 m at 10 m/s; B stands still.
            vel::WorldScope s(*a.world);
            carA->setPosition(vel::Vec3{static_cast<float>(20 * std::cos(t / 2)), 0, static_cast<float>(20 * std::sin(t / 2))});
        }
        static int frame = 0;
        if (++frame % 6 == 0) {
            vel::WorldScope sa(*a.world);
            carA->get<vel::NetworkView>()->rpc("Say", vel::RpcTargets::Others, std::string("a"), sentA++);
            vel::WorldScope sb(*b.world);
            carB->get<vel::NetworkView>()->rpc("Say", vel::RpcTargets::Others, std::string("b"), sentB++);
        }
        for (Client* x : all) x->frame();
        // Taken and forgotten: the probe's list would otherwise grow for the whole run.
        auto read = [](CarProbe* p, size_t& seen, CallCheck& check) {
            if (!p) return;
            for (const std::string& s : p->calls) check.take(std::atoi(s.c_str() + 2));
            p->calls.clear();
            seen = 0;
        };
        read(copyOf(b, viewA), seenB, atB);
        read(copyOf(c, viewA), seenCa, atCfromA);
        read(a.cars().empty() ? nullptr : copyOf(a, viewB), seenA, atA);
        read(copyOf(c, viewB), seenCb, atCfromB);
        if (frame % 60 == 0) {
            // The copy trails the owner by the link's delay and the send interval: under a second.
            if (CarProbe* p = copyOf(c, viewA)) {
                double lag = vel::Vec3::distance(p->position, carA->position());
                worstLag = std::max(worstLag, lag);
                ++lagSamples;
                if (lag > 30) ++lagOver;  // 3 s behind at 10 m/s: a loaded machine stalls the link now and then
            }
        }
        if (rssWarm == 0 && clock::now() >= warm) rssWarm = rssKiB();
        frameEnd += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(frameEnd);
        if (clock::now() > frameEnd + std::chrono::milliseconds(100)) frameEnd = clock::now();
        for (Client* x : all)
            if (!x->rc->inRoom()) { std::printf("FAIL: %s left the room\n", x->rc->nickname().c_str()); return 1; }
    }
    // What is still on its way arrives.
    pumpFor(all, 3);
    for (CarProbe* p = copyOf(b, viewA); p && seenB < p->calls.size(); ++seenB) atB.take(std::atoi(p->calls[seenB].c_str() + 2));
    for (CarProbe* p = copyOf(c, viewA); p && seenCa < p->calls.size(); ++seenCa) atCfromA.take(std::atoi(p->calls[seenCa].c_str() + 2));
    for (CarProbe* p = copyOf(a, viewB); p && seenA < p->calls.size(); ++seenA) atA.take(std::atoi(p->calls[seenA].c_str() + 2));
    for (CarProbe* p = copyOf(c, viewB); p && seenCb < p->calls.size(); ++seenCb) atCfromB.take(std::atoi(p->calls[seenCb].c_str() + 2));
    double rssEnd = rssKiB();
    double growth = rssWarm > 0 ? (rssEnd - rssWarm) / rssWarm : 0;
    bool ok = true;
    auto report = [&](const char* who, const CallCheck& k, int sent) {
        bool good = k.next == sent && k.lost == 0 && k.doubled == 0 && k.reordered == 0;
        std::printf("%s calls %-8s sent %6d received in order %6d, lost %d, doubled %d, out of order %d\n",
                    good ? "ok  " : "FAIL", who, sent, k.next, k.lost, k.doubled, k.reordered);
        ok = ok && good;
    };
    std::printf("soak of %.1f min, server tick %g Hz, 250 ms +-100 ms, 25 %% stream loss, 25 %% stream duplicates, both ways\n",
                minutes, cfg.tickRate);
    report("A -> B", atB, sentA);
    report("A -> C", atCfromA, sentA);
    report("B -> A", atA, sentB);
    report("B -> C", atCfromB, sentB);
    CarProbe* follow = copyOf(c, viewA);
    bool followed = follow && follow->reads > 0 && lagOver == 0 && follow->readError.empty();
    std::printf("%s copies follow: %d stream reads at C, worst distance to the owner %.2f m over %d samples\n",
                followed ? "ok  " : "FAIL", follow ? follow->reads : 0, worstLag, lagSamples);
    bool mem = growth <= 0.05;
    std::printf("%s memory (this process, server and clients): %.0f KiB after warm-up, %.0f KiB at the end (%+.1f %%)\n",
                mem ? "ok  " : "FAIL", rssWarm, rssEnd, growth * 100);
    const auto& st = server.server().stats();
    std::printf("server: %llu stream messages relayed, %llu calls relayed, %llu bad messages; WebSocket: %llu "
                "peers now, %llu stream packets dropped for a slow reader, most %llu bytes waiting for one peer\n",
                static_cast<unsigned long long>(st.streamsRelayed.load()),
                static_cast<unsigned long long>(st.rpcsRelayed.load()),
                static_cast<unsigned long long>(st.badMessages.load()),
                static_cast<unsigned long long>(st.webSocketPeers.load()),
                static_cast<unsigned long long>(st.webSocketStreamDrops.load()),
                static_cast<unsigned long long>(st.webSocketWaitingPeak.load()));
    return ok && followed && mem ? 0 : 1;
}
