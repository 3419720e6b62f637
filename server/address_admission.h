// Which new connections an address may open, asked by each of the server's doors (its UDP
// transport, and any other) before anything is allocated for the connection. An address over
// its connection limit is refused, and one that keeps trying is backed off: for a time that
// doubles with each refusal (up to Settings::maxBackOff) its new connections are dropped
// unanswered, so a storm of reconnects costs the server a lookup each. Single-threaded: the
// server's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vel {

class AddressAdmission {
public:
    struct Settings {
        double firstBackOff = 0.25;  // s an address is backed off after its first refusal
        double maxBackOff = 8.0;     // s, the most it grows to
        double forgetAfter = 30.0;   // s without a refusal after which an address starts afresh
        size_t maxAddresses = 65536; // addresses remembered at once (the oldest go first)
    };
    enum class Verdict {
        Admit,
        Refuse,  // over the limit: tell it why; its back-off has started (or grown)
    };

    AddressAdmission() = default;
    explicit AddressAdmission(Settings s) : settings_(s) {}

    // A new connection from `address` while `holding` of its connections hold a slot and
    // `limit` may. `now`: s on a steady clock.
    Verdict check(std::string_view address, int holding, int limit, double now);
    // Whether a new connection from the address is to be dropped unanswered now (its back-off
    // runs); counts it when so. Meant for a door's earliest look at a connection.
    bool dropNow(std::string_view address, double now);

    // How often dropNow dropped, and for how many addresses a back-off started, since the last
    // call (for a summary line).
    struct Counts {
        uint64_t dropped = 0;
        uint64_t backOffs = 0;
    };
    Counts takeCounts();
    // s the address is backed off from now; 0 when it is not.
    double backOffLeft(std::string_view address, double now) const;
    size_t remembered() const { return entries_.size(); }

private:
    struct Entry {
        int refusals = 0;
        double lastRefusal = -1e300;
        double until = -1e300;  // backed off until then
    };
    void forgetOld(double now);

    Settings settings_;
    std::unordered_map<std::string, Entry> entries_;
    Counts counts_;
};

} // namespace vel
