/*
 * Judges new connections by address and backs off addresses that exceed their limit. check creates
 * an entry only when it refuses for the limit, and sets its deadline; dropNow and backOffLeft
 * compare that deadline with the caller's now, so all callers must share one clock.
 */
#include "server/address_admission.h"

#include <algorithm>
#include <cmath>

namespace vel {

AddressAdmission::Verdict AddressAdmission::check(std::string_view address, int holding, int limit, double now) {
    auto it = entries_.find(std::string(address));
    // A connection that raced its address's back-off (already on its way when it began).
    if (it != entries_.end() && now < it->second.until) return Verdict::Refuse;
    // Admission leaves an existing entry alone, so a refusal soon afterwards continues the
    // doubling.
    if (holding < limit) return Verdict::Admit;
    if (it == entries_.end()) {
        if (entries_.size() >= settings_.maxAddresses) forgetOld(now);
        it = entries_.emplace(std::string(address), Entry{}).first;
    }
    Entry& e = it->second;
    // A new entry's lastRefusal of -1e300 lands in the first case and starts at 1. The cap keeps
    // the count and the exponent below bounded.
    e.refusals = now - e.lastRefusal > settings_.forgetAfter ? 1 : std::min(e.refusals + 1, 62);
    e.lastRefusal = now;
    // With the default settings the waits are 0.25, 0.5, 1, 2, 4, then 8 s from the sixth refusal
    // on.
    e.until = now + std::min(settings_.maxBackOff, settings_.firstBackOff * std::ldexp(1.0, e.refusals - 1));
    ++counts_.backOffs;
    return Verdict::Refuse;
}

bool AddressAdmission::dropNow(std::string_view address, double now) {
    if (entries_.empty()) return false;
    auto it = entries_.find(std::string(address));
    if (it == entries_.end() || now >= it->second.until) return false;
    ++counts_.dropped;
    return true;
}

AddressAdmission::Counts AddressAdmission::takeCounts() {
    Counts c = counts_;
    counts_ = {};
    return c;
}

double AddressAdmission::backOffLeft(std::string_view address, double now) const {
    auto it = entries_.find(std::string(address));
    return it == entries_.end() ? 0.0 : std::max(0.0, it->second.until - now);
}

void AddressAdmission::forgetOld(double now) {
    // A running back-off keeps its entry even past forgetAfter.
    for (auto it = entries_.begin(); it != entries_.end();)
        if (now - it->second.lastRefusal > settings_.forgetAfter && now >= it->second.until) it = entries_.erase(it);
        else ++it;
    // Still full (a spread-out storm): the entry backed off the shortest goes.
    if (entries_.size() >= settings_.maxAddresses) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
        entries_.erase(oldest);
    }
}

} // namespace vel
