/*
 * Walks up the parents until it meets a draw pose or the root, then composes local transforms on
 * the way back down, multiplying scales per axis without shear.
 */
#include "platform/render/draw_pose.h"

namespace vel {

DrawPose DrawPose::of(const SceneObject& o) {
    if (o.hasDrawPose()) return {o.drawPosition(), o.drawRotation(), o.lossyScale()};
    const SceneObject* p = o.parent();
    if (!p) return {o.localPosition(), o.localRotation(), o.localScale()};
    DrawPose parent = of(*p);
    DrawPose out;
    out.rotation = parent.rotation * o.localRotation();
    out.scale = Vec3::scale(parent.scale, o.localScale());
    out.position = parent.position + parent.rotation * Vec3::scale(parent.scale, o.localPosition());
    return out;
}

} // namespace vel
