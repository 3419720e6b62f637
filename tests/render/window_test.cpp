// The game's window under a virtual X server: screenshots of the menu and of the renderer's
// test scene exist, have the window's size and show a real picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <set>
#include <thread>

#include "support/temp_dir.h"
#include "support/virtual_display.h"

extern char** environ;

namespace {

constexpr int kWindowWidth = 1280, kWindowHeight = 720;
constexpr auto kGameTimeout = std::chrono::seconds(90);

// Runs a program and waits for it; kills it (by its id) when it overruns. -1 on a time-out.
int runBounded(std::vector<std::string> args, std::vector<std::string> env, std::chrono::seconds limit) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -2;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

std::vector<std::string> baseEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env.push_back(s);
    }
    env.push_back("ALSOFT_DRIVERS=null");  // no sound card here: a silent device keeps logs short
    return env;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool load(const std::filesystem::path& p) {
        int n = 0;
        unsigned char* data = stbi_load(p.string().c_str(), &width, &height, &n, 3);
        if (!data) return false;
        rgb.assign(data, data + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        stbi_image_free(data);
        return true;
    }
    // Distinct colours at 5 bits per channel.
    size_t distinctColours() const {
        std::set<int> seen;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) seen.insert((rgb[i] >> 3) << 10 | (rgb[i + 1] >> 3) << 5 | rgb[i + 2] >> 3);
        return seen.size();
    }
    template <class F>
    size_t count(F&& match) const {
        size_t n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += match(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
        return n;
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VELMORA_EXE
        GTEST_SKIP() << "the game executable is not part of this build";
#else
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
        display_ = std::make_unique<veltest::VirtualDisplay>();
        if (display_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
#endif
    }

    int runGame(std::vector<std::string> extra) {
#ifdef VELMORA_EXE
        std::vector<std::string> args = {VELMORA_EXE, "--data-dir", (dir_.path() / "data").string(), "--log-level", "warn"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto env = baseEnvironment();
        env.push_back("DISPLAY=" + display_->display());
        // Under the sanitizer build: the GL driver and the session bus keep a few allocations
        // past exit in libraries we do not build; the headless run below keeps leak checks on.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        return runBounded(args, env, kGameTimeout);
#else
        (void)extra;
        return -2;
#endif
    }

    veltest::TempDir dir_;
    std::unique_ptr<veltest::VirtualDisplay> display_;
};

} // namespace

TEST_F(WindowTest, ScreenshotsOfTheMenuAndTheRenderTestSceneShowAPicture) {
    struct Case {
        const char* scene;
        const char* after;
        size_t minColours;
    };
    for (Case c : {Case{"0", "2", 8}, Case{"90", "1", 200}}) {
        std::filesystem::path shot = dir_.path() / (std::string("scene") + c.scene + ".png");
        ASSERT_EQ(runGame({"--scene", c.scene, "--screenshot", shot.string(), "--after", c.after}), 0) << "scene " << c.scene;
        Picture pic;
        ASSERT_TRUE(pic.load(shot)) << shot;
        EXPECT_EQ(pic.width, kWindowWidth);
        EXPECT_EQ(pic.height, kWindowHeight);
        EXPECT_GE(pic.distinctColours(), c.minColours) << "scene " << c.scene;
    }
    // The test scene's label is in three colours; the box is red under the sun.
    Picture test;
    ASSERT_TRUE(test.load(dir_.path() / "scene90.png"));
    EXPECT_GT(test.count([](int r, int g, int b) { return r > 220 && g > 180 && b < 110; }), 100u) << "yellow text";
    EXPECT_GT(test.count([](int r, int g, int b) { return b > 200 && g > 180 && r < 200 && r > 120; }), 100u) << "light blue text";
    EXPECT_GT(test.count([](int r, int g, int b) { return r > 245 && g > 245 && b > 245; }), 100u) << "white text";
    EXPECT_GT(test.count([](int r, int g, int b) { return r > 120 && g < 60 && b < 60; }), 2000u) << "red box";
}

TEST_F(WindowTest, EveryQualityLevelFillsTheWindowWithTheSamePicture) {
    // The cheaper levels draw the scene at fewer pixels and stretch it to the window: the red
    // box stands where it stands at full size and as tall (it spins about the vertical, so its
    // width changes from shot to shot), and the widgets' text is all there.
    struct RedBox {
        double centreX = -1, centreY = -1, height = 0;  // fractions of the picture
    };
    auto shotAt = [&](const char* level, Picture& pic) {
        std::filesystem::path shot = dir_.path() / (std::string("level") + level + ".png");
        ASSERT_EQ(runGame({"--scene", "90", "--quality", level, "--screenshot", shot.string(), "--after", "1"}), 0);
        ASSERT_TRUE(pic.load(shot));
        ASSERT_EQ(pic.width, kWindowWidth);
        ASSERT_EQ(pic.height, kWindowHeight);
    };
    auto redBox = [](const Picture& pic) {
        double sx = 0, sy = 0, n = 0;
        int top = pic.height, bottom = -1;
        // The middle of the view, where the box stands (the mini-map in the corner shows it too).
        for (int py = pic.height / 4; py < pic.height * 3 / 4; ++py)
            for (int px = pic.width * 3 / 10; px < pic.width * 7 / 10; ++px) {
                const size_t i = (static_cast<size_t>(py) * static_cast<size_t>(pic.width) + static_cast<size_t>(px)) * 3;
                if (!(pic.rgb[i] > 160 && pic.rgb[i + 1] < 90 && pic.rgb[i + 2] < 90)) continue;
                sx += px;
                sy += py;
                ++n;
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
        RedBox b;
        if (n < 2000) return b;
        b.centreX = sx / n / pic.width;
        b.centreY = sy / n / pic.height;
        b.height = static_cast<double>(bottom - top + 1) / pic.height;
        return b;
    };
    Picture full;
    shotAt("3", full);
    const RedBox want = redBox(full);
    ASSERT_GT(want.height, 0.1);
    for (const char* level : {"0", "1"}) {
        SCOPED_TRACE(std::string("level ") + level);
        Picture pic;
        shotAt(level, pic);
        const RedBox got = redBox(pic);
        EXPECT_NEAR(got.height, want.height, 0.01);
        EXPECT_NEAR(got.centreY, want.centreY, 0.01);
        EXPECT_NEAR(got.centreX, want.centreX, 0.03);
        EXPECT_GT(pic.count([](int r, int g, int b) { return r > 220 && g > 180 && b < 110; }), 100u) << "yellow text";
        EXPECT_GT(pic.count([](int r, int g, int b) { return r > 245 && g > 245 && b > 245; }), 100u) << "white text";
    }
}

TEST_F(WindowTest, AScriptClickOnTheButtonRepaintsTheBox) {
    // The button's centre in reference units (origin bottom-left): panel at (24, 24) from the
    // top-left, button at (20, 170) inside it, 200 x 56.
    std::filesystem::path script = dir_.path() / "click.txt";
    {
        std::ofstream(script) << "0.6 pointer down 144 498\n0.7 pointer up 144 498\n";
    }
    std::filesystem::path shot = dir_.path() / "clicked.png";
    ASSERT_EQ(runGame({"--scene", "90", "--script", script.string(), "--screenshot", shot.string(), "--after", "1.2"}), 0);
    Picture pic;
    ASSERT_TRUE(pic.load(shot));
    EXPECT_LT(pic.count([](int r, int g, int b) { return r > 120 && g < 60 && b < 60; }), 500u) << "still red";
    EXPECT_GT(pic.count([](int r, int, int b) { return b > 120 && r < 60; }), 2000u) << "blue box";
}

TEST(Headless, WithoutADisplayTheGameSaysSoAndRunsHeadless) {
#ifndef VELMORA_EXE
    GTEST_SKIP() << "the game executable is not part of this build";
#else
    veltest::TempDir dir;
    std::string log = (dir.path() / "out.txt").string();
    std::vector<std::string> args = {"/bin/sh", "-c",
                                     std::string(VELMORA_EXE) + " --data-dir '" + dir.path().string() +
                                         "/data' --scene 90 --quit-after 0.3 2> '" + log + "'"};
    ASSERT_EQ(runBounded(args, baseEnvironment(), std::chrono::seconds(30)), 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "velmora.log"));
#endif
}

TEST_F(WindowTest, AMapsFullScreenIsDrawnAtTheSizeTheSystemGaveTheWindow) {
    // Nothing is stored, so the map asks for full screen at the display's size. A virtual X
    // server has no window manager: the window keeps its 1280 x 720, and what is drawn must
    // fill it rather than a display-sized picture of which the window shows a corner.
    struct Case {
        const char* screen;
        bool windowed;
    };
    for (Case c : {Case{"1920x1080", false}, Case{"2400x1080", false}, Case{"1920x1080", true}}) {
        SCOPED_TRACE(std::string(c.screen) + (c.windowed ? " windowed" : " full screen"));
        display_ = std::make_unique<veltest::VirtualDisplay>(c.screen);
        ASSERT_FALSE(display_->display().empty());
        std::filesystem::path shot = dir_.path() / (std::string(c.screen) + (c.windowed ? "-windowed.png" : "-full.png"));
        std::vector<std::string> args = {"--scene", "1", "--screenshot", shot.string(), "--after", "1.5"};
        if (c.windowed) args.push_back("--windowed");
        ASSERT_EQ(runGame(args), 0);
        Picture pic;
        ASSERT_TRUE(pic.load(shot));
        EXPECT_EQ(pic.width, kWindowWidth);
        EXPECT_EQ(pic.height, kWindowHeight);
        // Every quarter of the picture shows the map (sky, ground, HUD), none the black of
        // pixels outside the window.
        for (int q = 0; q < 4; ++q) {
            const int x0 = (q % 2) * pic.width / 2, y0 = (q / 2) * pic.height / 2;
            size_t black = 0, all = 0;
            for (int y = y0; y < y0 + pic.height / 2; y += 4)
                for (int x = x0; x < x0 + pic.width / 2; x += 4) {
                    const unsigned char* p = &pic.rgb[(static_cast<size_t>(y) * static_cast<size_t>(pic.width) +
                                                      static_cast<size_t>(x)) * 3];
                    black += (p[0] < 3 && p[1] < 3 && p[2] < 3) ? 1 : 0;
                    ++all;
                }
            EXPECT_LT(black * 5, all) << "quarter " << q << " is mostly black";
        }
    }
}
