/*
 * Looks up named material parameters and builds the default sky. The getters search with find, so
 * reading an unset name never adds an entry, and hasFloat and hasColor keep telling set names from
 * unset ones.
 */
#include "platform/render/material.h"

namespace vel {

float Material::getFloat(const std::string& key, float fallback) const {
    auto it = floats_.find(key);
    return it == floats_.end() ? fallback : it->second;
}

Color Material::getColor(const std::string& key, Color fallback) const {
    auto it = colors_.find(key);
    return it == colors_.end() ? fallback : it->second;
}

std::shared_ptr<Material> Material::makeSky() {
    auto m = std::make_shared<Material>(Color::white(), "sky");
    // The constructor leaves shading at Lit, so it has to be switched here.
    m->shading = Shading::Sky;
    m->setColor("_DayTop", {0.22f, 0.45f, 0.82f, 1});
    m->setColor("_DayHorizon", {0.72f, 0.83f, 0.93f, 1});
    m->setColor("_NightTop", {0.01f, 0.02f, 0.06f, 1});
    m->setColor("_NightHorizon", {0.07f, 0.09f, 0.18f, 1});
    m->setFloat("_Blend", 0.0f);
    return m;
}

} // namespace vel
