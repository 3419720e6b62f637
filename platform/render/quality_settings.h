// What each quality level (world.app().qualityLevel: 0, 1 or 3) costs and shows.
#pragma once

namespace vel {

struct QualitySettings {
    int shadowMapSize = 2048;   // pixels per side; 0 = no shadows
    int msaaSamples = 4;        // 0 = no anti-aliasing
    float particleScale = 1.0f; // fraction of an emitter's maxParticles allowed

    // Levels below 0 read as 0, 2 as 1, above 3 as 3.
    static QualitySettings forLevel(int level);
};

} // namespace vel
