// What the worlds of one process share because it never changes once made: meshes, sound
// clips, sprites, the source data that templates copy. N worlds in one process (the bots, the
// tests' clients) hold one copy instead of N. The first caller of a key makes it; it is kept
// for the life of the process. Any thread may ask.
// A shared resource is never changed in place: a holder that needs its own version copies it
// first (body damage copies a mesh that is held elsewhere before it dents it).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <type_traits>

namespace vel {

namespace shared_detail {
// The resource under `key` of type `type`, made by `make` when there is none yet.
std::shared_ptr<void> findOrMake(const std::string& key, const std::type_info& type,
                                 const std::function<std::shared_ptr<void>()>& make);
} // namespace shared_detail

// The one resource of the process under `key`; `make()` (returning a std::shared_ptr<T>) runs
// only for the first caller. The key must name everything the resource is made from.
template <class T, class Make>
std::shared_ptr<T> sharedResource(const std::string& key, Make&& make) {
    return std::static_pointer_cast<T>(shared_detail::findOrMake(
        key, typeid(T), [&]() -> std::shared_ptr<void> { return std::shared_ptr<T>(make()); }));
}

// Number of resources made so far (for the measuring programs and tests).
size_t sharedResourceCount();

// Builds a key from a kind and the exact values a resource is made from (bit patterns of
// numbers, so 0.1f and 0.1000001f are two resources).
class ResourceKey {
public:
    explicit ResourceKey(std::string_view kind) : text_(kind) {}
    template <class V>
    ResourceKey& add(const V& v) {
        static_assert(std::is_trivially_copyable_v<V>, "a key holds plain values");
        char bytes[sizeof(V)];
        std::memcpy(bytes, &v, sizeof(V));
        text_.push_back('|');
        text_.append(bytes, sizeof(V));
        return *this;
    }
    ResourceKey& add(std::string_view s) {
        text_.push_back('|');
        text_.append(std::to_string(s.size()));
        text_.push_back(':');
        text_.append(s);
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace vel
