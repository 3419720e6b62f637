// The menu's first-run identity: on the first start it opens the name panel with a generated
// name, refuses blank and black-listed names and stores the accepted one as the player's
// display name (Return in the name field confirms as the button does);
// it also stores the control choice and the dismissal of the one-time guide panel.
// The engine calls onStart when the menu scene starts; the menu's widgets call the rest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
class InputField;
class SceneObject;
}

namespace game {

class CheckTextName : public vel::Component {
public:
    // Lowest and one past the highest number of a generated first-run name ("PLAYER-1000").
    static constexpr int kGeneratedNameMin = 1000;
    static constexpr int kGeneratedNameEnd = 9999;
    // The warning's texts: no name at all, and a refused one.
    static constexpr std::string_view kNameNeeded = "A name is needed: please type one.";
    static constexpr std::string_view kNameNotAllowed = "That name is not allowed. Please choose another one.";

    vel::Ref<vel::InputField> txtName;      // the name entry of the first-run panel
    vel::Ref<vel::SceneObject> msg;         // warning shown when a name is refused
    vel::Ref<vel::Label> msgText;           // the warning's text: what is wrong with the name; optional
    vel::Ref<vel::SceneObject> panelStart;  // the first-run name panel
    vel::Ref<vel::SceneObject> panelGuid;   // the one-time guide panel
    std::vector<std::string> blackListNames;  // refused names, lower case; an upper-case entry never matches; default empty

    // Confirms the typed name: refused (warning shown, entry emptied) when blank or black-listed,
    // otherwise stored as typed and saved.
    void CheckName();
    // Stores the control choice, 0 = on-screen buttons, 1 = steering wheel; other values are ignored.
    void SetController(int _set);
    // Marks the guide panel as dismissed; saved with the store's next save.
    void SetPlayerGuid();

    // True for a name of nothing but white space and invisible blanks (the empty name too).
    static bool isBlankName(std::string_view name);

protected:
    void onStart() override;
};

} // namespace game
