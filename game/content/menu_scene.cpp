#include "game/content/menu_scene.h"

#include <functional>
#include <string>
#include <vector>

#include "game/content/content.h"
#include "game/content/garage.h"
#include "game/content/menu_widgets.h"
#include "game/content/profile_panels.h"
#include "game/content/services_panels.h"
#include "game/content/settings_panel.h"
#include "game/content/ui_theme.h"
#include "game/entry/check_text_name.h"
#include "game/entry/network_manager.h"
#include "game/entry/player_prefs.h"
#include "game/progression/player_profile_controller.h"
#include "platform/core/application.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::UiFactory;
using vel::Vec2;

namespace {

using namespace menu_ui;

// The menu's own colours (the shared palette is in menu_widgets.h).
constexpr float kMapButtonStep = 420.0f;     // between the map buttons' centres
constexpr float kCustomMapButtonStep = 220.0f;

// Takes a Ref because the click handlers keep it long after the build. A button that is gone, or
// one without an image, is left alone.
void setColor(const vel::Ref<vel::Button>& b, Color c) {
    if (b)
        if (auto* img = b->object().get<vel::Image>()) img->color = c;
}

// Buttons showing a choice held elsewhere (the manager's online flag, its map): their colours
// follow it each frame, whoever changed it (a button, a custom room that goes online, a manager
// that kept the choice of the last visit).
class ChoiceColours : public vel::Component {
public:
    std::vector<vel::Ref<vel::Button>> buttons;
    std::function<size_t()> chosen;  // index into buttons

