/*
 * Ties one scene object to the room: the view registers with the world's RoomClient under its
 * number, sends named calls through it, and hands arriving calls and stream data to handlers and
 * NetObserver components. A view needs a nonzero number before it can register, and client_ being
 * set marks it as registered. Changing the number therefore means unregistering, storing the new
 * number and registering again.
 */
#include "platform/net/network_view.h"

#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_observer.h"
#include "platform/net/room_client.h"

namespace vel {

NetworkView::NetworkView() = default;

NetworkView::~NetworkView() {
    if (client_) client_->unregisterView(*this);
}

void NetworkView::setViewId(int id) {
    if (id == viewId_) return;
    // Unregister while viewId_ still holds the old number: the client is handed just the view and
    // can read no other number from it.
    if (client_) client_->unregisterView(*this);
    viewId_ = id;
    // A scene view that has not started yet merely stores its number, and onStart registers it
    // later. With id 0 the view stays unregistered, since registerWithClient returns at once.
    if (started() || instantiated_) registerWithClient();
}

NetPlayerPtr NetworkView::owner() const {
    RoomClient* c = world().findSystem<RoomClient>();
    if (!c || !c->inRoom()) return nullptr;
    if (!instantiated_) return c->masterClient();
    return c->player(ownerActor_);
}

bool NetworkView::isMine() const {
    RoomClient* c = world().findSystem<RoomClient>();
    if (!c || !c->inRoom()) return false;
    if (!instantiated_) return c->isMasterClient();
    // ownerActor_ starts at 0, so the first test keeps an unassigned view from matching a local
    // actor number of 0.
    return ownerActor_ != 0 && ownerActor_ == c->localPlayer()->actorNumber();
}

bool NetworkView::rpcValues(std::string_view name, RpcTarget target, std::vector<NetValue> args) {
    if (!isActiveAndEnabled() || viewId_ == 0) return false;
    RoomClient* c = world().findSystem<RoomClient>();
    if (!c || !c->inRoom()) return false;
    // A null player becomes actor 0, which the next line refuses for a call to one player instead
    // of passing it on.
    int actor = target.player ? target.player->actorNumber() : 0;
    if (target.kind == RpcTargets::Player && actor == 0) return false;
    if (!c->sendRpc(*this, name, static_cast<int>(target.kind), actor, args)) return false;
    // The local run comes after a successful send, so a refused call runs nowhere. The other kinds
    // do not run here.
    if (target.kind == RpcTargets::All) {
        NetMessageInfo info{c->localPlayer(), c->serverTime(), this};
        deliverRpc(std::string(name), args, info);
    }
    return true;
}

void NetworkView::setRpcHandler(std::string name, RpcHandler handler, Component* owner) {
    HandlerEntry e;
    e.fn = std::move(handler);
    e.owner = owner;
    // Remembered separately because an empty owner reference alone could mean either "no owner
    // given" or "owner destroyed"; deliverRpc has to tell them apart.
    e.hasOwner = owner != nullptr;
    handlers_[std::move(name)] = std::move(e);
}

void NetworkView::removeRpcHandler(const std::string& name) { handlers_.erase(name); }

bool NetworkView::hasRpcHandler(const std::string& name) const { return handlers_.count(name) != 0; }

void NetworkView::assignInstantiated(int viewId, int ownerActor, int group, std::vector<NetValue> data) {
    if (client_) client_->unregisterView(*this);
    instantiated_ = true;
    ownerActor_ = ownerActor;
    group_ = group;
    instantiationData_ = std::move(data);
    viewId_ = viewId;
    // Registering comes last so that the client meets a view with its number, owner, group and
    // data in place. A later onCreate or onStart then finds client_ set and does nothing.
    registerWithClient();
}

void NetworkView::deliverRpc(const std::string& name, const std::vector<NetValue>& args,
                             const NetMessageInfo& info) {
    if (destroyed() || !enabled()) return;
    auto it = handlers_.find(name);
    if (it == handlers_.end()) {
        warnFromNetwork("call without handler",
                        "network view " + std::to_string(viewId_) + ": no handler for call \"" + name + "\"");
        return;
    }
    // Handlers of destroyed owners are not swept out; the entry goes when the next call of that
    // name arrives, without a warning.
    if (it->second.hasOwner && !it->second.owner) {
        handlers_.erase(it);
        return;
    }
    // Copy: the handler may replace or remove itself.
    RpcHandler fn = it->second.fn;
    // The call holds references to name and args, so a handler that wants them later has to copy
    // them.
    RpcCall call{name, args, info};
    fn(call);
}

void NetworkView::warnFromNetwork(std::string_view kind, std::string line) const {
    if (client_) client_->warnRepeated(kind, std::move(line));
    else world().log().warn(line);
}

// The typed handlers from onRpc rely on this check: invokeTyped dereferences getIf without a test.
// Types must match exactly: for wanted {Int, Float}, the arguments int 3, int 4 are dropped with
// "argument 1 is int, expected float".
bool NetworkView::checkArgs(const RpcCall& call, std::initializer_list<NetType> wanted) const {
    std::string who = call.info.sender ? call.info.sender->nickname() + " (actor " +
                                             std::to_string(call.info.sender->actorNumber()) + ")"
                                       : "?";
    if (call.args.size() != wanted.size()) {
        warnFromNetwork("call arguments", "call \"" + call.name + "\" from " + who + ": " +
                                              std::to_string(call.args.size()) + " arguments, expected " +
                                              std::to_string(wanted.size()) + "; dropped");
        return false;
    }
    size_t i = 0;
    for (NetType t : wanted) {
        if (call.args[i].type() != t) {
            warnFromNetwork("call arguments", "call \"" + call.name + "\" from " + who + ": argument " +
                                                  std::to_string(i) + " is " + netTypeName(call.args[i].type()) +
                                                  ", expected " + netTypeName(t) + "; dropped");
            return false;
        }
        ++i;
    }
    return true;
}

bool NetworkView::hasObservers() const {
    for (auto& c : object().components())
        if (!c->destroyed() && dynamic_cast<NetObserver*>(c.get())) return true;
    return false;
}

// Observers write one after another into a single stream in component order, with nothing marking
// where one ends. readStream walks the components in the same way, so both sides need the same
// observers in the same order.
bool NetworkView::writeStream(NetStream& stream, const NetMessageInfo& info) {
    for (auto& c : object().components())
        if (!c->destroyed())
            if (auto* o = dynamic_cast<NetObserver*>(c.get())) o->onNetStream(stream, info);
    return !stream.items().empty();
}

void NetworkView::readStream(NetStream& stream, const NetMessageInfo& info) {
    if (destroyed() || !enabled()) return;
    for (auto& c : object().components()) {
        if (c->destroyed()) continue;
        if (auto* o = dynamic_cast<NetObserver*>(c.get())) {
            o->onNetStream(stream, info);
            // After a failed read the position in the stream no longer fits the remaining
            // observers, so they are skipped.
            if (stream.failed()) {
                world().log().debug("stream of view " + std::to_string(viewId_) + ": " + stream.error());
                return;
            }
        }
    }
}

// Does nothing for an unnumbered or already registered view, which lets the creation, start and
// numbering paths all call it.
void NetworkView::registerWithClient() {
    if (viewId_ == 0 || client_) return;
    RoomClient& c = world().system<RoomClient>();
    c.registerView(*this);
}

void NetworkView::onCreate() {
    // A scene view waits for onStart instead, because its number may be set as late as that.
    if (instantiated_) registerWithClient();
}

void NetworkView::onStart() { registerWithClient(); }

void NetworkView::onDestroy() {
    if (client_) client_->unregisterView(*this);
}

} // namespace vel
