#include "game/content/profile_panels.h"

#include <string>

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

constexpr Color kOverlay{0, 0, 0, 0.72f};
constexpr Color kPanel{0.12f, 0.15f, 0.23f, 0.98f};
constexpr Color kBadge{0.10f, 0.13f, 0.21f, 0.92f};
constexpr Color kGold{1.0f, 0.80f, 0.20f, 1};
constexpr Color kMuted{0.70f, 0.74f, 0.82f, 1};
constexpr Color kConfirm{0.16f, 0.62f, 0.36f, 1};
constexpr Color kNeutral{0.36f, 0.40f, 0.50f, 1};
constexpr Color kWarning{1.0f, 0.35f, 0.30f, 1};
constexpr Color kTrack{0.26f, 0.30f, 0.40f, 1};
// The name field takes what the first-run panel takes.
constexpr int kNameCharacters = 24;

void place(SceneObject& o, Vec2 pos) { o.get<vel::UiRect>()->position = pos; }

vel::Label& text(SceneObject& parent, std::string_view name, std::string value, Vec2 pos, Vec2 size, float fontSize,
                 Color color = Color::white(), vel::HAlign align = vel::HAlign::Center) {
    vel::Label& l = UiFactory::label(parent, std::string(name), std::move(value), size, fontSize);
    place(l.object(), pos);
    l.color = color;
    l.hAlign = align;
    l.vAlign = vel::VAlign::Middle;
    return l;
}

vel::Button& button(SceneObject& parent, std::string_view name, std::string caption, Vec2 pos, Vec2 size, Color color) {
    vel::Button& b = UiFactory::button(parent, std::string(name), std::move(caption), size);
    place(b.object(), pos);
    if (auto* img = b.object().get<vel::Image>()) {
        img->color = color;
        img->cornerRadius = 10;
    }
    if (SceneObject* t = b.object().findChild("Text"))
        if (auto* l = t->get<vel::Label>()) l->fontStyle = vel::FontStyle::Bold;
    return b;
}

// A level-progress bar that only shows (0..100 holds every progress of a non-negative score).
vel::Slider& progressBar(SceneObject& parent, std::string_view name, Vec2 pos, Vec2 size) {
    vel::Slider& s = UiFactory::slider(parent, std::string(name), 0, 100, size);
    s.setWholeNumbers(true);
    s.interactable = false;
    if (auto* track = s.object().get<vel::Image>()) track->color = kTrack;
    if (SceneObject* handle = s.object().findDescendant("Handle")) handle->setActive(false);
    place(s.object(), pos);
    return s;
}

// A full-screen dimming layer with a centred box; the layer is what shows and hides.
SceneObject& modal(SceneObject& canvas, std::string_view name, Vec2 size, SceneObject*& box) {
    vel::Image& layer = UiFactory::panel(canvas, std::string(name), kOverlay, {0, 0}, 0);
    layer.object().get<vel::UiRect>()->stretch();
    box = &UiFactory::panel(layer.object(), "Box", kPanel, size, 16).object();
    return layer.object();
}

// Taps on a badge's pictures and texts reach the badge itself.
void passTapsThrough(SceneObject& o) {
    for (SceneObject* child : o.children()) {
        for (vel::Graphic* g : child->getAll<vel::Graphic>()) g->pointerTarget = false;
        passTapsThrough(*child);
    }
}

void showOnClick(vel::Button& b, SceneObject& target, bool on) {
    vel::Ref<SceneObject> t(&target);
    b.onClick.add([t, on] { if (t) t->setActive(on); });
}