    void paint() {
        const size_t c = chosen();
        for (size_t i = 0; i < buttons.size(); ++i) setColor(buttons[i], i == c ? theme::kGo : theme::kUnselected);
    }

protected:
    void onFrame() override {
        if (chosen) paint();
    }
};

void followChoice(std::vector<vel::Button*> buttons, std::function<size_t()> chosen) {
    ChoiceColours& c = buttons.front()->object().add<ChoiceColours>();
    for (vel::Button* b : buttons) c.buttons.emplace_back(b);
    c.chosen = std::move(chosen);
    c.paint();
}

void followChoice(vel::Button& a, vel::Button& b, std::function<bool()> firstChosen) {
    followChoice({&a, &b}, [f = std::move(firstChosen)]() -> size_t { return f() ? 0 : 1; });
}

// x of button `i` of `n` in a row centred on the middle, `step` apart.
float rowX(size_t i, size_t n, float step) { return (static_cast<float>(i) - 0.5f * static_cast<float>(n - 1)) * step; }

// The catalogue index of the manager's map; the first map for a choice that names none.
size_t chosenMap(const MapCatalogue& maps, const vel::Ref<NetworkManager>& nm) {
    for (size_t i = 0; nm && i < maps.maps().size(); ++i)
        if (maps.maps()[i].scene == nm->selectedroom) return i;
    return 0;
}

// Two buttons of which the last one pressed shows as selected.
void pairSelection(vel::Button& a, vel::Button& b, bool aSelected) {
    vel::Ref<vel::Button> ra(&a), rb(&b);
    setColor(ra, aSelected ? theme::kGo : theme::kUnselected);
    setColor(rb, aSelected ? theme::kUnselected : theme::kGo);
    a.onClick.add([ra, rb] { setColor(ra, theme::kGo); setColor(rb, theme::kUnselected); });
    b.onClick.add([ra, rb] { setColor(ra, theme::kUnselected); setColor(rb, theme::kGo); });
}

void buildMenu(vel::World& world) {
    world.system<vel::UiSystem>();
    vel::Prefs& prefs = world.prefs();

    // The manager and the identity sit on root objects: the manager outlives the menu.
    SceneObject& managerObj = world.create(std::string(menu::kNetworkManager));
    NetworkManager& nm = managerObj.add<NetworkManager>();
    SceneObject& identityObj = world.create(std::string(menu::kIdentity));
    CheckTextName& identity = identityObj.add<CheckTextName>();
    identity.blackListNames = menuBlackListNames();
    vel::Ref<NetworkManager> rnm(&nm);
    vel::Ref<CheckTextName> rid(&identity);

    vel::Canvas& canvasComp = UiFactory::canvas(world, std::string(menu::kCanvas));
    SceneObject& canvas = canvasComp.object();

    vel::Image& bg = UiFactory::panel(canvas, "Background", theme::kMenuBackground, {0, 0}, 0);
    bg.object().get<vel::UiRect>()->stretch();
    vel::Image& band = UiFactory::panel(canvas, "Band", theme::kMenuBand, {1280, 240}, 0);
    place(band.object(), {0, -55});

    // --- title
    // Hung from the top edge below the banner advertisement's place (the top 68 units of the
    // middle): on a phone's wide screen the canvas is shorter than the reference, and a title
    // placed from the middle reached into it.
    vel::Label& title = label(canvas, "Title", "VELMORA", {0, 0}, {900, 84}, 76, theme::kTitle);
    title.fontStyle = vel::FontStyle::Bold;
    place(title.object(), {0.5f, 1}, {0, -72});
    place(label(canvas, "Subtitle", "<i>open-world driving, alone or together</i>", {0, 0}, {900, 34}, 24, theme::kMuted)
              .object(),
          {0.5f, 1}, {0, -156});

    // --- online / offline
    label(canvas, "ModeCaption", "Play", {-290, 100}, {100, 30}, 22, theme::kMuted, vel::HAlign::Right);
    vel::Button& online = button(canvas, menu::kBtnOnline, "Online", {-120, 100}, {220, 56}, theme::kUnselected);
    vel::Button& offline = button(canvas, menu::kBtnOffline, "Offline", {120, 100}, {220, 56}, theme::kUnselected);
    online.onClick.add([rnm] { if (rnm) rnm->SetMultiplayer(true); });
    offline.onClick.add([rnm] { if (rnm) rnm->SetMultiplayer(false); });
    followChoice(online, offline, [rnm] { return rnm && rnm->isMultiplayer; });

    // --- maps
    // One button per map of the catalogue, in a row.
    const MapCatalogue& maps = mapCatalogue(world);
    const size_t mapCount = maps.maps().size();
    for (size_t i = 0; i < mapCount; ++i) {
        const MapEntry& m = maps.maps()[i];
        const float x = rowX(i, mapCount, kMapButtonStep);
        vel::Button& b = button(canvas, m.button, m.name, {x, -45}, {380, 160}, m.color, 38);
        b.onClick.add([rnm, scene = m.scene] { if (rnm) rnm->btnStart(scene); });
    }
    for (size_t i = 0; i < mapCount; ++i) {
        const MapEntry& m = maps.maps()[i];
        label(canvas, m.name + "Note", m.note, {rowX(i, mapCount, kMapButtonStep), -150}, {380, 30}, 20, theme::kMuted);
    }

    vel::Button& custom = button(canvas, menu::kBtnCustomRoom, "Custom Room", {0, -245}, {240, 48}, theme::kNeutral, 22);
    label(canvas, "Version", std::string("v") + vel::Application::version(), {-20, 20}, {300, 30}, 18, theme::kMuted,
          vel::HAlign::Right)
        .object()
        .get<vel::UiRect>()
        ->anchorAt({1, 0});
    buildGarage(world, canvas);
    buildMenuServices(world, canvas);
    buildMenuSettings(world, canvas);
    buildProfilePanels(world, canvas);

    // --- custom room: names typed by the player, for an online room of up to 20 players on the
    // map chosen here (the last map button's, else DriveGround)
    SceneObject* box = nullptr;
    SceneObject& customPanel = modal(canvas, menu::kPanelCustomRoom, {580, 470}, box);
    label(*box, "Caption", "<b>Custom Room</b>", {0, 195}, {500, 50}, 34);
    label(*box, "Hint", "Create an online room of your own, or join one by its name.", {0, 153}, {540, 30}, 20,
          theme::kMuted);
    vel::InputField& userName = field(*box, "input_UserName", "User name", {0, 100}, {420, 50});
    userName.setText(prefs.getString(keys::PlayerName, ""));
    vel::InputField& roomName = field(*box, "input_Room", "Room name", {0, 38}, {420, 50});
    std::vector<vel::Button*> mapChoices;
    for (size_t i = 0; i < mapCount; ++i) {
        const MapEntry& m = maps.maps()[i];
        vel::Button& b = button(*box, m.customButton, m.name, {rowX(i, mapCount, kCustomMapButtonStep), -28}, {200, 44},
                                theme::kUnselected, 20);
        b.onClick.add([rnm, scene = m.scene] { if (rnm) rnm->selectedroom = scene; });
        mapChoices.push_back(&b);
    }
    if (!mapChoices.empty())
        followChoice(mapChoices, [w = &world, rnm] { return chosenMap(mapCatalogue(*w), rnm); });
    vel::Button& create = button(*box, menu::kBtnCreateGame, "Create", {-110, -100}, {200, 56}, theme::kGo);
    create.onClick.add([rnm] { if (rnm) rnm->CreateGame(); });
    vel::Button& join = button(*box, menu::kBtnJoinGame, "Join", {110, -100}, {200, 56}, theme::kAccent);
    join.onClick.add([rnm] { if (rnm) rnm->JoinGame(); });
    vel::Button& close = button(*box, menu::kBtnCloseCustomRoom, "Close", {0, -185}, {160, 44}, theme::kNeutral, 20);
    close.padBack = true;  // B on a game controller
    vel::Ref<SceneObject> rcustom(&customPanel);
    close.onClick.add([rcustom] { if (rcustom) rcustom->setActive(false); });
    custom.onClick.add([rcustom, rnm] {
        if (rnm) {
            const MapCatalogue& all = mapCatalogue(rnm->world());
            if (!all.find(rnm->selectedroom) && all.first()) rnm->selectedroom = all.first()->scene;
        }
        if (rcustom) rcustom->setActive(true);
    });
    customPanel.setActive(false);
    nm.input_UserName = &userName;
    nm.input_Room = &roomName;

    // --- the one-time guide
    SceneObject& guid = modal(canvas, menu::kPanelGuid, {760, 460}, box);
    label(*box, "Caption", "<b>How To Play</b>", {0, 185}, {700, 50}, 36, theme::kTitle);
    label(*box, "Body",
          "Pick <b>Online</b> to share the map with other drivers, or <b>Offline</b> to drive alone.\n\n"
          "Choose a map: <color=#ee8020>DriveGround</color> or <color=#3373eb>CyberTown</color>.\n\n"
          "Steer with the on-screen buttons or the steering wheel, as you chose.\n\n"
          "Driving earns XP and level score. Online, chat with others and race them.",
          {0, 10}, {680, 280}, 22, Color::white(), vel::HAlign::Left);
    vel::Button& guidOk = button(*box, menu::kBtnGuidOk, "Got It", {0, -180}, {220, 56}, theme::kGo);
    vel::Ref<SceneObject> rguid(&guid);
    guidOk.onClick.add([rid, rguid] {
        if (rid) rid->SetPlayerGuid();
        if (rguid) rguid->setActive(false);
    });

    // --- the first-run name panel (above the guide: the name comes first)
    SceneObject& start = modal(canvas, menu::kPanelStart, {660, 500}, box);
    label(*box, "Caption", "<b>Welcome, Driver!</b>", {0, 200}, {600, 56}, 40, theme::kTitle);
    label(*box, "Hint", "Choose the name other players will see.", {0, 150}, {600, 30}, 22, theme::kMuted);
    vel::InputField& name = field(*box, "txtName", "Your name", {0, 95}, {440, 56});
    name.characterLimit = 24;
    vel::Label& warning = label(*box, "msg", "That name is not allowed. Please choose another one.", {0, 45},
                                {600, 30}, 20, theme::kWarning);
    warning.object().setActive(false);
    label(*box, "ControlsCaption", "Drive with", {0, 0}, {600, 30}, 22, theme::kMuted);
    int controlType = prefs.getInt(keys::ControlType, 0);
    vel::Button& byButtons = button(*box, menu::kBtnControlButtons, "Buttons", {-130, -50}, {240, 56}, theme::kUnselected, 24);
    vel::Button& byWheel = button(*box, menu::kBtnControlWheel, "Steering Wheel", {130, -50}, {240, 56}, theme::kUnselected, 24);
    byButtons.onClick.add([rid] { if (rid) rid->SetController(0); });
    byWheel.onClick.add([rid] { if (rid) rid->SetController(1); });
    pairSelection(byButtons, byWheel, controlType != 1);
    vel::Button& confirm = button(*box, menu::kBtnConfirmName, "Confirm", {0, -170}, {260, 64}, theme::kGo, 28);
    // The badge shows the name as soon as it is accepted (it was filled at the menu's start,
    // before the first-run entry, and stayed empty until tapped).
    auto confirmName = [rid, w = &world] {
        if (!rid) return;
        rid->CheckName();
        if (PlayerProfileController* p = w->findFirst<PlayerProfileController>()) p->UpdatePlayerProfile();
    };
    confirm.onClick.add(confirmName);
    name.onSubmit.add([confirmName](const std::string&) { confirmName(); });
    // The warning goes as soon as a new name is typed.
    vel::Ref<SceneObject> rwarning(&warning.object());
    name.onValueChanged.add([rwarning](const std::string& t) {
        if (!t.empty() && rwarning) rwarning->setActive(false);
    });
    identity.txtName = &name;
    identity.msg = &warning.object();
    identity.msgText = &warning;
    identity.panelStart = &start;
    identity.panelGuid = &guid;

    // --- loading: on top of everything while a map starts
    SceneObject& loading = modal(canvas, menu::kLoadingPanel, {760, 420}, box);
    label(*box, "Caption", "<b>Loading</b>", {0, 165}, {700, 50}, 34, theme::kTitle);
    vel::Label& log = label(*box, "txtLoadingLog", "", {0, -25}, {680, 300}, 24, Color::white(), vel::HAlign::Left);
    log.vAlign = vel::VAlign::Top;
    // The log quotes the typed name and room and the service's messages: shown as they are.
    log.richText = false;
    nm.txtLoadingLog = &log;
    nm.loadingPanel = &loading;
}

} // namespace

// Entries have to be in lower case: the typed name is lower-cased before the comparison, so an
// entry with a capital would never match.
std::vector<std::string> menuBlackListNames() {
    return {"admin",   "administrator", "moderator", "mod",   "velmora", "system", "server",
            "root",    "support",       "staff",     "owner", "official", "developer", "gamemaster"};
}

// Passes buildMenu along as the scene's builder; no menu object is created by this function
// itself.
void registerMenuScene(vel::World& world) { world.registerScene(kMenuScene, "Menu", buildMenu); }

} // namespace game
