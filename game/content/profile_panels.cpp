/*
 * Builds the menu's profile widgets and level-up showcase under the given canvas, and hands them
 * to two components that live on objects of their own. The components' fields point at the
 * widgets, and the buttons' handlers call back into the profile controller or just show and hide a
 * panel. All three modal panels are built complete and then hidden, so a click or a component has
 * to bring them up. The avatar table has to exist before either half is built.
 */
#include "game/content/profile_panels.h"

#include <string>

#include "game/content/menu_widgets.h"
#include "game/content/ui_theme.h"
#include "game/progression/avatar_badges.h"
#include "game/progression/player_level_up_showcase.h"
#include "game/progression/player_profile_controller.h"
#include "game/progression/users_avatars.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::UiFactory;
using vel::Vec2;

namespace {

using namespace menu_ui;

constexpr Color kTrack{0.26f, 0.30f, 0.40f, 1};
// The name field takes what the first-run panel takes.
constexpr int kNameCharacters = 24;

// A level-progress bar that only shows (0..100 holds every progress of a non-negative score).
vel::Slider& progressBar(SceneObject& parent, std::string_view name, Vec2 pos, Vec2 size) {
    vel::Slider& s = UiFactory::slider(parent, std::string(name), 0, 100, size);
    s.setWholeNumbers(true);
    // The slider serves as a gauge: input is off and the handle is hidden, since there is nothing
    // to drag. The track is the image on the slider object itself, while the handle is looked up
    // by name at any depth.
    s.interactable = false;
    if (auto* track = s.object().get<vel::Image>()) track->color = kTrack;
    if (SceneObject* handle = s.object().findDescendant("Handle")) handle->setActive(false);
    place(s.object(), pos);
    return s;
}

// Taps on a badge's pictures and texts reach the badge itself.
void passTapsThrough(SceneObject& o) {
    // Starts at the children, so the graphics of the object passed in stay pointer targets;
    // clearing those as well would leave the badge with nothing to tap. The recursion then reaches
    // nested parts such as the bar's fill.
    for (SceneObject* child : o.children()) {
        for (vel::Graphic* g : child->getAll<vel::Graphic>()) g->pointerTarget = false;
        passTapsThrough(*child);
    }
}

void showOnClick(vel::Button& b, SceneObject& target, bool on) {
    // The handler outlives this call, so it keeps a Ref and tests it on each click instead of
    // holding the bare reference.
    vel::Ref<SceneObject> t(&target);
    b.onClick.add([t, on] { if (t) t->setActive(on); });
}

// Makes the controller first, because the handlers need a Ref to it, then the badge, the profile
// panel and the refused-name panel, and last fills in the controller's fields. A widget the
// controller is to update needs its pointer set in that closing block.
void buildProfile(vel::World& world, SceneObject& canvas) {
    SceneObject& holder = world.create(std::string(profile::kController));
    PlayerProfileController& pc = holder.add<PlayerProfileController>();
    vel::Ref<PlayerProfileController> rpc(&pc);

    // The corner badge, top right: a button over the avatar, the name, the level and its bar.
    vel::Button& badge = UiFactory::button(canvas, std::string(profile::kCornerBadge), "", {330, 92});
    badge.object().get<vel::UiRect>()->anchorAt({1, 1});
    place(badge.object(), {-20, -20});
    if (auto* img = badge.object().get<vel::Image>()) {
        img->color = theme::kBadgePanel;
        img->cornerRadius = 14;
    }
    SceneObject& b = badge.object();
    vel::Image& cornerIcon = UiFactory::image(b, "imgCornerLevelIcon", {72, 72});
    cornerIcon.pointerTarget = false;
    // Places inside the badge count from its centre, which has 165 units on either side. The
    // 72-wide icon at -118 covers -154 to -82, and the 220-wide name at 38 covers -72 to 148, so
    // they do not touch.
    place(cornerIcon.object(), {-118, 0});
    vel::Label& cornerName = label(b, profile::kTxtCornerName, "", {38, 20}, {220, 32}, 24, Color::white(), vel::HAlign::Left);
    // A long name stays on one line and is cut at the rect's edge; wrapped, it would run down into
    // the level row.
    cornerName.wrap = false;
    cornerName.clipToRect = true;
    label(b, "LevelCaption", "Lv", {-56, -18}, {40, 26}, 18, theme::kMuted, vel::HAlign::Left);
    vel::Label& cornerLevel = label(b, profile::kTxtCornerLevel, "", {-22, -18}, {50, 26}, 20, theme::kTitle, vel::HAlign::Left);
    cornerLevel.fontStyle = vel::FontStyle::Bold;
    vel::Slider& cornerBar = progressBar(b, "sliderCornerLevel", {68, -18}, {130, 14});
    // Has to follow the last widget added to the badge, as it only reaches children that exist by
    // now. One added later could take the tap meant for the badge.
    passTapsThrough(b);

    // The profile panel.
    SceneObject* box = nullptr;
    SceneObject& panel = modal(canvas, profile::kPanel, {620, 470}, box);
    label(*box, "Caption", "<b>Profile</b>", {0, 195}, {560, 50}, 34, theme::kTitle);
    vel::Image& icon = UiFactory::image(*box, "imgLevelIcon", {140, 140});
    place(icon.object(), {-190, 80});
    vel::Label& tag = label(*box, profile::kTxtLevelTag, "", {-190, -10}, {200, 36}, 26, theme::kTitle);
    tag.fontStyle = vel::FontStyle::Bold;
    label(*box, "LevelCaption", "Level", {0, 130}, {120, 30}, 20, theme::kMuted, vel::HAlign::Left);
    vel::Label& lvl = label(*box, profile::kTxtLevel, "", {140, 130}, {120, 40}, 32, Color::white(), vel::HAlign::Left);
    lvl.fontStyle = vel::FontStyle::Bold;
    // Centred at 140 and 300 wide, the bar runs from -10 to 290, just inside the box's right edge
    // at 310.
    vel::Slider& bar = progressBar(*box, "sliderLevel", {140, 90}, {300, 18});
    label(*box, "XPCaption", "XP", {0, 40}, {120, 30}, 20, theme::kMuted, vel::HAlign::Left);
    vel::Label& xp = label(*box, profile::kTxtXP, "", {140, 40}, {200, 40}, 28, Color::white(), vel::HAlign::Left);
    label(*box, "NameCaption", "Name", {0, -50}, {560, 30}, 20, theme::kMuted);
    vel::InputField& name = UiFactory::inputField(*box, std::string(profile::kInputName), "Your name", {440, 52});
    name.characterLimit = kNameCharacters;
    place(name.object(), {0, -95});
    vel::Button& save = button(*box, profile::kBtnSave, "Save", {-110, -180}, {200, 56}, theme::kGo);
    vel::Button& close = button(*box, profile::kBtnClose, "Close", {110, -180}, {200, 56}, theme::kNeutral);
    close.padBack = true;  // B on a game controller
    // The handler only passes the click on and does not hide the panel; the name itself is read
    // through the controller's inputName field.
    save.onClick.add([rpc] { if (rpc) rpc->SavePlayerName(); });
    showOnClick(close, panel, false);
    panel.setActive(false);

    // Opening the panel shows the figures as they are now.
    vel::Ref<SceneObject> rpanel(&panel);
    badge.onClick.add([rpc, rpanel] {
        // Refreshing before showing matters because the labels are built with empty text and
        // otherwise keep whatever the last update left.
        if (rpc) rpc->UpdatePlayerProfile();
        if (rpanel) rpanel->setActive(true);
    });

    SceneObject* errBox = nullptr;
    SceneObject& error = modal(canvas, profile::kNameErrorPanel, {520, 220}, errBox);
    vel::Label& errText =
        label(*errBox, "Message", "That name is not allowed.\nPlease choose another one.", {0, 35}, {480, 90}, 24, theme::kWarning);
    vel::Button& ok = button(*errBox, profile::kBtnNameErrorOk, "OK", {0, -65}, {180, 52}, theme::kNeutral);
    ok.padBack = true;  // B on a game controller
    // Hides this panel alone, so a profile panel open behind it stays open for another try at the
    // name.
    showOnClick(ok, error, false);
    error.setActive(false);

    // The controller was added before any of these widgets existed, so its fields can only be set
    // now, within the same build.
    pc.txtCornerName = &cornerName;
    pc.txtCornerLevel = &cornerLevel;
    pc.sliderCornerLevel = &cornerBar;
    pc.imgCornerLevelIcon = &cornerIcon;
    pc.txtXP = &xp;
    pc.inputName = &name;
    pc.txtLevel = &lvl;
    pc.sliderLevel = &bar;
    pc.imgLevelIcon = &icon;
    pc.txtLevelTag = &tag;
    pc.nameErrorPanel = &error;
    pc.txtNameError = &errText;
    pc.objProfilePanel = &panel;
}

// Lays the old rank out on the left and the new one on the right, then gives the showcase
// component the icons, the tags and the panel. The texts start empty, and nothing here shows the
// panel; its button only hides it.
void buildShowcase(vel::World& world, SceneObject& canvas) {
    SceneObject* box = nullptr;
    SceneObject& panel = modal(canvas, profile::kShowcasePanel, {640, 400}, box);
    label(*box, "Caption", "<b>New Rank!</b>", {0, 150}, {560, 56}, 40, theme::kTitle);
    vel::Image& oldIcon = UiFactory::image(*box, "imgOldIcon", {120, 120});
    place(oldIcon.object(), {-160, 30});
    // At 60% opacity and 120 units against 150, the old icon steps back behind the new one.
    oldIcon.color = {1, 1, 1, 0.6f};
    vel::Label& oldTag = label(*box, profile::kTxtOldTag, "", {-160, -55}, {220, 36}, 24, theme::kMuted);
    // The first > closes the bold tag, so the two after it are what the player sees.
    label(*box, "Arrow", "<b>>></b>", {0, 30}, {80, 60}, 44, theme::kTitle);
    vel::Image& newIcon = UiFactory::image(*box, "imgNewIcon", {150, 150});
    place(newIcon.object(), {160, 30});
    vel::Label& newTag = label(*box, profile::kTxtNewTag, "", {160, -65}, {240, 40}, 30, theme::kTitle);
    newTag.fontStyle = vel::FontStyle::Bold;
    vel::Button& great = button(*box, profile::kBtnCloseShowcase, "Great!", {0, -150}, {220, 56}, theme::kGo);
    great.padBack = true;  // B on a game controller
    showOnClick(great, panel, false);
    panel.setActive(false);

    // On a root object of its own: the first one is kept across scene loads.
    PlayerLevelUpShowcase& s = world.create(std::string(profile::kShowcase)).add<PlayerLevelUpShowcase>();
    s.imgOldIcon = &oldIcon;
    s.imgNewIcon = &newIcon;
    s.txtOldTag = &oldTag;
    s.txtNewTag = &newTag;
    s.showcaseLevelPanel = &panel;
}

} // namespace

// Another builder may have made the avatar table already, as buildRace does with the same test, so
// one is added only when the world has none.
void buildProfilePanels(vel::World& world, SceneObject& canvas) {
    // Both look avatars up in the scene's table.
    if (!world.findFirst<UsersAvatars>(true)) buildAvatarTable(world);
    buildProfile(world, canvas);
    buildShowcase(world, canvas);
}

} // namespace game
