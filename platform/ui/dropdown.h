// A drop-down list: shows the chosen option in its caption; a click opens a list of the options
// on top of the canvas and a click on one chooses it. Pointer events come from the UI system.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ref.h"
#include "platform/ui/listeners.h"
#include "platform/ui/selectable.h"

namespace vel {

class Label;
class SceneObject;

class Dropdown : public Selectable {
public:
    static constexpr float kOptionHeight = 36;  // reference units per row of the open list

    Ref<Label> captionLabel;        // shows the chosen option's text; optional
    Listeners<int> onValueChanged;  // after the chosen index changed

    const std::vector<std::string>& options() const { return options_; }
    // Replacing the options keeps the index when it is still valid, else 0 (-1 when empty).
    void setOptions(std::vector<std::string> options);
    void addOption(std::string option);
    void clearOptions();

    // Chosen index, -1 when there are no options.
    int value() const { return value_; }
    // Clamped to the options; listeners run on change.
    void setValue(int index);
    void setValueWithoutNotify(int index);
    const std::string& selectedText() const;

    bool isOpen() const;
    void show();
    void hide();

protected:
    void onStart() override;
    void onPointerClick(const PointerEvent&) override;
    void onDisable() override;
    void onDestroy() override;

private:
    void apply(int index, bool notify);
    void refreshCaption();

    std::vector<std::string> options_;
    int value_ = -1;
    Ref<SceneObject> list_;
};

} // namespace vel
