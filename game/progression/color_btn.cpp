/*
 * Gates a garage paint swatch by player level: onStart sets the lock display, and ChangeColor
 * passes the swatch image to the selector.
 */
#include "game/progression/color_btn.h"

#include <string>

#include "game/progression/levels.h"
#include "game/progression/player_selector.h"
#include "platform/core/world.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace game {

// Reads the stored level on each call, so a click is judged by the level at that moment, not at
// start.
bool ColorBTN::unlocked() const { return storedLevel(world()) >= requredLVL; }

void ColorBTN::onStart() {
    if (unlocked()) {
        if (lockicon) lockicon->setActive(false);
        return;
    }
    if (lockicon) lockicon->setActive(true);
    if (lvlRequire) lvlRequire->text = std::to_string(requredLVL);
}

void ColorBTN::ChangeColor(PlayerSelector* selector) {
    if (!unlocked()) return;
    const vel::Image* swatch = object().get<vel::Image>();
    if (!selector || !swatch) {
        world().log().warn("ColorBTN " + object().name() + ": no selector or no swatch image; paint not applied");
        return;
    }
    selector->SetActiveCarsColor(*swatch);
}

} // namespace game
