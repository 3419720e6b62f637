// GL textures of the sprites drawn, re-uploaded when a sprite's version changes and freed
// once the sprite is gone. Needs a current GL context.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace vel {

class Sprite;

class TextureCache {
public:
    ~TextureCache();
    // GL texture name of the sprite (0 for null or an empty bitmap).
    unsigned get(const std::shared_ptr<Sprite>& sprite);
    void collect();

private:
    struct Entry {
        unsigned texture = 0;
        uint64_t version = 0;
        std::weak_ptr<const Sprite> source;
    };
    std::unordered_map<uint64_t, Entry> entries_;
};

} // namespace vel
