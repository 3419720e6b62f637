#include "platform/physics/wheel_solver.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/bullet_convert.h"
#include "platform/physics/physics_entries.h"
#include "platform/physics/wheel_collider.h"

namespace vel {

using namespace physics_detail;

namespace {

constexpr int kIterations = 4;              // Gauss-Seidel passes over the wheels of a body
constexpr float kMinRollingSpeed = 1.0f;    // m/s: sideways slip is measured against at least this
constexpr float kStaticSlipSpeed = 0.05f;   // m/s: below this slip the tyre holds like static friction
constexpr float kMaxStiffness = 1.0e6f;     // stands in for an infinite or undefined stiffness
constexpr float kBumpStopBias = 0.2f;       // share of a bottomed-out penetration removed per step
constexpr float kBumpStopMaxSpeed = 1.0f;   // m/s: the bump stop's push-out speed at most
constexpr float kMinSpinInertia = 1e-3f;    // kg·m²

float safe(float x, float fallback = 0.0f) { return std::isfinite(x) ? x : fallback; }

float usableStiffness(float s) {
    if (std::isnan(s) || s > kMaxStiffness) return kMaxStiffness;
    return std::max(s, 0.0f);
}

// The tyre's implicit impulse, solved for the slip x it leaves behind (P = (a - scale·x) / c):
// P matches the curve g when F(x) = a - scale·x - k·g(x) = 0, k = c·dt·stiffness. F falls
// on the rising piece and on the flat tail, and on the cubic step between them it has at most
// one dip; cut at those turning points every span is monotonic, and the root in the first span
// where F changes sign is exact on the quadratic and the flat piece, a bracketed Newton on the
// cubic. Doubles, since k·g spans many orders of magnitude across stiffnesses.
class SlipRoot {
public:
    SlipRoot(const WheelFrictionCurve::Shape& g, double a, double scale, double k)
        : a_(a), scale_(scale), k_(k), es_(g.extremumSlip), as_(g.asymptoteSlip),
          ev_(g.extremumValue), av_(g.asymptoteValue) {}

    double F(double x) const { return a_ - scale_ * x - k_ * curve(x); }

    // The smallest root in [lo, hi], given F(lo) > 0 >= F(hi).
    double firstRoot(double lo, double hi) const {
        double cuts[4];
        int n = 0;
        cuts[n++] = es_;
        if (as_ > es_) {
            // F' = 0 on the step where 6·k·(ev - av)·t·(1 - t) = scale·(as - es).
            const double m = ev_ > av_ && k_ > 0 ? scale_ * (as_ - es_) / (6.0 * k_ * (ev_ - av_)) : 1.0;
            if (m < 0.25) {
                const double r = std::sqrt(1.0 - 4.0 * m);
                cuts[n++] = es_ + 0.5 * (1.0 - r) * (as_ - es_);
                cuts[n++] = es_ + 0.5 * (1.0 + r) * (as_ - es_);
            }
            cuts[n++] = as_;
        }
        double left = lo;
        for (int i = 0; i < n; ++i) {
            if (cuts[i] <= left) continue;
            if (cuts[i] >= hi) break;
            if (F(cuts[i]) <= 0) return within(left, cuts[i]);
            left = cuts[i];
        }
        return within(left, hi);
    }

private:
    double curve(double x) const {
        if (x < es_) {
            const double u = x / es_;
            return ev_ * u * (2.0 - u);
        }
        if (x >= as_) return av_;
        const double t = (x - es_) / (as_ - es_);
        return ev_ + (av_ - ev_) * t * t * (3.0 - 2.0 * t);
    }

    // The root of F in [lo, hi], where F is monotonic and F(lo) > 0 >= F(hi).
    double within(double lo, double hi) const {
        const double mid = 0.5 * (lo + hi);
        double x;
        if (mid < es_) {
            // a - scale·x - k·ev·(2x/es - x²/es²) = 0: the smaller root, in the stable form.
            const double A = k_ * ev_ / (es_ * es_);
            const double B = scale_ + 2.0 * k_ * ev_ / es_;
            x = 2.0 * a_ / (B + std::sqrt(std::max(B * B - 4.0 * A * a_, 0.0)));
        } else if (mid >= as_) {
            x = (a_ - k_ * av_) / scale_;
        } else {
            x = newton(lo, hi);
        }
        return std::clamp(x, lo, hi);
    }

    double newton(double lo, double hi) const {
        const double D = as_ - es_;
        double flo = F(lo), fhi = F(hi);
        double x = flo - fhi > 0 ? lo + (hi - lo) * flo / (flo - fhi) : 0.5 * (lo + hi);
        for (int i = 0; i < 12; ++i) {
            const double f = F(x);
            if (f > 0) lo = x, flo = f;
            else hi = x, fhi = f;
            const double t = (x - es_) / D;
            const double slope = -scale_ - k_ * (av_ - ev_) * 6.0 * t * (1.0 - t) / D;
            double next = slope < 0 ? x - f / slope : 0.5 * (lo + hi);
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);  // left the bracket
            if (std::fabs(next - x) <= 1e-9 * std::max(1.0, std::fabs(x))) return next;
            x = next;
        }
        return x;
    }

