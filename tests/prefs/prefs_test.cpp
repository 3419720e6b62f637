/*
 * Opens a settings store on a scratch folder, closes it and opens a second one there, so what the
 * second reads can only have come from disk. Store loads at once and gathers the errors reported
 * through the log callback, which lets a test tell a quiet start from a reported failure. Values
 * reach the file through save(), so a test that needs them later saves before its inner scope
 * ends. The later cases put a damaged file, a leftover temporary file or an unusable folder in
 * place before loading.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/prefs/prefs.h"
#include "support/temp_dir.h"

using namespace vel;

namespace {
// errors is declared before prefs, so it exists before the callback can first run and outlives
// prefs on destruction. The callback holds this, so a Store must stay where it was built: a copy
// would still report into the old object.
struct Store {
    std::vector<std::string> errors;
    Prefs prefs;
    explicit Store(const std::filesystem::path& dir)
        : prefs(dir, [this](bool isError, std::string_view m) {
              if (isError) errors.emplace_back(m);
          }) {
        prefs.load();
    }
};
} // namespace

TEST(Prefs, EachTypeRoundTripsAcrossARestart) {
    veltest::TempDir dir;
    {
        Store s(dir.path());
        s.prefs.setInt("PlayerLevel", -42);
        s.prefs.setFloat("CarPower2", 0.2367391f);
        // Written with a fixed number of decimals, this value would come back as 0.
        s.prefs.setFloat("Tiny", 1e-30f);
        // Leading spaces, a quote, a newline and a two-byte UTF-8 character catch a writer that
        // trims or does not escape.
        s.prefs.setString("PlayerName", "  Road King \"\n\xC3\xA9");
        ASSERT_TRUE(s.prefs.save());
    }
    Store s(dir.path());
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(s.prefs.getInt("PlayerLevel", 0), -42);
    EXPECT_EQ(s.prefs.getFloat("CarPower2", 0), 0.2367391f);  // exact, not approximately
    EXPECT_EQ(s.prefs.getFloat("Tiny", 0), 1e-30f);
    EXPECT_EQ(s.prefs.getString("PlayerName", ""), "  Road King \"\n\xC3\xA9");
}

TEST(Prefs, ReadsOfAnotherTypeOrMissingKeyGiveTheReadersDefault) {
    Prefs p;
    p.setInt("X", 5);
    // The stored 5 is not converted to 5.0; the default of -1 tells the two apart.
    EXPECT_EQ(p.getFloat("X", -1.0f), -1.0f);
    EXPECT_EQ(p.getString("X", "d"), "d");
    EXPECT_EQ(p.getInt("Missing", 7), 7);
    EXPECT_EQ(p.getString("PlayerName", ""), "");
    EXPECT_EQ(p.getString("PlayerName", "Player"), "Player");
    p.setString("X", "now a string");  // a write replaces the type
    EXPECT_EQ(p.getInt("X", 0), 0);
}

TEST(Prefs, UnflushedWritesAreReadBackButNotPersisted) {
    veltest::TempDir dir;
    {
        // No save() before the scope ends, so this also holds the store to not flushing when it is
        // destroyed.
        Store s(dir.path());
        s.prefs.setInt("PlayerGuid", 1);
        EXPECT_EQ(s.prefs.getInt("PlayerGuid", 0), 1);
    }
    Store s(dir.path());
    EXPECT_EQ(s.prefs.getInt("PlayerGuid", 0), 0);
}

TEST(Prefs, CorruptFileIsMovedAsideAndStoreStartsEmpty) {
    // Broken syntax, an empty file, a foreign format name, text where an int belongs, a number
    // above the 32-bit limit of 2147483647, and an unknown version.
    const char* cases[] = {
        "{ not json",
        "",
        "{\"format\":\"something-else\",\"version\":1}",
        "{\"format\":\"velmora-settings\",\"version\":1,\"ints\":{\"A\":\"text\"}}",
        "{\"format\":\"velmora-settings\",\"version\":1,\"ints\":{\"A\":99999999999}}",
        "{\"format\":\"velmora-settings\",\"version\":99}",
    };
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        veltest::TempDir dir;
        auto file = dir.path() / Prefs::kFileName;
        // The unnamed stream closes at the end of this statement, so the content is on disk before
        // the Store loads it.
        std::ofstream(file) << content;
        Store s(dir.path());
        EXPECT_EQ(s.prefs.getInt("A", -1), -1);
        ASSERT_EQ(s.errors.size(), 1u);
        ASSERT_FALSE(s.prefs.quarantined().empty());
        std::ifstream aside(s.prefs.quarantined());
        std::string kept((std::istreambuf_iterator<char>(aside)), {});
        EXPECT_EQ(kept, content);  // the player's file is kept, never deleted
        EXPECT_FALSE(std::filesystem::exists(file));
        // The original path is free again, so the store must be able to write a fresh file there.
        s.prefs.setInt("A", 3);
        EXPECT_TRUE(s.prefs.save());
    }
}

TEST(Prefs, CrashDuringFlushLosesNoFlushedValue) {
    veltest::TempDir dir;
    {
        Store s(dir.path());
        s.prefs.setInt("XP", 150);
        ASSERT_TRUE(s.prefs.save());
    }
    // A crash after the temporary file was half written, before the rename.
    std::ofstream(dir.path() / (std::string(Prefs::kFileName) + ".tmp")) << "{\"format\":\"velm";
    Store s(dir.path());
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(s.prefs.getInt("XP", 0), 150);
    s.prefs.setInt("XP", 160);
    EXPECT_TRUE(s.prefs.save());  // the stale temporary file is simply replaced
    // s is still alive here, so save() itself must have finished the file, not the destructor.
    Store again(dir.path());
    EXPECT_EQ(again.prefs.getInt("XP", 0), 160);
}

TEST(Prefs, FailedFlushIsReportedAndMemoryKept) {
    veltest::TempDir dir;
    auto blocker = dir.path() / "file-not-folder";
    std::ofstream(blocker) << "x";
    // The parent of "sub" is a regular file, so the folder cannot be created.
    Store s(blocker / "sub");
    s.prefs.setInt("XP", 5);
    EXPECT_FALSE(s.prefs.save());
    // The count covers load() in the constructor as well as save(): together they report once.
    EXPECT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.prefs.getInt("XP", 0), 5);
}

TEST(Prefs, DataDirResolution) {
    EXPECT_EQ(resolveDataDir("/given"), std::filesystem::path("/given"));
    // The final 1 overwrites a value inherited from the environment.
    setenv("VELMORA_DATA_DIR", "/from-env", 1);
    EXPECT_EQ(resolveDataDir(), std::filesystem::path("/from-env"));
    unsetenv("VELMORA_DATA_DIR");
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(resolveDataDir(), std::filesystem::path("/xdg/velmora"));
}
