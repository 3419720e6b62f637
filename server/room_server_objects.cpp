/*
 * Keeps a room's instantiated objects: the room's cache holds each under its first view number,
 * and viewObject leads from every view number of an object back to that first one. The owner
 * lookup goes through both maps in turn, so creating and destroying must change them together.
 */
#include "server/room_server_impl.h"

namespace vel {

int RoomServer::Impl::viewOwner(Room& r, int viewId) {
    if (viewId > 0 && viewId < kActorViewBase) return r.master;
    auto it = r.viewObject.find(viewId);
    if (it == r.viewObject.end()) return 0;
    return r.cache.at(it->second).ownerActor;
}

void RoomServer::Impl::on(Peer& p, wire::Instantiate& m) {
    if (!p.room) return bad(p, "instantiate outside a room");
    Room& r = *p.room;
    int first = m.viewId, last = m.viewId + m.viewCount - 1;
    // The whole range must lie in the sender's own block. If the base were 1000, actor 3 could use
    // 3001 to 3999, while 3000 itself is refused.
    if (first / kActorViewBase != p.actor || last / kActorViewBase != p.actor || first % kActorViewBase == 0)
        return bad(p, "view numbers " + std::to_string(first) + ".." + std::to_string(last) + " not its own");
    for (int v = first; v <= last; ++v)
        if (r.viewObject.count(v)) return bad(p, "view number " + std::to_string(v) + " in use");
    int mine = 0;
    for (auto& [id, e] : r.cache)
        if (e.ownerActor == p.actor) ++mine;
    if (mine >= cfg.maxCachedObjectsPerPlayer || static_cast<int>(r.cache.size()) >= cfg.maxCachedObjectsPerRoom)
        return bad(p, "too many instantiated objects");
    wire::InstantiatedEntry e{p.actor, std::move(m)};
    for (int v = first; v <= last; ++v) r.viewObject[v] = first;
    // Copied, because the broadcast below moves the entry away.
    r.cache[first] = e;
    toRoom(r, wire::Instantiated{std::move(e)}, &p);
}

// Only an object's first view number finds it; any other number is ignored and does not count as a
// bad message.
void RoomServer::Impl::on(Peer& p, wire::Destroy& m) {
    if (!p.room) return;
    Room& r = *p.room;
    auto it = r.cache.find(m.viewId);
    if (it == r.cache.end()) return;
    if (it->second.ownerActor != p.actor) return bad(p, "destroy of an object it does not own");
    for (int i = 0; i < it->second.object.viewCount; ++i) r.viewObject.erase(m.viewId + i);
    r.cache.erase(it);
    toRoom(r, wire::Destroyed{m.viewId}, &p);
}

} // namespace vel
