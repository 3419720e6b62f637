/*
 * Pairs a bitmap with an id from an atomic process-wide counter and a version.
 */
#include "platform/ui/sprite.h"

#include <atomic>

namespace vel {

namespace {
std::atomic<uint64_t> nextSpriteId{1};
}

Sprite::Sprite(Bitmap bitmap, std::string name)
    : bitmap_(std::move(bitmap)), name_(std::move(name)), id_(nextSpriteId++) {}

std::shared_ptr<Sprite> Sprite::make(Bitmap bitmap, std::string name) {
    return std::make_shared<Sprite>(std::move(bitmap), std::move(name));
}

Bitmap& Sprite::edit() {
    // Counted when the reference is handed out, so call edit() again for later changes.
    ++version_;
    return bitmap_;
}

void Sprite::replace(Bitmap bitmap) {
    bitmap_ = std::move(bitmap);
    ++version_;
}

} // namespace vel
