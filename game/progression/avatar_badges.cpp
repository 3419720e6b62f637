/*
 * Paints the avatar badges in code and puts them into the avatar table. An index picks a tier,
 * which gives shape and metal, and a rank, which gives brightness and the number of chevrons.
 * paintBadge stacks shrinking outlines of the shape through fillPolygon and draws the chevrons on
 * top. Each badge is made twice, in colour and greyed for locked, and the finished list is built
 * once and shared by later callers.
 */
#include "game/progression/avatar_badges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "game/progression/levels.h"
#include "game/progression/users_avatars.h"
#include "platform/core/world.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/sprite.h"

namespace game {

namespace {

using vel::Bitmap;
using vel::Color;
using vel::Vec2;

// Splits an index into tier and rank: 13 is tier 3 (octagon), rank 1, so two chevrons. With six
// tiers the indices must stay below 24.
constexpr int kRanksPerTier = 4;

enum class Shape { Circle, Shield, Hexagon, Octagon, Diamond, Star };

struct Tier {
    Shape shape;
    Color metal;  // face colour
};

// Bronze, steel, gold, emerald, sapphire, ruby: one look per four ranks.
constexpr std::array<Tier, 6> kTiers{{
    {Shape::Circle, {0.72f, 0.45f, 0.22f, 1}},
    {Shape::Shield, {0.62f, 0.66f, 0.72f, 1}},
    {Shape::Hexagon, {0.93f, 0.74f, 0.18f, 1}},
    {Shape::Octagon, {0.16f, 0.70f, 0.42f, 1}},
    {Shape::Diamond, {0.20f, 0.42f, 0.90f, 1}},
    {Shape::Star, {0.82f, 0.12f, 0.22f, 1}},
}};

// A factor below 1 darkens; the clamp stops a larger one from pushing a channel past 1. Alpha is
// kept.
Color shade(Color c, float f) { return {std::clamp(c.r * f, 0.0f, 1.0f), std::clamp(c.g * f, 0.0f, 1.0f),
                                        std::clamp(c.b * f, 0.0f, 1.0f), c.a}; }

Color toward(Color a, Color b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a}; }

// Weighted brightness keeps light metals lighter than dark ones: the gold face comes out near
// 0.74. The lower alpha lets the background show through a locked badge.
Color grey(Color c) {
    const float l = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    return {l, l, l, c.a * 0.6f};
}

// Fills a polygon (even-odd rule) by scanlines, 4 sub-rows per pixel row and exact horizontal
// coverage, for smooth edges at a cost of rows x edges rather than pixels x edges.
void fillPolygon(Bitmap& bmp, const std::vector<Vec2>& poly, Color c) {
    constexpr int kSubRows = 4;
    const int w = bmp.width();
    std::vector<float> coverage(static_cast<size_t>(w));
    std::vector<float> xs;
    for (int y = 0; y < bmp.height(); ++y) {
        std::fill(coverage.begin(), coverage.end(), 0.0f);
        bool any = false;
        for (int sub = 0; sub < kSubRows; ++sub) {
            // Samples the middle of each sub-row: 0.125, 0.375, 0.625 and 0.875 into the pixel
            // row.
            const float yy = y + (sub + 0.5f) / kSubRows;
            xs.clear();
            // j trails i by one and starts at the last corner, which closes the outline.
            for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
                const Vec2 a = poly[i], b = poly[j];
                // The uneven comparison counts a corner lying exactly on the scanline once where
                // the outline passes through it, so crossings come in pairs. Horizontal edges fail
                // it, so the division never meets a zero height.
                if ((a.y > yy) != (b.y > yy)) xs.push_back(a.x + (yy - a.y) * (b.x - a.x) / (b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                const float x0 = std::clamp(xs[k], 0.0f, static_cast<float>(w));
                const float x1 = std::clamp(xs[k + 1], 0.0f, static_cast<float>(w));
                for (int x = static_cast<int>(x0); x < w && x < x1; ++x) {
                    // A span from 2.25 to 4.5 covers 0.75 of pixel 2, all of pixel 3 and half of
                    // pixel 4; each sub-row adds a quarter of that.
                    const float covered = std::min(x1, x + 1.0f) - std::max(x0, static_cast<float>(x));
                    if (covered > 0) coverage[static_cast<size_t>(x)] += covered / kSubRows;
                }
                any = true;
            }
        }
        if (!any) continue;
        // Blending waits until all sub-rows are summed, so a translucent colour is laid on a pixel
        // once per polygon. The minimum absorbs rounding above full coverage.
        for (int x = 0; x < w; ++x)
            if (coverage[static_cast<size_t>(x)] > 0) bmp.blendPixel(x, y, c, std::min(1.0f, coverage[static_cast<size_t>(x)]));
    }
}

// Bitmap y grows downward, so a start of -90 degrees puts the first corner at the top.
std::vector<Vec2> regular(int corners, float cx, float cy, float r, float startDeg) {
    std::vector<Vec2> p;
    for (int i = 0; i < corners; ++i) {
        const float a = (startDeg + 360.0f * i / corners) * vel::kDeg2Rad;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

// Ten corners 36 degrees apart alternate between the two radii, giving five points with the first
// straight up.
std::vector<Vec2> star(float cx, float cy, float outer, float inner) {
    std::vector<Vec2> p;
    for (int i = 0; i < 10; ++i) {
        const float r = (i % 2) ? inner : outer;
        const float a = (-90.0f + 36.0f * i) * vel::kDeg2Rad;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

// The outline of a tier's shape, scaled by `inset` (1 = full size) about the centre.
std::vector<Vec2> outline(Shape s, float size, float inset) {
    // The factor 0.47 leaves a margin of 3% of the size on each side at full scale.
    const float c = size * 0.5f, r = size * 0.47f * inset;
    switch (s) {
    case Shape::Circle: return regular(48, c, c, r, 0);
    case Shape::Shield: {
        // Flat top with rounded shoulders, sides curving into a point at the bottom.
        std::vector<Vec2> p{{c - r * 0.85f, c - r * 0.92f}, {c + r * 0.85f, c - r * 0.92f}};
        // The half-width shrinks with the square of t, slowly at the shoulders and fast near the
        // point: 0.85 r at the top, about 0.64 r halfway, 0 at the bottom, which lies r below the
        // centre.
        for (int i = 0; i <= 12; ++i) {
            const float t = i / 12.0f;
            p.push_back({c + r * 0.85f * (1 - t * t), c - r * 0.92f + r * 1.92f * t});
        }
        // Runs back up from the point so that the corners stay in order round the outline; going
        // down again would make the edges cross.
        for (int i = 12; i >= 0; --i) {
            const float t = i / 12.0f;
            p.push_back({c - r * 0.85f * (1 - t * t), c - r * 0.92f + r * 1.92f * t});
        }
        return p;
    }
    case Shape::Hexagon: return regular(6, c, c, r, -90);
    case Shape::Octagon: return regular(8, c, c, r, 22.5f);
    case Shape::Diamond: return regular(4, c, c, r, -90);
    case Shape::Star: return star(c, c, r, r * 0.55f);
    }
    return {};
}

// Expects an index already in range, as drawAvatarBadge ensures. The layers must go from largest
// to smallest, since each covers the middle of the one before and leaves a ring of it visible.
void paintBadge(Bitmap& bmp, int index, bool enabled) {
    const Tier& tier = kTiers[static_cast<size_t>(index / kRanksPerTier)];
    const int rank = index % kRanksPerTier;  // 0..3 within the tier
    const float size = static_cast<float>(bmp.width());
    auto look = [enabled](Color c) { return enabled ? c : grey(c); };

    // Each rank of a tier shines a little brighter than the one before.
    const Color face = toward(tier.metal, Color::white(), 0.08f * rank);
    fillPolygon(bmp, outline(tier.shape, size, 1.0f), look(shade(face, 0.45f)));   // rim
    fillPolygon(bmp, outline(tier.shape, size, 0.86f), look(face));                  // face
    fillPolygon(bmp, outline(tier.shape, size, 0.62f), look(shade(face, 0.75f)));   // inner field

    // 1 to 4 chevrons, stacked and centred, pointing up.
    const int chevrons = rank + 1;
    const float w = size * 0.16f, h = size * 0.085f, gap = size * 0.075f, th = size * 0.045f;
    const float cx = size * 0.5f;
    // Centres the whole stack: at size 100 three chevrons start at 38.25 and end at 61.75, evenly
    // about 50.
    const float top = size * 0.5f - (chevrons - 1) * gap * 0.5f - h * 0.5f;
    // The last avatar alone gets dark chevrons instead of cream ones.
    const Color mark = look(index == kAvatarCount - 1 ? Color{0.08f, 0.02f, 0.1f, 1} : Color{1, 0.98f, 0.9f, 1});
    for (int i = 0; i < chevrons; ++i) {
        const float y = top + i * gap;
        bmp.line({cx - w, y + h}, {cx, y}, th, mark);
        bmp.line({cx, y}, {cx + w, y + h}, th, mark);
    }
}

} // namespace

std::shared_ptr<vel::Sprite> drawAvatarBadge(int avatarIndex, bool enabled) {
    // An index out of range gets the nearest badge, which also keeps the tier lookup inside its
    // table.
    avatarIndex = std::clamp(avatarIndex, 0, kAvatarCount - 1);
    Bitmap bmp(kAvatarBadgeSize, kAvatarBadgeSize, Color::clear());
    paintBadge(bmp, avatarIndex, enabled);
    std::string name = "avatar " + std::string(UsersAvatars::titleOf(avatarIndex));
    if (!enabled) name += " (locked)";
    return vel::Sprite::make(std::move(bmp), std::move(name));
}

const std::vector<AvatarSprite>& avatarBadges() {
    // Drawn on the first call and kept for the life of the program, so the returned reference
    // stays valid. Each entry pairs both sprites with the level reached at its rank's lowest
    // score.
    static const std::vector<AvatarSprite> list = [] {
        std::vector<AvatarSprite> out;
        for (int i = 0; i < kAvatarCount; ++i)
            out.push_back({drawAvatarBadge(i, true), drawAvatarBadge(i, false),
                           levelFromScore(kAvatarRanks[static_cast<size_t>(i)].lowerBound)});
        return out;
    }();
    return list;
}

// Each call creates another object with its own table component, but the badges are not drawn
// again.
UsersAvatars& buildAvatarTable(vel::World& world) {
    UsersAvatars& table = world.create("UsersAvatars").add<UsersAvatars>();
    table.Avatars = avatarBadges();
    return table;
}

} // namespace game