    double a_, scale_, k_, es_, as_, ev_, av_;
};

// The impulse (>= 0) a tyre gives over one step so that its force matches the curve at the slip
// it leaves behind: P = dt·G(a - c·P), with P in [0, a/c], where a/c stops the slip completely;
// that bound keeps the tyre from ever reversing the slip, whatever the stiffness. `cap` (the
// load's share) bounds it further: a root above it would be cut to it anyway. Where the curve
// crosses more than once the smallest slip left (the most grip) is taken.
} // namespace

float WheelSolver::tyreImpulse(float a, float c, float scale, const WheelFrictionCurve::Shape& curve, float stiffness,
                               float dt, float cap) {
    if (a <= 0 || c <= 0) return 0;
    float stop = a / c;
    if (a < kStaticSlipSpeed) return stop;
    float hi = std::min(stop, cap);
    if (!std::isfinite(a) || !(scale > 0)) return hi;
    SlipRoot root(curve, a, scale, static_cast<double>(c) * dt * stiffness);
    const double xTop = static_cast<double>(a) / scale;                      // no impulse
    const double xLow = (static_cast<double>(a) - static_cast<double>(c) * hi) / scale;  // the bound's impulse
    if (root.F(xLow) <= 0) return hi;
    if (root.F(xTop) >= 0) return 0;
    const double x = root.firstRoot(xLow, xTop);
    return std::clamp(static_cast<float>((a - scale * x) / c), 0.0f, hi);
}

namespace {

struct LocalBody {
    btVector3 v, w, com, linF, angF;
    btMatrix3x3 invI;
    float invMass;

    explicit LocalBody(const btRigidBody& b)
        : v(b.getLinearVelocity()), w(b.getAngularVelocity()), com(b.getCenterOfMassPosition()),
          linF(b.getLinearFactor()), angF(b.getAngularFactor()), invI(b.getInvInertiaTensorWorld()),
          invMass(b.getInvMass()) {}

    btVector3 pointVelocity(const btVector3& r) const { return v + w.cross(r); }
    void applyImpulse(const btVector3& j, const btVector3& r) {
        v += j * linF * invMass;
        w += invI * r.cross(j * linF) * angF;
    }
    // Velocity change along d at r per unit impulse along d.
    float response(const btVector3& d, const btVector3& r) const {
        btVector3 dv = d * linF * invMass + (invI * r.cross(d * linF) * angF).cross(r);
        return d.dot(dv);
    }
};

btVector3 groundVelocity(const WheelSolver::Contact& c) {
    const btRigidBody* g = c.groundBody ? c.groundBody : c.groundKinematic;
    if (!g) return btVector3(0, 0, 0);
    btVector3 p = toBt(c.point);
    return g->getVelocityInLocalPoint(p - g->getCenterOfMassPosition());
}

} // namespace

