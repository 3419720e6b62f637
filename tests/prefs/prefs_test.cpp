/*
 * Checks the settings store and the choice of data folders against real files in temporary
 * directories. A restart is played by building a second Store on the same folder: its constructor
 * loads what the first one saved, and the errors it reports are collected for the test. The folder
 * tests change environment variables through Env, which puts the old values back when it goes out
 * of scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/prefs/prefs.h"
#include "support/temp_dir.h"

using namespace vel;

namespace {
// The callback given to prefs holds this Store's address, so a Store must stay where it was built;
// a copy would go on reporting into the original. errors is declared first so that it exists
// before prefs can report into it.
struct Store {
    std::vector<std::string> errors;
    Prefs prefs;
    explicit Store(const std::filesystem::path& dir)
        : prefs(dir, [this](bool isError, std::string_view m) {
              if (isError) errors.emplace_back(m);
          }) {
        // Loading happens here, so problems with the file are already in errors when the
        // constructor returns.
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
        s.prefs.setFloat("Tiny", 1e-30f);
        // Leading blanks, a quote, a line break and a two-byte UTF-8 character each need care in a
        // text file: a lost escape or a trimmed blank would show below.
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
    // Built without a folder, as this test stays in memory.
    Prefs p;
    p.setInt("X", 5);
    // The stored int is not converted: the reader gets its own default of -1, not 5.0.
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
        Store s(dir.path());
        // No save() follows, so the value ends with this Store; the second one finds nothing,
        // which shows that destroying a Store does not write it out.
        s.prefs.setInt("PlayerGuid", 1);
        EXPECT_EQ(s.prefs.getInt("PlayerGuid", 0), 1);
    }
    Store s(dir.path());
    EXPECT_EQ(s.prefs.getInt("PlayerGuid", 0), 0);
}

TEST(Prefs, CorruptFileIsMovedAsideAndStoreStartsEmpty) {
    // The contents range from broken syntax to well-formed files with the wrong format name, a
    // text where an int belongs, a number beyond a 32-bit int (99999999999 against 2147483647) and
    // an unknown version.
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
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the Store loads it.
        std::ofstream(file) << content;
        Store s(dir.path());
        EXPECT_EQ(s.prefs.getInt("A", -1), -1);
        // Exactly one report for each bad file, raised during the load.
        ASSERT_EQ(s.errors.size(), 1u);
        ASSERT_FALSE(s.prefs.quarantined().empty());
        std::ifstream aside(s.prefs.quarantined());
        std::string kept((std::istreambuf_iterator<char>(aside)), {});
        EXPECT_EQ(kept, content);  // the player's file is kept, never deleted
        EXPECT_FALSE(std::filesystem::exists(file));
        // The store stays usable after the bad file was set aside and can write a new one in its
        // place.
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
    // The load must go by the real file and pay no heed to the half-written one beside it, not
    // even with an error.
    Store s(dir.path());
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(s.prefs.getInt("XP", 0), 150);
    s.prefs.setInt("XP", 160);
    EXPECT_TRUE(s.prefs.save());  // the stale temporary file is simply replaced
    // Opened while s is still alive, so the 160 can only have come from the file.
    Store again(dir.path());
    EXPECT_EQ(again.prefs.getInt("XP", 0), 160);
}

TEST(Prefs, FailedFlushIsReportedAndMemoryKept) {
    veltest::TempDir dir;
    // A regular file stands where a parent folder is needed, so the store's folder cannot be
    // created.
    auto blocker = dir.path() / "file-not-folder";
    std::ofstream(blocker) << "x";
    Store s(blocker / "sub");
    s.prefs.setInt("XP", 5);
    EXPECT_FALSE(s.prefs.save());
    // The one error belongs to the failed save; loading from a folder that does not exist reported
    // none.
    EXPECT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.prefs.getInt("XP", 0), 5);
}

// Sets environment variables for one test and puts them back after it.
class Env {
public:
    void set(const char* name, const char* value) {
        // Only the first change of a name records its value; a second set() would otherwise save
        // the test's own value as the one to restore.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string because setenv may invalidate the pointer from getenv. nullopt
            // marks a variable that was not set at all, which is restored by unsetting it.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Env() {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Prefs, DataFolders) {
    using P = std::filesystem::path;
    Env env;
    // Clears whatever the machine running the test has set, so that each case starts from HOME
    // alone.
    for (const char* v : {"VELMORA_DATA_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) env.set(v, nullptr);
    env.set("HOME", "/home/p");
    struct Case {
        const char* what;
        const char* commandLine;
        std::vector<std::pair<const char*, const char*>> vars;
        P settings, log;
    } cases[] = {
        {"command line", "/given", {{"VELMORA_DATA_DIR", "/env"}}, "/given", "/given"},
        {"VELMORA_DATA_DIR", "", {{"VELMORA_DATA_DIR", "/env"}, {"XDG_CONFIG_HOME", "/c"}}, "/env", "/env"},
        {"home defaults", "", {}, "/home/p/.config/velmora", "/home/p/.local/state/velmora"},
        {"XDG homes", "", {{"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}}, "/c/velmora", "/s/velmora"},
        {"a relative XDG home is ignored", "", {{"XDG_CONFIG_HOME", "rel"}}, "/home/p/.config/velmora",
         "/home/p/.local/state/velmora"},
    };
    for (const Case& c : cases) {
        // Nested inside env: it is destroyed after each case and goes back to the cleared state,
        // so no case sees the variables of the one before.
        Env local;
        for (auto& [name, value] : c.vars) local.set(name, value);
        const vel::DataFolders f = vel::resolveDataFolders(c.commandLine);
        // The rows give the order of precedence: the command line, the override variable, the XDG
        // homes, then the defaults under HOME. The first two name the folder itself and serve for
        // both settings and log, while an XDG home gets a subfolder added.
        EXPECT_EQ(f.settings, c.settings) << c.what;
        EXPECT_EQ(f.log, c.log) << c.what;
    }
}

// Gives an empty string for a file that cannot be opened, so a file that was not moved shows up as
// a mismatch.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An earlier version's ~/.local/share/velmora: its store and bots' folders go to the settings
// folder, its logs to the log folder, once; a store already in the new place is never replaced.
TEST(Prefs, TheOldDataFolderMovesOnceAndNothingIsLost) {
    veltest::TempDir dir;
    Env env;
    // Points the search for the old folder into the temporary directory, away from the real home.
    // The path is a temporary, which is fine because setenv copies the text.
    env.set("XDG_DATA_HOME", (dir.path() / "data").c_str());
    const auto old = dir.path() / "data" / "velmora";
    std::filesystem::create_directories(old / "bot-1");
    std::ofstream(old / "settings.json") << "{\"old\":1}";
    std::ofstream(old / "velmora.log") << "old log";
    std::ofstream(old / "velmora.1.log") << "older log";
    std::ofstream(old / "bot-1" / "settings.json") << "bot";
    // Neither target folder exists yet, so the move has to create them.
    const vel::DataFolders to{dir.path() / "config" / "velmora", dir.path() / "state" / "velmora"};

    const auto said = vel::moveOldDataFolder(to);
    // One message for each entry moved: the store, two logs and the bot's folder, which counts
    // once with all it holds.
    EXPECT_EQ(said.size(), 4u);
    EXPECT_EQ(slurp(to.settings / "settings.json"), "{\"old\":1}");
    EXPECT_EQ(slurp(to.settings / "bot-1" / "settings.json"), "bot");
    EXPECT_EQ(slurp(to.log / "velmora.log"), "old log");
    EXPECT_EQ(slurp(to.log / "velmora.1.log"), "older log");
    EXPECT_FALSE(std::filesystem::exists(old)) << "the emptied folder is removed";

    // A second run, or an old folder that reappears beside a newer store: nothing moves.
    std::filesystem::create_directories(old);
    std::ofstream(old / "settings.json") << "{\"stale\":1}";
    // The store already in the new place wins: nothing is reported, and both files keep their own
    // content.
    EXPECT_TRUE(vel::moveOldDataFolder(to).empty());
    EXPECT_EQ(slurp(to.settings / "settings.json"), "{\"old\":1}");
    EXPECT_EQ(slurp(old / "settings.json"), "{\"stale\":1}");
}
