/*
 * Builds the ads objects of a scene and, for the menu, two corner panels with the components that
 * drive them. buildMenuServices makes the ads manager first, since the reward panel is handed its
 * address, then a layer over the canvas, then the panels. The reward and update components sit on
 * root objects and are given pointers to their widgets, while clicks reach their targets through
 * refs tested at the time of the click. The map buttons must already be under the canvas, because
 * their handlers are added here.
 */
#include "game/content/services_panels.h"

#include <string>

#include "game/content/menu_scene.h"
#include "game/content/ui_theme.h"
#include "game/entry/game_config.h"
#include "game/entry/player_prefs.h"
#include "game/services/ads_ui.h"
#include "game/services/app_update_checker.h"
#include "game/services/reward_ad_ui_text.h"
#include "game/services/standard_ads_manager.h"
#include "platform/core/world.h"
#include "platform/render/animator.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::UiFactory;
using vel::Vec2;

namespace {

constexpr Color kReward{0.95f, 0.62f, 0.12f, 1};

vel::Label& text(SceneObject& parent, std::string name, std::string value, Vec2 pos, Vec2 size, float fontSize,
                 Color color, vel::HAlign align = vel::HAlign::Center) {
    vel::Label& l = UiFactory::label(parent, std::move(name), std::move(value), size, fontSize);
    l.object().get<vel::UiRect>()->position = pos;
    l.color = color;
    l.hAlign = align;
    l.vAlign = vel::VAlign::Middle;
    return l;
}

// Bottom-left: a watch button for XP, then the granted amount and the new balance.
void buildRewardPanel(vel::World& world, SceneObject& parent, StandardAdsManager& ads) {
    vel::Image& panel = UiFactory::panel(parent, std::string(services::kPanelReward), theme::kMenuPanel, {380, 150}, theme::kPanelRadius);
    vel::UiRect& r = *panel.object().get<vel::UiRect>();
    r.anchorAt({0, 0});
    r.position = {24, 24};
    SceneObject& box = panel.object();
    text(box, "Caption", "<b>Free XP</b>", {0, 48}, {340, 36}, 26, theme::kTitle);
    text(box, "Hint", "Watch a short ad to earn XP", {0, 16}, {340, 26}, 18, theme::kMuted);
    vel::Button& watch = UiFactory::button(box, std::string(services::kBtnShowAd), "Watch Ad", {200, 52});
    watch.object().get<vel::UiRect>()->position = {-70, -36};
    if (auto* img = watch.object().get<vel::Image>()) {
        img->color = kReward;
        img->cornerRadius = 10;
    }
    if (SceneObject* caption = watch.object().findChild("Text"))
        if (auto* l = caption->get<vel::Label>()) l->fontStyle = vel::FontStyle::Bold;
    // This label has the watch button's position and size, so the two would overlap if both were
    // active at once.
    vel::Label& reward = text(box, std::string(services::kTxtReward), "", {-70, -36}, {200, 52}, 34, theme::kTitle);
    reward.fontStyle = vel::FontStyle::Bold;
    vel::Animator& pop = reward.object().add<vel::Animator>();
    text(box, "XPCaption", "XP", {78, -36}, {50, 30}, 18, theme::kMuted, vel::HAlign::Right);
    // The balance is read once, with 0 when nothing is stored; later changes have to come through
    // ui.txtXPs. Offsets run from the panel's middle: the half width is 190, and 150 plus half of
    // 80 ends exactly there, so a wider label would stick out.
    vel::Label& xps = text(box, std::string(services::kTxtXPs), std::to_string(world.prefs().getInt(keys::XP, 0)),
                           {150, -36}, {80, 40}, 24, vel::Color::white(), vel::HAlign::Left);

    // On a root object of its own: the component starts although its panel starts hidden.
    SceneObject& holder = world.create("RewardAd");
    RewardAdUIText& ui = holder.add<RewardAdUIText>();
    ui.adsManager = &ads;
    ui.btnShowAd = &watch.object();
    ui.txtRewardAnim = &pop;
    ui.txtReward = &reward;
    ui.panelReward = &box;
    ui.txtXPs = &xps;
    vel::Ref<RewardAdUIText> rui(&ui);
    watch.onClick.add([rui] { if (rui) rui->ShowAd(); });
    // The amount is switched off separately from the panel, so activating the panel alone brings
    // up the button and the balance but not the amount.
    reward.object().setActive(false);
    box.setActive(false);
}

// Bottom-right, above the version: the update status line.
void buildUpdatePanel(vel::World& world, SceneObject& parent) {
    vel::UiRect& panel = UiFactory::rect(parent, std::string(services::kUpdatePanel), {560, 40});
    panel.anchorAt({1, 0});
    panel.position = {-20, 52};
    // The text starts empty and the panel is left active here, so nothing is readable until a
    // status is written into this label.
    vel::Label& info = text(panel.object(), std::string(services::kTxtUpdateInfo), "", {0, 0}, {560, 40}, 20,
                            vel::Color::white(), vel::HAlign::Right);
    const GameConfig& config = gameConfig(world);
    SceneObject& holder = world.create("AppUpdateChecker");
    AppUpdateChecker& checker = holder.add<AppUpdateChecker>();
    checker.objUpdatePanel = &panel.object();
    checker.txtUpdateInfo = &info;
    checker.storeListingUrl = config.storeListingUrl;
    checker.connectTimeout = config.updateConnectTimeout;
    checker.timeout = config.updateTimeout;
}

} // namespace

// Both components share one object: buildMenuServices finds the AdsUI through the manager's
// object, and moving it elsewhere would leave that ref empty and the map buttons without an
// interstitial.
StandardAdsManager& buildSceneAds(vel::World& world) {
    SceneObject& o = world.create(std::string(services::kAdsManager));
    StandardAdsManager& ads = o.add<StandardAdsManager>(gameConfig(world).adUnitIds);
    o.add<AdsUI>();
    return ads;
}

void buildMenuServices(vel::World& world, SceneObject& canvas) {
    StandardAdsManager& ads = buildSceneAds(world);
    // Made without a size and then stretched over the canvas, so that the panels' anchors {0, 0}
    // and {1, 0} land in the canvas's bottom corners.
    vel::UiRect& layer = UiFactory::rect(canvas, std::string(services::kPanels), {0, 0});
    layer.stretch();
    buildRewardPanel(world, layer.object(), ads);
    buildUpdatePanel(world, layer.object());

    // On the way into a map, the interstitial preloaded by the menu's AdsUI; not before the
    // player has driven once (a brand-new player met it at the very first map entry): driving
    // is what earns XP and level score.
    vel::Ref<AdsUI> adsUi(ads.object().get<AdsUI>());
    vel::World* w = &world;
    // A map whose button is not found is skipped silently, so a renamed button or a call made
    // before the buttons exist loses the interstitial without any error.
    for (const MapEntry& map : mapCatalogue(world).maps())
        if (SceneObject* b = canvas.findDescendant(map.button))
            if (auto* button = b->get<vel::Button>())
                button->onClick.add([adsUi, w] {
                    // The preferences are read at each click, so progress made since the menu was
                    // built counts. With XP 0 and level 0 nothing is shown; 1 XP is enough. The
                    // world is held by a plain pointer without a test and must outlive these
                    // handlers.
                    const vel::Prefs& p = w->prefs();
                    const bool hasDriven = p.getInt(keys::XP, 0) > 0 || p.getInt(keys::PlayerLevel, 0) > 0;
                    if (adsUi && hasDriven) adsUi->ShowInterstitial();
                });
}

} // namespace game