void buildProfile(vel::World& world, SceneObject& canvas) {
    SceneObject& holder = world.create(std::string(profile::kController));
    PlayerProfileController& pc = holder.add<PlayerProfileController>();
    vel::Ref<PlayerProfileController> rpc(&pc);

    // The corner badge, top right: a button over the avatar, the name, the level and its bar.
    vel::Button& badge = UiFactory::button(canvas, std::string(profile::kCornerBadge), "", {330, 92});
    badge.object().get<vel::UiRect>()->anchorAt({1, 1});
    place(badge.object(), {-20, -20});
    if (auto* img = badge.object().get<vel::Image>()) {
        img->color = kBadge;
        img->cornerRadius = 14;
    }
    SceneObject& b = badge.object();
    vel::Image& cornerIcon = UiFactory::image(b, "imgCornerLevelIcon", {72, 72});
    cornerIcon.pointerTarget = false;
    place(cornerIcon.object(), {-118, 0});
    vel::Label& cornerName = text(b, profile::kTxtCornerName, "", {38, 20}, {220, 32}, 24, Color::white(), vel::HAlign::Left);
    cornerName.wrap = false;
    cornerName.clipToRect = true;
    text(b, "LevelCaption", "Lv", {-56, -18}, {40, 26}, 18, kMuted, vel::HAlign::Left);
    vel::Label& cornerLevel = text(b, profile::kTxtCornerLevel, "", {-22, -18}, {50, 26}, 20, kGold, vel::HAlign::Left);
    cornerLevel.fontStyle = vel::FontStyle::Bold;
    vel::Slider& cornerBar = progressBar(b, "sliderCornerLevel", {68, -18}, {130, 14});
    passTapsThrough(b);

    // The profile panel.
    SceneObject* box = nullptr;
    SceneObject& panel = modal(canvas, profile::kPanel, {620, 470}, box);
    text(*box, "Caption", "<b>Profile</b>", {0, 195}, {560, 50}, 34, kGold);
    vel::Image& icon = UiFactory::image(*box, "imgLevelIcon", {140, 140});
    place(icon.object(), {-190, 80});
    vel::Label& tag = text(*box, profile::kTxtLevelTag, "", {-190, -10}, {200, 36}, 26, kGold);
    tag.fontStyle = vel::FontStyle::Bold;
    text(*box, "LevelCaption", "Level", {0, 130}, {120, 30}, 20, kMuted, vel::HAlign::Left);
    vel::Label& lvl = text(*box, profile::kTxtLevel, "", {140, 130}, {120, 40}, 32, Color::white(), vel::HAlign::Left);
    lvl.fontStyle = vel::FontStyle::Bold;
    vel::Slider& bar = progressBar(*box, "sliderLevel", {140, 90}, {300, 18});
    text(*box, "XPCaption", "XP", {0, 40}, {120, 30}, 20, kMuted, vel::HAlign::Left);
    vel::Label& xp = text(*box, profile::kTxtXP, "", {140, 40}, {200, 40}, 28, Color::white(), vel::HAlign::Left);
    text(*box, "NameCaption", "Name", {0, -50}, {560, 30}, 20, kMuted);
    vel::InputField& name = UiFactory::inputField(*box, std::string(profile::kInputName), "Your name", {440, 52});
    name.characterLimit = kNameCharacters;
    place(name.object(), {0, -95});
    vel::Button& save = button(*box, profile::kBtnSave, "Save", {-110, -180}, {200, 56}, kConfirm);
    vel::Button& close = button(*box, profile::kBtnClose, "Close", {110, -180}, {200, 56}, kNeutral);
    save.onClick.add([rpc] { if (rpc) rpc->SavePlayerName(); });
    showOnClick(close, panel, false);
    panel.setActive(false);

    // Opening the panel shows the figures as they are now.
    vel::Ref<SceneObject> rpanel(&panel);
    badge.onClick.add([rpc, rpanel] {
        if (rpc) rpc->UpdatePlayerProfile();
        if (rpanel) rpanel->setActive(true);
    });

    SceneObject* errBox = nullptr;
    SceneObject& error = modal(canvas, profile::kNameErrorPanel, {520, 220}, errBox);
    text(*errBox, "Message", "That name is not allowed.\nPlease choose another one.", {0, 35}, {480, 90}, 24, kWarning);
    vel::Button& ok = button(*errBox, profile::kBtnNameErrorOk, "OK", {0, -65}, {180, 52}, kNeutral);
    showOnClick(ok, error, false);
    error.setActive(false);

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
    pc.objProfilePanel = &panel;
}

void buildShowcase(vel::World& world, SceneObject& canvas) {
    SceneObject* box = nullptr;
    SceneObject& panel = modal(canvas, profile::kShowcasePanel, {640, 400}, box);
    text(*box, "Caption", "<b>New Rank!</b>", {0, 150}, {560, 56}, 40, kGold);
    vel::Image& oldIcon = UiFactory::image(*box, "imgOldIcon", {120, 120});
    place(oldIcon.object(), {-160, 30});
    oldIcon.color = {1, 1, 1, 0.6f};
    vel::Label& oldTag = text(*box, profile::kTxtOldTag, "", {-160, -55}, {220, 36}, 24, kMuted);
    text(*box, "Arrow", "<b>>></b>", {0, 30}, {80, 60}, 44, kGold);
    vel::Image& newIcon = UiFactory::image(*box, "imgNewIcon", {150, 150});
    place(newIcon.object(), {160, 30});
    vel::Label& newTag = text(*box, profile::kTxtNewTag, "", {160, -65}, {240, 40}, 30, kGold);
    newTag.fontStyle = vel::FontStyle::Bold;
    vel::Button& great = button(*box, profile::kBtnCloseShowcase, "Great!", {0, -150}, {220, 56}, kConfirm);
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

void buildProfilePanels(vel::World& world, SceneObject& canvas) {
    // Both look avatars up in the scene's table.
    if (!world.findFirst<UsersAvatars>(true)) buildAvatarTable(world);
    buildProfile(world, canvas);
    buildShowcase(world, canvas);
}

} // namespace game
