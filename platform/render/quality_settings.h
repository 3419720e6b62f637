// What each quality level (world.app().qualityLevel: 0, 1 or 3) costs and shows.
#pragma once

namespace vel {

struct QualitySettings {
    int shadowMapSize = 2048;    // pixels per side; 0 = no shadows
    int shadowTaps = 5;          // filtered shadow-map lookups per pixel (1 or 5); 0 with no shadows
    int msaaSamples = 4;         // 0 = no anti-aliasing
    int lightsPerDraw = 6;       // point and spot lights one draw can receive, nearest and brightest first
    bool clouds = true;          // the sky's cloud layer
    float particleScale = 1.0f;  // fraction of an emitter's maxParticles allowed
    // Fraction of the window's width and height the 3D scene is drawn at, then stretched to
    // the window (the widgets are drawn at the window's own size, sharp). A software
    // rasteriser pays per pixel shaded; 1 with anti-aliasing (a multisampled picture is
    // resolved at its own size).
    float renderScale = 1.0f;

    // Levels below 0 read as 0, 2 as 1, above 3 as 3.
    static QualitySettings forLevel(int level);
    // The levels a player or the adaptive quality picks from, cheapest first.
    static constexpr int kLevels[] = {0, 1, 3};
};

} // namespace vel
