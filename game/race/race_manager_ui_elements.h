// The race widgets the coordinator writes to, all supplied by the map scene.
#pragma once

#include "platform/core/ref.h"

namespace vel {
class Button;
class Image;
class Label;
class SceneObject;
} // namespace vel

namespace game {

struct _RaceManagerUIElements {
    vel::Ref<vel::Label> txtReport;            // the race report line (rich text); its alpha is the opacity
    vel::Ref<vel::Label> txtBigTimeStart;      // the big countdown number; its object is shown and hidden
    vel::Ref<vel::SceneObject> objPaneljoin;   // invitation panel with the join button
    vel::Ref<vel::SceneObject> objPanelStartRace;     // the zone's start panel; the coordinator leaves it alone
    vel::Ref<vel::SceneObject> objPanelStartTheRace;  // host panel with the start button
    vel::Ref<vel::SceneObject> objPanelWinners;       // winners panel
    vel::Ref<vel::Button> btnLeaveTheRace;     // a joiner leaves before the start
    vel::Ref<vel::Button> btnCancelRace;       // the host cancels
    vel::Ref<vel::Image> winner1Avatar;
    vel::Ref<vel::Label> winner1Name;
    vel::Ref<vel::Label> winner1Tag;           // "<title> | <level>"
    vel::Ref<vel::Image> winner2Avatar;
    vel::Ref<vel::Label> winner2Name;
    vel::Ref<vel::Label> winner2Tag;
    vel::Ref<vel::Image> winner3Avatar;
    vel::Ref<vel::Label> winner3Name;
    vel::Ref<vel::Label> winner3Tag;
};

} // namespace game
