#include "platform/core/shared_resources.h"

#include <cassert>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace vel {

namespace {

struct Store {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<std::type_index, std::shared_ptr<void>>> items;
};

Store& store() {
    // Never destroyed: worlds torn down by static destructors may still drop their references.
    static Store* s = new Store();
    return *s;
}

} // namespace

namespace shared_detail {

std::shared_ptr<void> findOrMake(const std::string& key, const std::type_info& type,
                                 const std::function<std::shared_ptr<void>()>& make) {
    Store& s = store();
    {
        std::lock_guard lock(s.mutex);
        auto it = s.items.find(key);
        if (it != s.items.end()) {
            assert(it->second.first == std::type_index(type) && "one key, one type");
            if (it->second.first == std::type_index(type)) return it->second.second;
        }
    }
    // Made outside the lock: making one resource may ask for others. Two threads racing for
    // one key both make it and the first stored wins.
    std::shared_ptr<void> made = make();
    std::lock_guard lock(s.mutex);
    auto it = s.items.find(key);
    if (it == s.items.end()) it = s.items.try_emplace(key, std::type_index(type), made).first;
    // A key asked for with another type (a mistake the assert reports) gets a private copy.
    return it->second.first == std::type_index(type) ? it->second.second : made;
}

} // namespace shared_detail

size_t sharedResourceCount() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.items.size();
}

} // namespace vel
