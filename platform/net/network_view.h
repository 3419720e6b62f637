// A scene object's identity in the room: remote procedure calls and the observed stream of the
// object travel through its view. Scene views carry a fixed number set by the scene (777 for
// the chat); views of network-instantiated objects get numbers from the room client. The
// engine calls it like any component; it registers with the world's RoomClient when it starts.
// A disabled view sends and receives nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/net_player.h"
#include "platform/net/net_stream.h"
#include "platform/net/net_value.h"

namespace vel {

class RoomClient;

enum class RpcTargets : uint8_t {
    All,           // every player, the sender included: it runs on the sender inside rpc()
    Others,        // every player but the sender
    MasterClient,  // the room's master client (the sender too, when it is the master)
    Player,        // one player (RpcTarget::player)
};

struct RpcTarget {
    RpcTargets kind = RpcTargets::All;
    NetPlayerPtr player;  // for RpcTargets::Player
    RpcTarget(RpcTargets k) : kind(k) {}
    RpcTarget(NetPlayerPtr p) : kind(RpcTargets::Player), player(std::move(p)) {}
};

// A received remote procedure call.
struct RpcCall {
    const std::string& name;
    const std::vector<NetValue>& args;
    NetMessageInfo info;  // sender and send time
};
using RpcHandler = std::function<void(const RpcCall&)>;

class NetworkView : public Component {
public:
    // Scene views use numbers below this; instantiated views are actor * kViewIdsPerActor + n.
    static constexpr int kViewIdsPerActor = 1000;

    NetworkView();
    ~NetworkView() override;

    // 0 = not yet numbered. A scene sets its fixed number, at the latest in onStart.
    int viewId() const { return viewId_; }
    void setViewId(int id);

    // The owner: the instantiating player, or the master client for a scene view; nullptr
    // outside a room.
    NetPlayerPtr owner() const;
    int ownerActor() const { return ownerActor_; }
    // The local player owns the object (for a scene view: the local player is the master client).
    bool isMine() const;
    bool isSceneView() const { return !instantiated_; }
    // Interest group and data given to RoomClient::instantiate (empty for scene views).
    int group() const { return group_; }
    const std::vector<NetValue>& instantiationData() const { return instantiationData_; }

    // Sends a call by name. To All it runs here at once, before rpc() returns, with the local
    // player as sender. False (nothing sent, nothing run) when the view is disabled, has no
    // number or the client is not in a room.
    template <class... A>
    bool rpc(std::string_view name, RpcTarget target, A&&... args) {
        std::vector<NetValue> values;
        values.reserve(sizeof...(A));
        (values.emplace_back(NetValue(std::forward<A>(args))), ...);
        return rpcValues(name, std::move(target), std::move(values));
    }
    bool rpcValues(std::string_view name, RpcTarget target, std::vector<NetValue> args);

    // Registers the handler for calls of this name (one per name; a later one replaces it).
    // With an owner, calls are ignored once that component is destroyed.
    void setRpcHandler(std::string name, RpcHandler handler, Component* owner = nullptr);
    // Typed form: fn(A... args, const NetMessageInfo&). A call whose arguments differ in count or
    // type is logged with its sender and dropped.
    template <class... A, class F>
    void onRpc(std::string name, F fn, Component* owner = nullptr) {
        setRpcHandler(
            std::move(name),
            [fn = std::move(fn), this](const RpcCall& call) {
                if (!checkArgs(call, {NetValue::typeOf<std::decay_t<A>>()...})) return;
                invokeTyped<A...>(fn, call, std::index_sequence_for<A...>{});
            },
            owner);
    }
    void removeRpcHandler(const std::string& name);
    bool hasRpcHandler(const std::string& name) const;

    // --- used by the room client
    void assignInstantiated(int viewId, int ownerActor, int group, std::vector<NetValue> data);
    void deliverRpc(const std::string& name, const std::vector<NetValue>& args, const NetMessageInfo& info);
    // Asks the observers to write; false when none wrote anything.
    bool writeStream(NetStream& stream, const NetMessageInfo& info);
    void readStream(NetStream& stream, const NetMessageInfo& info);
    bool hasObservers() const;
    bool registered() const { return client_ != nullptr; }

protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

private:
    friend class RoomClient;
    bool checkArgs(const RpcCall& call, std::initializer_list<NetType> wanted) const;
    // Calls come from other players: their warnings go through the client's repeat limit.
    void warnFromNetwork(std::string_view kind, std::string line) const;
    template <class... A, class F, size_t... I>
    static void invokeTyped(F& fn, const RpcCall& call, std::index_sequence<I...>) {
        fn(*call.args[I].getIf<std::decay_t<A>>()..., call.info);
    }
    void registerWithClient();

    struct HandlerEntry {
        RpcHandler fn;
        Ref<Component> owner;
        bool hasOwner = false;
    };
    int viewId_ = 0;
    int ownerActor_ = 0;
    bool instantiated_ = false;
    int group_ = 0;
    std::vector<NetValue> instantiationData_;
    std::unordered_map<std::string, HandlerEntry> handlers_;
    RoomClient* client_ = nullptr;
};

} // namespace vel
