/*
 * Maps each sprite id to one GL texture: get() creates it on first use and uploads later versions
 * under the same name, so a name handed out earlier keeps working until its entry goes. Entries
 * hold weak references and keep no sprite alive; collect() has to be called to free the textures
 * of dead ones before the cache itself is destroyed.
 */
#include "platform/render/gl/texture_cache.h"

#include "platform/render/gl/gl_api.h"

#include "platform/ui/sprite.h"

namespace vel {

TextureCache::~TextureCache() {
    for (auto& [id, e] : entries_)
        if (e.texture) glDeleteTextures(1, &e.texture);
}

unsigned TextureCache::get(const std::shared_ptr<Sprite>& sprite) {
    if (!sprite || sprite->bitmap().empty()) return 0;
    Entry& e = entries_[sprite->id()];
    if (e.texture && e.version == sprite->version()) return e.texture;
    if (!e.texture) {
        glGenTextures(1, &e.texture);
        glBindTexture(GL_TEXTURE_2D, e.texture);
        // No mipmaps are uploaded, and GL's default minifying filter needs them: without GL_LINEAR
        // the texture would be incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, e.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const Bitmap& b = sprite->bitmap();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, b.width(), b.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, b.data());
    e.version = sprite->version();
    e.source = sprite;
    return e.texture;
}

void TextureCache::collect() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.source.expired()) {
            if (it->second.texture) glDeleteTextures(1, &it->second.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace vel
