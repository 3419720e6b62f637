/*
 * Writes a CSV row per networked car at the end of a frame, stamped with the room's shared time
 * that the poses belong to. open starts the file with the header and clears the failure flag,
 * endFrame gathers the rows in frame_ and hands them over in one write, and close or the
 * destructor releases the file. Nothing is recorded while no file is open, outside a room, or
 * after a write has failed.
 */
#include "game/diagnostics/pose_trace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "game/netsync/car_lag_compensation.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/rigid_body.h"

namespace game {

PoseTrace::~PoseTrace() { close(); }

bool PoseTrace::open(const std::filesystem::path& path, std::string& error) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write the pose trace " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::fputs(kHeader, file_);
    // Flushed at once, so the header is in the file even if no frame ever adds a row.
    std::fflush(file_);
    frame_.reserve(4096);
    writeFailed_ = false;
    return true;
}

void PoseTrace::close() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
}

void PoseTrace::endFrame() {
    if (!file_ || writeFailed_) return;
    auto* rc = world_.findSystem<vel::RoomClient>();
    if (!rc || !rc->inRoom()) return;
    // The poses stand where the last physics step left them: the part of the frame no step has
    // used yet lies before the moment the frame stands for (the same stamp the car's stream gets).
    const vel::Time& time = world_.time();
    // Dividing by timeScale turns the unstepped remainder into unscaled seconds: 0.01 left at half
    // speed is 0.02. A zero scale would divide by zero, so a stopped world counts as 0.
    const double unstepped =
        time.timeScale > 0.0f ? std::clamp(time.stepAccumulator / time.timeScale, 0.0, 1.0) : 0.0;
    const double t = rc->frameServerTime() - unstepped;
    frame_.clear();
    char row[320];
    for (CarLagCompensation* car : world_.findAll<CarLagCompensation>()) {
        vel::RigidBody* body = car->body.get();
        auto* view = car->object().get<vel::NetworkView>();
        if (!body || !view || !view->isActiveAndEnabled() || !view->registered()) continue;
        const vel::Vec3 p = body->position(), v = body->velocity();
        const vel::Quat q = body->rotation();
        const vel::Vec3 up = q * vel::Vec3{0, 1, 0};
        // Degrees between the car's up axis and the world's: 0 upright, 90 on its side, 180 on its
        // roof. Rounding can push up.y just past 1, where acos gives NaN, hence the clamp.
        const double tilt = std::acos(std::clamp(static_cast<double>(up.y), -1.0, 1.0)) * 57.29577951308232;
        int n = std::snprintf(row, sizeof row,
                              "%lld,%.6f,%d,%d,%d,%.4f,%.4f,%.4f,%.6f,%.6f,%.6f,%.6f,%.4f,%.4f,%.4f,%.2f\n",
                              static_cast<long long>(time.frameCount), t, view->isMine() ? 1 : 0,
                              view->ownerActor(), view->viewId(), p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y,
                              v.z, tilt);
        if (n <= 0 || frame_.size() + static_cast<size_t>(n) > kMaxFrameBytes) {
            ++dropped_;
            continue;
        }
        frame_.append(row, static_cast<size_t>(n));
        ++rows_;
    }
    if (frame_.empty()) return;
    if (std::fwrite(frame_.data(), 1, frame_.size(), file_) != frame_.size() || std::fflush(file_) != 0) {
        if (!writeFailed_)
            world_.log().error(std::string("pose trace: writing failed (") + std::strerror(errno) +
                               "); rows are dropped from here on");
        writeFailed_ = true;
    }
}

} // namespace game
