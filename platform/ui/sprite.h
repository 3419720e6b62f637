// A picture shared by the images that show it: a bitmap plus a version that changes with every
// edit, so the renderer knows when to upload it again. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/bitmap.h"

namespace vel {

class Sprite {
public:
    explicit Sprite(Bitmap bitmap, std::string name = {});
    static std::shared_ptr<Sprite> make(Bitmap bitmap, std::string name = {});

    const std::string& name() const { return name_; }
    const Bitmap& bitmap() const { return bitmap_; }
    int width() const { return bitmap_.width(); }
    int height() const { return bitmap_.height(); }
    // Unique in the process, for texture caches.
    uint64_t id() const { return id_; }
    // Starts at 1; each edit() or replace() adds 1.
    uint64_t version() const { return version_; }

    // Changes the pixels (counts as an edit).
    Bitmap& edit();
    void replace(Bitmap bitmap);

private:
    Bitmap bitmap_;
    std::string name_;
    uint64_t id_;
    uint64_t version_ = 1;
};

} // namespace vel
