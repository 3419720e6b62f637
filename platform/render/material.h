// Surface look of a MeshRenderer. Materials are shared by pointer: changing a shared material
// changes every object that uses it; copy() makes a private one (per-car paint).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/core/math.h"

namespace vel {

enum class Shading {
    Lit,    // lights, ambient, fog, shadows
    Unlit,  // colour as is (icons, marks, emissive signs)
    Sky,    // drawn behind everything: day and night gradients mixed by "_Blend"
};

class Material {
public:
    Material() = default;
    explicit Material(Color c, std::string name = "material") : name(std::move(name)), color(c) {}

    std::string name = "material";
    Shading shading = Shading::Lit;
    Color color = Color::white();           // base colour, multiplied with vertex colours
    Color emission = Color::black();        // added after lighting (alpha unused)
    float smoothness = 0.3f;                // 0..1, width and strength of the specular highlight
    bool transparent = false;               // blended with alpha, drawn after opaque objects
    bool doubleSided = false;               // no back-face culling
    int renderQueue = 0;                    // draw order among transparent objects, lower first

    // Named parameters ("_Blend" for the sky). Reading an unset one gives the fallback.
    void setFloat(const std::string& key, float v) { floats_[key] = v; }
    float getFloat(const std::string& key, float fallback = 0.0f) const;
    bool hasFloat(const std::string& key) const { return floats_.count(key) != 0; }
    void setColor(const std::string& key, Color c) { colors_[key] = c; }
    Color getColor(const std::string& key, Color fallback = Color::white()) const;
    bool hasColor(const std::string& key) const { return colors_.count(key) != 0; }

    // A private copy with every value of this one.
    std::shared_ptr<Material> copy() const { return std::make_shared<Material>(*this); }

    static std::shared_ptr<Material> make(Color c, std::string name = "material") {
        return std::make_shared<Material>(c, std::move(name));
    }
    // A sky: "_DayTop", "_DayHorizon", "_NightTop", "_NightHorizon" colours and "_Blend" 0.
    static std::shared_ptr<Material> makeSky();

private:
    std::map<std::string, float> floats_;
    std::map<std::string, Color> colors_;
};

} // namespace vel
