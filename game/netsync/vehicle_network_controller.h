// The location check and contact handling of a networked pushable vehicle (the maps' parked
// vans; not the players' cars, which would freeze three seconds after every bump).
//
// Location check: the owner broadcasts, every ResetTime seconds, the body's velocity and the
// object's position as "ResetCarLocation" to every player. A copy more than ResetDistance from
// the broadcast position freezes in all axes for waitSecond seconds, then is set free. Only a
// call whose server-stamped sender owns the object is acted on; the owner ignores its own.
//
// Contact: a contact beginning with a relative speed above 2 m/s sets the body free, pushes it
// with a force equal to that velocity and freezes it again 3 seconds later. Freezes and releases
// are never cancelled: of several pending, the one that fires last decides.
#pragma once

#include <string_view>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/net/net_stream.h"

namespace vel {
class NetworkView;
class RigidBody;
struct Collision;
} // namespace vel

namespace game {

inline constexpr std::string_view kResetCarLocation = "ResetCarLocation";

class VehicleNetworkController : public vel::Component {
public:
    static constexpr float kContactSpeed = 2.0f;   // m/s; strictly above sets the body free
    static constexpr float kRefreezeDelay = 3.0f;  // s

    vel::Ref<vel::NetworkView> networkView;  // found on the object when left empty
    vel::Ref<vel::RigidBody> body;           // found on the object when left empty
    float ResetTime = 5.0f;                  // s between the owner's broadcasts
    float ResetDistance = 10.0f;             // m: a copy further off is frozen briefly
    float waitSecond = 1.0f;                 // s a copy stays frozen after a check
    float _resetTime = 0.0f;                 // s since the last broadcast check

    void SyncLocation();
    void ResetCarLocation(vel::Vec3 velocity, vel::Vec3 reportedPosition, const vel::NetMessageInfo& info);
    // The contact handler's work, public for tests.
    void contact(const vel::Collision& c);
    void freeze();
    void release();
    bool frozen() const;

protected:
    void onCreate() override;
    void onStart() override;
    void onFrame() override;
    void onContactBegin(const vel::Collision& c) override;

private:
    vel::Routine DisableKinematic();
    vel::Routine FreezeAll();
};

} // namespace game
