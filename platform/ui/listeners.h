// A list of callbacks a widget calls when something happens (clicked, value changed, ...).
// Listeners run on the world's main thread, inside the UI phase or the call that changed the
// value; they may add or remove listeners (the change applies from the next call on).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vel {

template <class... Args>
class Listeners {
public:
    using Callback = std::function<void(Args...)>;

    // Returns an id for remove(); 0 is never used.
    uint64_t add(Callback cb) {
        entries_.push_back({++lastId_, std::move(cb)});
        return lastId_;
    }
    void remove(uint64_t id) {
        std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    }
    void clear() { entries_.clear(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Calls every listener in the order added, on a copy of the list.
    void invoke(Args... args) const {
        std::vector<Entry> snapshot = entries_;
        for (auto& e : snapshot)
            if (e.callback) e.callback(args...);
    }

private:
    struct Entry {
        uint64_t id;
        Callback callback;
    };
    std::vector<Entry> entries_;
    uint64_t lastId_ = 0;
};

} // namespace vel
