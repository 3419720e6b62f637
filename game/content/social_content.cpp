#include "game/content/menu_widgets.h"
#include "game/content/social_content.h"

#include <memory>
#include <string>

#include "game/content/map_common.h"
#include "game/content/ui_theme.h"
#include "game/social/name_3d_text_cam.h"
#include "game/social/network_chat_system.h"
#include "game/social/player_mini_map_icon.h"
#include "game/social/player_name_on_players_list.h"
#include "game/social/send_message_btn.h"
#include "game/social/transform_follower.h"
#include "platform/core/shared_resources.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/text_label_3d.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace game {

using vel::Color;
using vel::Quat;
using vel::SceneObject;
using vel::Vec2;
using vel::Vec3;
using vel::World;
using menu_ui::place;
using menu_ui::placedButton;
using menu_ui::topLeftLabel;

namespace {

constexpr Color kFrame{0.9f, 0.92f, 0.95f, 0.9f};
constexpr Color kIcon{1.0f, 0.25f, 0.2f, 1};
constexpr int kLayer = PlayerMiniMapIcon::kMiniMapLayer;
constexpr float kRigEyeHeight = 150.0f;  // m above the followed car
constexpr float kRimInset = 9.0f;        // m inside the view's edge, so a rim icon shows whole
constexpr float kRimHeight = 400.0f;     // m: the cast's height lies inside it for any car on the map
constexpr float kIconLength = 14.0f;     // m
constexpr float kRowHeight = 20.0f;      // layout units, the default step between rows

// Top right, under the car HUD's buttons, in reference units of the 1280 x 720 canvas.
constexpr float kMapLeft = 1046, kMapTop = 100, kMapSide = 214;

// A flat arrow in the ground plane pointing to -Z: the icon's heading is the car's minus 180.
std::shared_ptr<vel::Mesh> arrowMesh() {
    auto m = std::make_shared<vel::Mesh>();
    m->name = "MiniMapArrow";
    const float l = kIconLength * 0.5f, w = kIconLength * 0.4f;
    m->positions = {{0, 0, -l}, {w, 0, l}, {0, 0, l * 0.4f}, {-w, 0, l}};
    m->normals.assign(4, Vec3::up());
    // Both windings: the mini-map looks down on it, nothing else draws it.
    m->indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    m->recalculateBounds();
    return m;
}

SceneObject& buildRow(World& w) {
    SceneObject& row = w.create(std::string(social::kRowTemplate));
    vel::UiRect& r = row.add<vel::UiRect>();
    r.anchorAt({0.5f, 1});
    r.size = {560, kRowHeight};
    PlayerNameOnPlayersList& entry = row.add<PlayerNameOnPlayersList>();
    vel::Image& avatar = vel::UiFactory::image(row, "imgAvatar", {18, 18});
    avatar.preserveAspect = true;
    place(avatar.object(), {0, 1}, {4, -1});
    entry.imgAvatar = &avatar;
    entry.txtName = &topLeftLabel(row, "txtName", "", {30, 0}, {250, kRowHeight}, 16);
    entry.txtName->fontStyle = vel::FontStyle::Bold;
    entry.txtName->wrap = false;
    entry.txtName->clipToRect = true;
    entry.txtLevelName = &topLeftLabel(row, "txtLevelName", "", {290, 0}, {200, kRowHeight}, 16);
    entry.txtLevelName->wrap = false;
    entry.txtLevelName->color = {1.0f, 0.82f, 0.2f, 1};
    entry.txtLevel = &topLeftLabel(row, "txtLevel", "", {500, 0}, {56, kRowHeight}, 16);
    entry.txtLevel->hAlign = vel::HAlign::Right;
    return row;
}

void buildMiniMap(World& w, SceneObject& hud, float halfView) {
    const SceneObject* spawn = w.find(map::kSpawnPoint);
    SceneObject& rig = w.create(std::string(social::kMiniMapRig));
    if (spawn) rig.setPosition(spawn->position());
    rig.add<TransformFollower>();

    const vel::ViewRect view{kMapLeft / 1280.0f, (720.0f - kMapTop - kMapSide) / 720.0f, kMapSide / 1280.0f,
                             kMapSide / 720.0f};
    // The ground from above, then the icons over it whatever their height.
    auto eye = [&](const char* name, float depth) -> vel::Camera& {
        SceneObject& o = w.create(name, &rig);
        o.setLocalPosition({0, kRigEyeHeight, 0});
        o.setLocalRotation(Quat::euler(90, 0, 0));  // looking down, the car's heading up
        vel::Camera& c = o.add<vel::Camera>();
        c.orthographic = true;
        c.orthographicSize = halfView;
        c.viewport = view;
        c.depth = depth;
        c.farClip = kRigEyeHeight + kRimHeight;
        c.renderShadows = false;
        return c;
    };
    vel::Camera& ground = eye("MiniMapView", 1);
    ground.clearMode = vel::ClearMode::Color;
    ground.clearColor = {0.12f, 0.14f, 0.16f, 1};
    ground.cullingMask &= ~(1u << kLayer);
    vel::Camera& icons = eye("MiniMapIconView", 2);
    icons.clearMode = vel::ClearMode::DepthOnly;
    icons.cullingMask = 1u << kLayer;

    // A solid box around the view across the cast's height: a cast from inside meets nothing,
    // one from a car outside meets its outer side on the line toward the local car.
    SceneObject& rim = w.create(std::string(social::kMiniMapRim), &rig);
    rim.setTag(PlayerMiniMapIcon::kRimTag);
    rim.setLayer(kLayer);
    rim.setLocalPosition({0, PlayerMiniMapIcon::kCastHeight, 0});
    const float side = 2.0f * (halfView - kRimInset);
    rim.add<vel::BoxCollider>().setSize({side, kRimHeight, side});

    // A thin frame round the corner view.
    const float t = 3;
    const struct {
        const char* name;
        Vec2 at, size;
    } bars[] = {{"MiniMapFrameTop", {kMapLeft - t, -kMapTop + t}, {kMapSide + 2 * t, t}},
                {"MiniMapFrameBottom", {kMapLeft - t, -kMapTop - kMapSide}, {kMapSide + 2 * t, t}},
                {"MiniMapFrameLeft", {kMapLeft - t, -kMapTop}, {t, kMapSide}},
                {"MiniMapFrameRight", {kMapLeft + kMapSide, -kMapTop}, {t, kMapSide}}};
    for (const auto& b : bars) {
        vel::Image& bar = vel::UiFactory::panel(hud, b.name, kFrame, b.size, 0);
        bar.pointerTarget = false;
        place(bar.object(), {0, 1}, b.at);
    }
}

} // namespace

