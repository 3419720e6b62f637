// The level rules every screen and level lock shares: a level and a level progress are derived
// from the level score where they are used; nothing stores them.
#pragma once

namespace vel {
class World;
}

namespace game {

// Level-score points per level.
inline constexpr int kLevelScorePerLevel = 100;

// Truncated toward zero: 250 -> 2, -5 -> 0.
constexpr int levelFromScore(int levelScore) { return levelScore / kLevelScorePerLevel; }
// Remainder with the sign of the score: 250 -> 50, -5 -> -5.
constexpr int levelProgressFromScore(int levelScore) { return levelScore % kLevelScorePerLevel; }

// The level score in the world's settings store ("PlayerLevel", default 0).
int storedLevelScore(vel::World& world);
// levelFromScore(storedLevelScore(world)).
int storedLevel(vel::World& world);

// a + b, held at the int range's ends instead of wrapping.
constexpr int saturatingAdd(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    if (sum > 2147483647LL) return 2147483647;
    if (sum < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int>(sum);
}
// Adds to the level score or the XP balance (saturating); written, not flushed.
void addLevelScore(vel::World& world, int amount);
void addXP(vel::World& world, int amount);

} // namespace game
