// Timed input for automated runs (--script FILE): one event per line,
//   <seconds> key down|up <KeyName>
//   <seconds> pointer down|move|up <x> <y>   (reference units of a 1280x720 screen, origin bottom-left)
//   <seconds> text <rest of the line, typed as is>
// with '#' starting a comment. Times count the run's real (unscaled) seconds. A malformed file
// is refused as a whole with the line at fault; the game then runs without a script.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/input.h"

namespace velmora {

struct ScriptEvent {
    enum class Kind { KeyDown, KeyUp, PointerDown, PointerMove, PointerUp, Text };
    double time = 0;
    Kind kind = Kind::KeyDown;
    vel::Key key = vel::Key::None;
    vel::Vec2 position;  // reference units
    std::string text;
};

class InputScript {
public:
    static constexpr float kReferenceWidth = 1280;
    static constexpr float kReferenceHeight = 720;
    static constexpr size_t kMaxBytes = 1 << 20;  // a script is typed by hand; refuse anything larger

    // Events sorted by time (stable), or an error "<line>: <what>".
    static std::optional<InputScript> parse(std::string_view source, std::string& error);
    static std::optional<InputScript> load(const std::filesystem::path& file, std::string& error);

    // Injects every event due by `now` (seconds) into the input; screen size in pixels.
    void apply(double now, vel::Input& input, int screenWidth, int screenHeight);
    bool finished() const { return next_ >= events_.size(); }
    const std::vector<ScriptEvent>& events() const { return events_; }

private:
    std::vector<ScriptEvent> events_;
    size_t next_ = 0;
};

} // namespace velmora