void addCarSocialParts(World& w, SceneObject& car, float roofHeight) {
    SceneObject& tag = w.create(std::string(social::kNameTag), &car);
    tag.setLocalPosition({0, roofHeight + 0.8f, 0});
    vel::TextLabel3D& text = tag.add<vel::TextLabel3D>();
    text.height = 0.45f;
    text.color = {1.0f, 0.92f, 0.3f, 1};
    text.maxDistance = 150.0f;  // fading out from 75 m
    tag.add<Name3DTextCam>();

    SceneObject& icon = w.create(std::string(social::kMiniMapIcon), &car);
    icon.setLayer(kLayer);
    PlayerMiniMapIcon& mapIcon = icon.add<PlayerMiniMapIcon>();
    mapIcon.ThisPlayer = &car;
    SceneObject& marker = w.create("Marker", &icon);
    marker.setLayer(kLayer);
    auto paint = vel::Material::make(kIcon, "mini-map icon");
    paint->shading = vel::Shading::Unlit;
    vel::MeshRenderer& r = marker.add<vel::MeshRenderer>(vel::sharedResource<vel::Mesh>("mini-map arrow", arrowMesh), paint);
    r.castShadows = false;
    r.receiveShadows = false;
    mapIcon.marker = &marker;
}

void buildSocial(World& w, float miniMapHalfView) {
    if (!w.hasTemplate(social::kRowTemplate)) w.registerTemplate(std::string(social::kRowTemplate), buildRow);

    // The mini-map's layer meets nothing and only the mini-map draws it.
    vel::PhysicsWorld& physics = w.system<vel::PhysicsWorld>();
    for (int layer = 0; layer < 32; ++layer) physics.setLayerCollision(kLayer, layer, false);
    if (SceneObject* eye = w.findWithTag(vel::Camera::kMainCameraTag))
        if (vel::Camera* cam = eye->get<vel::Camera>()) cam->cullingMask &= ~(1u << kLayer);

    vel::Canvas& canvas = vel::UiFactory::canvas(w, "SocialHud");
    canvas.sortOrder = 3;  // its panels over the car HUD and the race widgets
    SceneObject& root = canvas.object();
    buildMiniMap(w, root, miniMapHalfView);

    // Online only: the chat and the player list show with the game scene's online group.
    SceneObject& online = w.create("SocialOnline", &root);
    online.add<vel::UiRect>().stretch();
    if (SceneObject* group = w.find(map::kOnlineObjs)) online.setParent(group, false);

    SceneObject& chatObject = w.create(std::string(social::kChat));
    chatObject.add<vel::NetworkView>().setViewId(NetworkChatSystem::kViewId);
    NetworkChatSystem& chat = chatObject.add<NetworkChatSystem>();
    vel::Ref<NetworkChatSystem> self = &chat;

    // The log: left, between the joined messages and the steering buttons and dial; the newest
    // line at the bottom.
    vel::Label& log = topLeftLabel(online, std::string(social::kTxtMSGs), "", {18, -282}, {500, 168}, 18);
    log.vAlign = vel::VAlign::Bottom;
    log.clipToRect = true;
    log.color.a = 0.0f;
    chat.txtMSGs = &log;

    // Beside the HUD's info box, left of where the banner advertisement comes.
    vel::Button& openChat = placedButton(online, social::kBtnChat, "CHAT", {0, 1}, {280, -16}, {118, 42});
    vel::Button& openPlayers = placedButton(online, social::kBtnPlayers, "PLAYERS", {0, 1}, {280, -64}, {118, 42});

    // The chat panel: the line and its send button, the quick messages under them. It and the
    // player list open from the online group's buttons only.
    vel::Image& chatPanel = vel::UiFactory::panel(root, std::string(social::kChatPanel), theme::kMapPanel, {660, 150}, theme::kPanelRadius);
    place(chatPanel.object(), {0.5f, 1}, {0, -96});
    SceneObject& cp = chatPanel.object();
    vel::Ref<SceneObject> chatPanelRef = &cp;
    vel::InputField& input = vel::UiFactory::inputField(cp, std::string(social::kInputMSG), "Say something...", {480, 48});
    place(input.object(), {0, 1}, {16, -16});
    chat.inputField_MSG = &input;
    // A line sent, the panel closes: left open it covers the race's invitation and news under it.
    vel::Ref<vel::InputField> inputRef = &input;
    auto sendAndClose = [self, chatPanelRef, inputRef] {
        const bool typed = inputRef && !inputRef->text().empty();
        if (self) self->SendMSGFromInput();
        if (typed && chatPanelRef) chatPanelRef->setActive(false);
    };
    input.onSubmit.add([sendAndClose](const std::string&) { sendAndClose(); });
    vel::Button& send = placedButton(cp, social::kBtnSend, "Send", {0, 1}, {508, -16}, {136, 48});
    send.onClick.add(sendAndClose);
    const float quickWidth = 120, gap = 7;
    for (size_t i = 0; i < social::kQuickMessages.size(); ++i) {
        vel::Button& quick = placedButton(cp, std::string(social::kQuickMessage) + std::to_string(i),
                                    std::string(social::kQuickMessages[i]), {0, 1},
                                    {16 + static_cast<float>(i) * (quickWidth + gap), -82}, {quickWidth, 48});
        SendMessageBTN& msg = quick.object().add<SendMessageBTN>();
        msg.chatSystem = self;
        vel::Ref<SendMessageBTN> q = &msg;
        quick.onClick.add([q, chatPanelRef] {
            if (q) q->SendMessage();
            if (chatPanelRef) chatPanelRef->setActive(false);
        });
    }
    cp.setActive(false);
    openChat.onClick.add([chatPanelRef] {
        if (chatPanelRef) chatPanelRef->setActive(!chatPanelRef->activeSelf());
    });

    // The player list: a caption, the column heads, the rows from 55 units down, a close button.
    vel::Image& users = vel::UiFactory::panel(root, std::string(social::kUsersPanel), theme::kMapPanel, {600, 520}, theme::kBoxRadius);
    place(users.object(), {0.5f, 0.5f}, {0, 0});
    SceneObject& up = users.object();
    vel::Label& title = topLeftLabel(up, "Caption", "Players", {20, -8}, {300, 34}, 26);
    title.fontStyle = vel::FontStyle::Bold;
    topLeftLabel(up, "HeadName", "Name", {50, -34}, {200, 20}, 15).color = theme::kMuted;
    topLeftLabel(up, "HeadTitle", "Title", {310, -34}, {200, 20}, 15).color = theme::kMuted;
    vel::Label& headLevel = topLeftLabel(up, "HeadLevel", "Level", {500, -34}, {76, 20}, 15);
    headLevel.color = theme::kMuted;
    headLevel.hAlign = vel::HAlign::Right;
    SceneObject& listParent = w.create(std::string(social::kPlayerListParent), &up);
    listParent.add<vel::UiRect>().stretch();
    vel::Button& hide = placedButton(up, social::kBtnHideUsers, "Close", {0.5f, 0}, {0, 14}, {160, 44});
    hide.padBack = true;  // B on a game controller
    hide.object().get<vel::UiRect>()->pivot = {0.5f, 0};
    hide.onClick.add([self] {
        if (self) self->HideUsersPanel();
    });
    up.setActive(false);
    openPlayers.onClick.add([self] {
        if (!self) return;
        const SceneObject* panel = self->objUsersPanel.get();
        if (panel && panel->activeSelf())
            self->HideUsersPanel();
        else
            self->ShowUsersNames();
    });
    chat.objUsersPanel = &up;
    chat.playerListParent = &listParent;
    chat.playerNameTemplate = std::string(social::kRowTemplate);
}

} // namespace game
