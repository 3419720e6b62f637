/*
 * Turns a text of timed input lines into a list of events and plays them into the input as the
 * clock advances. load() checks the size, reads the file and hands the text to parse(), which
 * returns either the complete script or an error message, not a partial list. apply() then walks
 * the list with the cursor next_, which moves only forward, so an event is injected once. It stops
 * at the first event that is not yet due and so relies on the order parse() has established.
 */
#include "apps/velmora/input_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace velmora {

namespace {

// Cuts the first word off the front of s: " key down" returns "key" and leaves " down". When only
// blanks are left it returns an empty word, which parse() uses as its test for the end of the
// line. The word is a view into the caller's text, not a copy.
std::string_view nextWord(std::string_view& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
        s = {};
        return {};
    }
    size_t e = s.find_first_of(" \t", b);
    std::string_view w = s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
    s = e == std::string_view::npos ? std::string_view{} : s.substr(e);
    return w;
}

bool toNumber(std::string_view w, double& out) {
    if (w.empty()) return false;
    std::string tmp(w);
    std::istringstream in(tmp);
    // The classic locale keeps '.' as the decimal point whatever the process locale is.
    in.imbue(std::locale::classic());
    in >> out;
    // The whole word must be used up: "1.5x" leaves the x unread and is refused. The stream is
    // tested before peek(), since peeking at the end sets the fail bit.
    return in && in.peek() == std::char_traits<char>::eof() && std::isfinite(out);
}

} // namespace

std::optional<InputScript> InputScript::parse(std::string_view source, std::string& error) {
    InputScript script;
    int lineNo = 0;
    while (!source.empty()) {
        size_t nl = source.find('\n');
        std::string_view line = source.substr(0, nl);
        // A last line without a newline empties source and so ends the loop.
        source = nl == std::string_view::npos ? std::string_view{} : source.substr(nl + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view rest = line;
        std::string_view first = nextWord(rest);
        // The line was counted before this skip, so blank and comment lines keep the numbers in
        // error messages right. Only a '#' that begins the first word is skipped here.
        if (first.empty() || first.front() == '#') continue;
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNo) + ": " + what;
            return std::nullopt;
        };
        ScriptEvent ev;
        if (!toNumber(first, ev.time) || ev.time < 0) return fail("bad time '" + std::string(first) + "'");
        std::string_view verb = nextWord(rest);
        if (verb == "text") {
            size_t b = rest.find_first_not_of(" \t");
            ev.kind = ScriptEvent::Kind::Text;
            // Only the blanks before the text are dropped; those inside and at the end are kept,
            // so "2 text hi  there" types both spaces. The branch continues early because the
            // check for leftover words must not apply to it.
            ev.text = b == std::string_view::npos ? std::string{} : std::string(rest.substr(b));
            if (ev.text.empty()) return fail("text without any text");
            script.events_.push_back(std::move(ev));
            continue;
        }
        std::string_view action = nextWord(rest);
        if (verb == "key") {
            if (action == "down") ev.kind = ScriptEvent::Kind::KeyDown;
            else if (action == "up") ev.kind = ScriptEvent::Kind::KeyUp;
            else return fail("key needs down or up, got '" + std::string(action) + "'");
            std::string_view name = nextWord(rest);
            ev.key = vel::keyFromName(name);
            if (ev.key == vel::Key::None) return fail("unknown key '" + std::string(name) + "'");
        } else if (verb == "pointer") {
            if (action == "down") ev.kind = ScriptEvent::Kind::PointerDown;
            else if (action == "move") ev.kind = ScriptEvent::Kind::PointerMove;
            else if (action == "up") ev.kind = ScriptEvent::Kind::PointerUp;
            else return fail("pointer needs down, move or up, got '" + std::string(action) + "'");
            double x = 0, y = 0;
            std::string_view xs = nextWord(rest), ys = nextWord(rest);
            if (!toNumber(xs, x) || !toNumber(ys, y)) return fail("pointer needs two numbers x y");
            ev.position = {static_cast<float>(x), static_cast<float>(y)};
        } else {
            return fail("unknown event '" + std::string(verb) + "' (key, pointer or text)");
        }
        if (!nextWord(rest).empty()) return fail("unexpected words at the end");
        script.events_.push_back(std::move(ev));
    }
    // Stable, so events with equal times keep their order in the file: a key down and a key up
    // both at 1 still press before they release.
    std::stable_sort(script.events_.begin(), script.events_.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.time < b.time; });
    return script;
}

std::optional<InputScript> InputScript::load(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        error = "cannot read " + file.string() + ": " + ec.message();
        return std::nullopt;
    }
    // Tested before the read, so an oversized file is never loaded into memory.
    if (size > kMaxBytes) {
        error = file.string() + " is larger than " + std::to_string(kMaxBytes) + " bytes";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    auto s = parse(text, error);
    if (!s) error = file.string() + ": " + error;
    return s;
}

void InputScript::apply(double now, vel::Input& input, int screenWidth, int screenHeight) {
    // Scales from reference units to the current screen: at 1920x1080 both factors are 1.5, and
    // 640,360 becomes 960,540. Computed on each call, so a resized window is followed.
    float sx = static_cast<float>(screenWidth) / kReferenceWidth;
    float sy = static_cast<float>(screenHeight) / kReferenceHeight;
    // One call injects all events that are due, so a long frame catches up in order.
    while (next_ < events_.size() && events_[next_].time <= now) {
        const ScriptEvent& e = events_[next_++];
        vel::Vec2 p{e.position.x * sx, e.position.y * sy};
        switch (e.kind) {
            case ScriptEvent::Kind::KeyDown: input.setKey(e.key, true); break;
            case ScriptEvent::Kind::KeyUp: input.setKey(e.key, false); break;
            case ScriptEvent::Kind::PointerDown:
                // The position goes first, so the button does not go down at the pointer's
                // previous place.
                input.setPointerPosition(p);
                input.setPointerButton(0, true);
                break;
            case ScriptEvent::Kind::PointerMove: input.setPointerPosition(p); break;
            case ScriptEvent::Kind::PointerUp:
                input.setPointerPosition(p);
                input.setPointerButton(0, false);
                break;
            case ScriptEvent::Kind::Text: input.typeText(e.text); break;
        }
    }
}

} // namespace velmora
