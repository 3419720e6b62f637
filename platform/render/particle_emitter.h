// CPU particles: spawns points at its object with a start colour, size, lifetime and speed,
// and moves them each frame (onFrame) under gravity; the renderer draws them as camera-facing
// quads. Simulated in world space, so particles stay behind a moving car.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

struct Particle {
    Vec3 position;     // world, metres
    Vec3 velocity;     // metres per second
    Color color;
    float size = 0;    // metres
    float age = 0;     // seconds since birth
    float lifetime = 1;
};

class ParticleEmitter : public Component {
public:
    float emissionRate = 10.0f;       // particles per second while emitting, >= 0
    Color startColor = Color::white();
    float startSize = 0.3f;           // metres
    float endSize = 0.8f;             // metres at the end of life
    float startLifetime = 1.0f;       // seconds, > 0
    float startSpeed = 2.0f;          // metres per second along the spread cone
    float spreadAngle = 25.0f;        // degrees, half angle of the cone around the object's forward
    float gravity = 0.0f;             // fraction of 9.81 m/s² pulling down (negative rises)
    float fadeOut = 1.0f;             // 0..1, alpha lost by the end of life
    int maxParticles = 200;           // at quality 3; lower levels scale it down
    bool playOnStart = true;

    void play() { emitting_ = true; }
    // Stops emitting; living particles finish their lives.
    void stop() { emitting_ = false; }
    void clear() { particles_.clear(); }
    bool isEmitting() const { return emitting_; }
    // Spawns n particles at once (within the limit), emitting or not.
    void emit(int n);
    // The particle limit at the world's current quality level.
    int effectiveMaxParticles() const;
    // Advances the particles by dt seconds (onFrame calls it with the frame time).
    void simulate(float dt);

    const std::vector<Particle>& particles() const { return particles_; }

protected:
    void onCreate() override;
    void onFrame() override;

private:
    void spawnOne();

    std::vector<Particle> particles_;
    float emitCarry_ = 0;  // fraction of a particle owed from earlier frames
    bool emitting_ = false;
};

} // namespace vel
