/*
 * Keeps two tables in step: networked objects, keyed by their first view number, and the views
 * registered under their own numbers. A local spawn takes a run of numbers, stores a record and
 * queues a message; a record owned by another client becomes a scene object only when it is
 * materialized, so it can wait while messages are held. Removal drops the record before the
 * object, and a shared flag tells view teardown whether the loss may be announced.
 */
#include "platform/net/room_client_impl.h"

#include "platform/net/network_view.h"

namespace vel {

// ---------------------------------------------------------------- objects

int RoomClient::allocateViewIds(int count) {
    // Numbers are actor * kViewIdsPerActor + serial, with serial starting at 1. For actor 2 at
    // serial 1, a request for 3 yields 2 * kViewIdsPerActor + 1 and leaves serial 4 for the next
    // call. A run with even one number in use is skipped whole, and a run that would pass the end
    // of the actor's block restarts at 1. Returns 0 when no try finds a free run.
    Impl& m = *impl_;
    int actor = local_->actorNumber();
    for (int tries = 0; tries < NetworkView::kViewIdsPerActor; ++tries) {
        int serial = m.nextViewSerial;
        if (serial + count > NetworkView::kViewIdsPerActor) serial = 1;
        m.nextViewSerial = serial + count;
        int first = actor * NetworkView::kViewIdsPerActor + serial;
        bool free = true;
        for (int i = 0; i < count && free; ++i) free = !m.views.count(first + i);
        if (free) return first;
    }
    return 0;
}

SceneObject* RoomClient::instantiate(std::string_view templateName, Vec3 position, Quat rotation, int group,
                                     std::vector<NetValue> data) {
    Impl& m = *impl_;
    std::string name(templateName);
    if (state_ != ClientState::InRoom) {
        world_.log().error("room client: instantiate \"" + name + "\" outside a room");
        return nullptr;
    }
    if (!world_.hasTemplate(name)) {
        world_.log().error("room client: unknown template \"" + name + "\"");
        return nullptr;
    }
    // View number 0 and count 1 are placeholders: the real values are known only once the object
    // exists, and are filled in before the message is queued.
    wire::Instantiate msg{0, 1, name, position, rotation, group, std::move(data)};
    {
        // Check before making anything: a message the server would refuse creates no object.
        wire::PacketWriter probe;
        std::string why;
        if (!probe.addChecked(msg, wire::kMaxClientPacketBytes, &why)) {
            world_.log().error("room client: instantiate \"" + name + "\" refused: " + why);
            return nullptr;
        }
    }
    SceneObject* o = world_.instantiate(name, position, rotation);
    if (!o) return nullptr;
    std::vector<NetworkView*> views = o->getAllInChildren<NetworkView>(true);
    if (views.empty()) views.push_back(&o->add<NetworkView>());
    if (views.size() > static_cast<size_t>(wire::kMaxViewsPerObject)) views.resize(wire::kMaxViewsPerObject);
    int first = allocateViewIds(static_cast<int>(views.size()));
    if (first == 0) {
        world_.log().error("room client: no view numbers left for \"" + name + "\"");
        world_.destroy(*o);
        return nullptr;
    }
    msg.viewId = first;
    msg.viewCount = static_cast<int32_t>(views.size());
    for (size_t i = 0; i < views.size(); ++i)
        views[i]->assignInstantiated(first + static_cast<int>(i), local_->actorNumber(), group, msg.data);
    CachedObject rec;
    // Copies the message, because the queue call below takes it by move; its data must stay intact
    // until here.
    rec.entry = wire::InstantiatedEntry{local_->actorNumber(), msg};
    rec.object = o;
    rec.mine = true;
    m.objects[first] = std::move(rec);
    queueReliable(std::move(msg), false);
    return o;
}

bool RoomClient::destroy(SceneObject& object) {
    Impl& m = *impl_;
    for (auto it = m.objects.begin(); it != m.objects.end(); ++it) {
        if (it->second.object.get() != &object) continue;
        if (!it->second.mine) return false;
        int id = it->first;
        // With the record erased first and the flag raised, unregisterView cannot queue a second
        // Destroy while the object goes.
        m.objects.erase(it);
        queueReliable(wire::Destroy{id}, false);
        m.suppressDestroySend = true;
        world_.destroy(object);
        m.suppressDestroySend = false;
        return true;
    }
    return false;
}

void RoomClient::materialize(CachedObject& rec) {
    // Lets materializeAll pass over the whole table repeatedly: built, failed and own records are
    // skipped.
    if (rec.object || rec.failed || rec.mine) return;
    const wire::Instantiate& in = rec.entry.object;
    if (!world_.hasTemplate(in.templateName)) {
        warnRepeated("unknown template",
                     "room client: cannot copy object of unknown template \"" + in.templateName + "\"", LogLevel::Error);
        rec.failed = true;
        return;
    }
    SceneObject* o = world_.instantiate(in.templateName, in.position, in.rotation, nullptr, trimCopy);
    if (!o) {
        rec.failed = true;
        return;
    }
    std::vector<NetworkView*> views = o->getAllInChildren<NetworkView>(true);
    if (views.empty()) views.push_back(&o->add<NetworkView>());
    if (static_cast<int>(views.size()) != in.viewCount)
        warnRepeated("view count", "room client: template \"" + in.templateName + "\" has " +
                                       std::to_string(views.size()) + " views here, " + std::to_string(in.viewCount) +
                                       " at its owner");
    // Pairs views by index up to the smaller count: with 3 here and 2 at the owner, the third gets
    // no number from this object.
    for (size_t i = 0; i < views.size() && static_cast<int>(i) < in.viewCount; ++i)
        views[i]->assignInstantiated(in.viewId + static_cast<int>(i), rec.entry.ownerActor, in.group, in.data);
    rec.object = o;
}

void RoomClient::materializeAll() {
    if (holdMessages_ || !room_) return;
    for (auto& [id, rec] : impl_->objects) materialize(rec);
}

void RoomClient::removeObject(int viewId) {
    Impl& m = *impl_;
    auto it = m.objects.find(viewId);
    if (it == m.objects.end()) return;
    SceneObject* o = it->second.object.get();
    m.objects.erase(it);
    if (o) {
        m.suppressDestroySend = true;
        world_.destroy(*o);
        m.suppressDestroySend = false;
    }
}

void RoomClient::clearRoom() {
    Impl& m = *impl_;
    // The numbers are copied out first because removeObject erases from the map being walked.
    std::vector<int> ids;
    for (auto& [id, rec] : m.objects) ids.push_back(id);
    for (int id : ids) removeObject(id);
    m.objects.clear();
    m.pendingRpcs.clear();
    for (auto& p : players_) p->setInRoom(false);
    players_.clear();
    room_.reset();
    local_->setActorNumber(0);
    local_->setMaster(false);
    local_->clearProperties();
    m.pendingCreate = false;
}

// ---------------------------------------------------------------- views

NetworkView* RoomClient::findView(int viewId) const {
    auto it = impl_->views.find(viewId);
    return it == impl_->views.end() ? nullptr : it->second;
}

void RoomClient::registerView(NetworkView& v) {
    auto& views = impl_->views;
    auto it = views.find(v.viewId());
    // The older view loses its client and its table entry; when it unregisters later, the identity
    // check there leaves the newer view's entry alone.
    if (it != views.end() && it->second != &v) {
        warnRepeated("view used twice",
                     "room client: view number " + std::to_string(v.viewId()) + " is used twice; the newer wins");
        it->second->client_ = nullptr;
    }
    views[v.viewId()] = &v;
    v.client_ = this;
}

void RoomClient::unregisterView(NetworkView& v) {
    Impl& m = *impl_;
    auto it = m.views.find(v.viewId());
    if (it != m.views.end() && it->second == &v) m.views.erase(it);
    v.client_ = nullptr;
    if (m.suppressDestroySend || !v.instantiated_ || !room_) return;
    // An object of ours went (destroyed by the game or with its scene): it goes for everyone.
    auto rec = m.objects.find(v.viewId());
    // Records are keyed by first view number, so only the view holding that number announces the
    // loss; the object's other views find no record.
    if (rec != m.objects.end() && rec->second.mine) {
        m.objects.erase(rec);
        queueReliable(wire::Destroy{v.viewId()}, false);
    }
}

} // namespace vel