void WheelSolver::solve(btRigidBody& body, std::vector<Contact>& contacts, float sprungWeight, float dt, bool push) {
    LocalBody lb(body);
    sprungWeight = safe(sprungWeight);

    // Suspension, one pass: spring and damper push along the ground normal; a bottomed-out wheel
    // also stops the approach like a contact.
    for (Contact& c : contacts) {
        WheelCollider& wc = *c.wheel;
        WheelEntry& e = *c.entry;
        c.spinInertia = std::max(0.5f * safe(wc.mass, 1.0f) * c.radius * c.radius, kMinSpinInertia);
        float motor = safe(wc.motorTorque);
        e.omega = safe(e.omega) + motor * dt / c.spinInertia;
        c.load = 0;
        c.forwardSlip = c.sidewaysSlip = 0;
        c.hasFrame = false;
        if (!c.grounded) {
            c.compression = 0;
            continue;
        }
        btVector3 n = toBt(c.normal);
        btVector3 up = toBt(c.up);
        btVector3 r = toBt(c.point) - lb.com;
        c.arm = fromBt(r);
        float extension = std::clamp(c.distance - c.radius, 0.0f, c.travel);
        float x = c.travel - extension;
        c.compression = c.travel > 0 ? x / c.travel : 1.0f;
        btVector3 vrel = lb.pointVelocity(r) - groundVelocity(c);
        float compressing = -vrel.dot(up);
        float k = std::max(safe(wc.suspensionSpring.spring), 0.0f);
        float target = std::clamp(safe(wc.suspensionSpring.targetPosition, 0.5f), 0.0f, 1.0f);
        float respN = lb.response(n, r);
        float massN = respN > 0 ? 1.0f / respN : 0.0f;
        // A damper stronger than massN/dt would reverse the motion within one step.
        float damper = std::min(std::max(safe(wc.suspensionSpring.damper), 0.0f), massN / dt);
        float force = std::max(sprungWeight + k * (x - target * c.travel) + damper * compressing, 0.0f);
        float impulse = force * dt;
        float penetration = c.radius - c.distance;
        if (penetration > 0) {
            float approach = -vrel.dot(n);
            float stop = std::max(approach, 0.0f) + std::min(penetration * kBumpStopBias / dt, kBumpStopMaxSpeed);
            impulse += stop * massN;
        }
        lb.applyImpulse(n * impulse, r);
        if (c.groundBody && push)
            c.groundBody->applyImpulse(-n * impulse, toBt(c.point) - c.groundBody->getCenterOfMassPosition());
        c.load = impulse / dt;

        // Tyre frame on the ground.
        btVector3 fwd = toBt(c.forward);
        btVector3 f = fwd - n * fwd.dot(n);
        if (f.length2() < 1e-8f) continue;
        f.normalize();
        btVector3 s = n.cross(f);
        c.groundForward = fromBt(f);
        c.groundSide = fromBt(s);
        c.hasFrame = true;
        float respF = lb.response(f, r) + c.radius * c.radius / c.spinInertia;
        float respS = lb.response(s, r);
        c.massLong = respF > 0 ? 1.0f / respF : 0.0f;
        c.massLat = respS > 0 ? 1.0f / respS : 0.0f;
        c.rollingScale = std::max(std::fabs(vrel.dot(f)), kMinRollingSpeed);
        c.limit = std::max(safe(wc.frictionLimit), 0.0f) * c.load * dt;
        c.accLong = c.accLat = 0;
        c.forwardCurve = wc.forwardFriction.shape();
        c.sidewaysCurve = wc.sidewaysFriction.shape();
        c.forwardStiffness = usableStiffness(wc.forwardFriction.stiffness);
        c.sidewaysStiffness = usableStiffness(wc.sidewaysFriction.stiffness);
    }

    // Tyre forces: Gauss-Seidel over the wheels so that four wheels together never overshoot.
    for (int it = 0; it < kIterations; ++it) {
        for (Contact& c : contacts) {
            if (!c.hasFrame || c.limit <= 0) continue;
            WheelEntry& e = *c.entry;
            btVector3 r = toBt(c.arm);
            btVector3 f = toBt(c.groundForward);
            btVector3 s = toBt(c.groundSide);
            btVector3 vrel = lb.pointVelocity(r) - groundVelocity(c);
            float cLong = c.massLong > 0 ? 1.0f / c.massLong : 0.0f;
            float cLat = c.massLat > 0 ? 1.0f / c.massLat : 0.0f;
            // Slip with this wheel's own impulse taken out again.
            float uLong = e.omega * c.radius - vrel.dot(f) + c.accLong * cLong;
            float uLat = vrel.dot(s) - c.accLat * cLat;
            float pLong = std::copysign(
                tyreImpulse(std::fabs(uLong), cLong, 1.0f, c.forwardCurve, c.forwardStiffness, dt, c.limit), uLong);
            float pLat = -std::copysign(
                tyreImpulse(std::fabs(uLat), cLat, c.rollingScale, c.sidewaysCurve, c.sidewaysStiffness, dt, c.limit),
                uLat);
            // Both directions share what the load allows.
            float total = std::sqrt(pLong * pLong + pLat * pLat);
            if (total > c.limit) {
                pLong *= c.limit / total;
                pLat *= c.limit / total;
            }
            float dLong = pLong - c.accLong;
            float dLat = pLat - c.accLat;
            lb.applyImpulse(f * dLong + s * dLat, r);
            e.omega -= dLong * c.radius / c.spinInertia;
            c.accLong = pLong;
            c.accLat = pLat;
        }
    }

    for (Contact& c : contacts) {
        WheelCollider& wc = *c.wheel;
        WheelEntry& e = *c.entry;
        float brake = std::max(safe(wc.brakeTorque), 0.0f) * dt / c.spinInertia;
        e.omega = std::fabs(e.omega) <= brake ? 0.0f : e.omega - std::copysign(brake, e.omega);
        if (!c.hasFrame) continue;
        btVector3 r = toBt(c.arm);
        btVector3 vrel = lb.pointVelocity(r) - groundVelocity(c);
        float vLong = vrel.dot(toBt(c.groundForward));
        c.forwardSlip = e.omega * c.radius - vLong;
        c.sidewaysSlip = vrel.dot(toBt(c.groundSide)) / std::max(std::fabs(vLong), kMinRollingSpeed);
        if (c.groundBody && push) {
            btVector3 j = toBt(c.groundForward) * c.accLong + toBt(c.groundSide) * c.accLat;
            c.groundBody->applyImpulse(-j, toBt(c.point) - c.groundBody->getCenterOfMassPosition());
        }
    }

    if (!push) return;
    body.setLinearVelocity(lb.v);
    body.setAngularVelocity(lb.w);
}

} // namespace vel
