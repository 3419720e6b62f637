/*
 * Keeps a vector of live particles and advances it once per frame: simulate ages, moves and
 * compacts the survivors, then turns emission rate and elapsed time into whole spawns. Timed
 * spawning and direct emit calls meet the same quality-scaled limit, so requests beyond it are
 * dropped, not queued.
 */
#include "platform/render/particle_emitter.h"

#include "platform/core/world.h"
#include "platform/render/draw_pose.h"
#include "platform/render/quality_settings.h"

namespace vel {

namespace {
constexpr float kGravity = 9.81f;
// Emitting can owe at most this many frames' worth of particles (a long stall must not burst).
constexpr float kMaxCarry = 8.0f;
} // namespace

void ParticleEmitter::onCreate() {
    if (playOnStart) emitting_ = true;
}

void ParticleEmitter::onFrame() { simulate(world().time().frameDelta); }

int ParticleEmitter::effectiveMaxParticles() const {
    float scale = QualitySettings::forLevel(world().app().qualityLevel).particleScale;
    // Adding 0.5 before the cast rounds to nearest: 200 particles at scale 0.25 give 50, and 5
    // give 1.25, so 1.
    return std::max(0, static_cast<int>(static_cast<float>(std::max(0, maxParticles)) * scale + 0.5f));
}

void ParticleEmitter::emit(int n) {
    int limit = effectiveMaxParticles();
    for (int i = 0; i < n && static_cast<int>(particles_.size()) < limit; ++i) spawnOne();
}

void ParticleEmitter::spawnOne() {
    Random& rnd = world().random();
    DrawPose o = DrawPose::of(object());
    // A direction inside the cone around forward, uniform in angle.
    float tilt = rnd.range(0.0f, std::max(0.0f, spreadAngle));
    float roll = rnd.range(0.0f, 360.0f);
    // The tilt applies first, then the roll sweeps it around forward. In the other order the roll
    // would leave forward unchanged and the directions would stay in one plane.
    Quat local = Quat::angleAxis(roll, Vec3::forward()) * Quat::angleAxis(tilt, Vec3::right());
    Vec3 dir = o.rotation * (local * Vec3::forward());
    Particle p;
    p.position = o.position;
    p.velocity = dir * startSpeed;
    p.color = startColor;
    p.size = startSize;
    p.lifetime = std::max(1e-3f, startLifetime);
    particles_.push_back(p);
}

void ParticleEmitter::simulate(float dt) {
    if (dt < 0) dt = 0;
    size_t keep = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.age += dt;
        if (p.age >= p.lifetime) continue;
        p.velocity.y -= gravity * kGravity * dt;
        p.position += p.velocity * dt;
        float t = p.age / p.lifetime;
        // Size and colour are derived from the emitter's current fields, so editing those also
        // changes particles already alive.
        p.size = math::blendUnclamped(startSize, endSize, t);
        p.color = startColor;
        p.color.a = startColor.a * (1.0f - math::clamp01(fadeOut) * t);
        particles_[keep++] = p;
    }
    particles_.resize(keep);

    if (!emitting_ || emissionRate <= 0) {
        emitCarry_ = 0;
        return;
    }
    // At 10 per second and 0.016 s frames the carry grows by 0.16, spawns one particle on the
    // seventh frame and keeps 0.12. The floor of 1 lets slow rates get there: at 1 per second the
    // second term is only 0.128.
    emitCarry_ = std::min(emitCarry_ + emissionRate * dt, std::max(1.0f, emissionRate * dt * kMaxCarry));
    int n = static_cast<int>(emitCarry_);
    emitCarry_ -= static_cast<float>(n);
    emit(n);
}

} // namespace vel
