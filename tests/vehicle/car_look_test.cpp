// What the car templates draw: lofted shells told apart by silhouette, closed meshes facing
// outward, spoked rims, and lamps that glow on themselves rather than lighting the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/content/car_bodies.h"
#include "game/content/cars.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/render/lamp_glow.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

using namespace game;

namespace {

// Every triangle's front (clockwise, left-handed: (b - a) x (c - a)) faces away from `inside`.
int inwardFaces(const vel::Mesh& m, vel::Vec3 (*inside)(vel::Vec3)) {
    int bad = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        vel::Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], c = m.positions[m.indices[i + 2]];
        vel::Vec3 n = vel::Vec3::cross(b - a, c - a);
        if (n.length() < 1e-7f) continue;
        vel::Vec3 centre = (a + b + c) * (1.0f / 3.0f);
        if (vel::Vec3::dot(n, centre - inside(centre)) < 0) ++bad;
    }
    return bad;
}

BodyProfile sampleProfile() {
    BodyProfile p;
    p.length = 4.0f;
    p.top = {{0, 0.4f}, {0.3f, 1.0f}, {0.7f, 1.0f}, {1, 0.4f}};
    p.bottom = {{0, 0.0f}, {1, 0.0f}};
    p.halfWidth = {{0, 0.8f}, {1, 0.8f}};
    p.belt = 0.5f;
    return p;
}

} // namespace

TEST(CarBodies, TheLoftedShellIsClosedFacesOutwardAndHasAGlassBand) {
    auto m = loftBody(sampleProfile(), 40, 24);
    ASSERT_TRUE(m->valid());
    ASSERT_EQ(m->subMeshCount(), 2);
    EXPECT_GT(m->subMesh(1).indexCount, 60u) << "glass";
    EXPECT_GT(m->triangleCount(), 300u);
    EXPECT_LT(m->triangleCount(), 5000u);
    // Closed: every edge is shared by exactly two triangles.
    std::multiset<std::pair<uint32_t, uint32_t>> edges;
    for (size_t i = 0; i + 2 < m->indices.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            uint32_t a = m->indices[i + k], b = m->indices[i + (k + 1) % 3];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    for (const auto& e : edges) EXPECT_EQ(edges.count(e), 2u) << e.first << "-" << e.second;
    EXPECT_EQ(inwardFaces(*m, [](vel::Vec3 p) { return vel::Vec3{0, 0.2f, p.z * 0.9f}; }), 0);
    // Above the belt the cabin narrows toward the roof.
    const vel::Bounds& b = m->bounds();
    EXPECT_NEAR(b.size().x, 1.6f, 0.02f);
    EXPECT_NEAR(b.max.y, 1.0f, 0.02f);
}

TEST(CarBodies, RimsFaceOutwardOnTheirSide) {
    for (bool plusX : {true, false}) {
        auto m = tyreWithRim(0.34f, 0.24f, plusX, 5);
        ASSERT_TRUE(m->valid());
        ASSERT_EQ(m->subMeshCount(), 2);
        // The outermost rim points lie on the outward side.
        float outward = 0;
        vel::SubMesh rim = m->subMesh(1);
        for (uint32_t i = rim.firstIndex; i < rim.firstIndex + rim.indexCount; ++i)
            outward += m->positions[m->indices[i]].x;
        EXPECT_EQ(outward > 0, plusX);
    }
}

TEST(CarLooks, EachTemplateHasItsOwnShellLampsThatGlowAndTheSameColliders) {
    vel::World world;
    vel::WorldScope scope(world);
    registerCarTemplates(world);
    std::set<std::vector<float>> silhouettes;
    for (const CarTemplateInfo& info : carTemplates()) {
        vel::SceneObject* car = world.instantiate(info.templateName, {0, 2, 0});
        ASSERT_NE(car, nullptr);
        vel::SceneObject* body = car->findDescendant(kCarBodyPart);
        ASSERT_NE(body, nullptr);
        auto* shell = body->get<vel::MeshRenderer>();
        ASSERT_NE(shell, nullptr);
        ASSERT_EQ(shell->materials.size(), 2u) << "paint and glass";
        EXPECT_FALSE(shell->materials[0]->transparent);
        EXPECT_TRUE(shell->materials[1]->transparent);
        EXPECT_GT(shell->mesh->triangleCount(), 1000u);
        // The silhouette: the shell's top over its length, sampled.
        std::vector<float> top(8, -10.0f);
        const vel::Bounds& bb = shell->mesh->bounds();
        for (const vel::Vec3& p : shell->mesh->positions) {
            int slot = std::clamp(static_cast<int>((p.z - bb.min.z) / bb.size().z * 8.0f), 0, 7);
            top[static_cast<size_t>(slot)] = std::max(top[static_cast<size_t>(slot)], std::round(p.y * 10.0f) / 10.0f);
        }
        silhouettes.insert(top);
        // Physics sees the chassis box, whatever the shell looks like.
        EXPECT_NE(body->get<vel::BoxCollider>(), nullptr);
        // Brake lamps: a glowing lens, light that reaches little past the bumper.
        for (const char* name : {"BrakeLightRight", "BrakeLightLeft"}) {
            vel::SceneObject* lamp = car->findDescendant(name);
            ASSERT_NE(lamp, nullptr) << name;
            EXPECT_NE(lamp->get<vel::LampGlow>(), nullptr);
            EXPECT_LE(lamp->get<vel::Light>()->range, 2.0f);
        }
        vel::SceneObject* wheel = car->findDescendant("FrontLeft");
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->get<vel::MeshRenderer>()->materials.size(), 2u) << "tyre and rim";
        bool spoiler = car->findDescendant("Spoiler") != nullptr;
        EXPECT_EQ(spoiler, info.templateName == kSportsCarTemplate);
    }
    EXPECT_EQ(silhouettes.size(), carTemplates().size());
}

// Worlds of one process (the bots) draw their cars from one set of meshes: each template's
// shell, tyres and trim are made once, whichever world copies the template, and the three
// templates keep their own.
TEST(CarLook, TheWorldsOfAProcessShareEachTemplatesMeshes) {
    std::vector<std::unique_ptr<vel::World>> worlds;
    std::vector<std::set<const vel::Mesh*>> meshesOf[2];
    for (int i = 0; i < 2; ++i) {
        auto& w = *worlds.emplace_back(std::make_unique<vel::World>());
        registerCarTemplates(w);
        for (const CarTemplateInfo& info : carTemplates()) {
            vel::SceneObject* car = w.instantiate(info.templateName, {});
            ASSERT_NE(car, nullptr);
            std::set<const vel::Mesh*> meshes;
            for (vel::MeshRenderer* r : car->getAllInChildren<vel::MeshRenderer>(true))
                if (r->mesh && r->mesh->vertexCount() > 0) meshes.insert(r->mesh.get());
            meshesOf[i].push_back(meshes);
        }
    }
    ASSERT_EQ(meshesOf[0].size(), meshesOf[1].size());
    for (size_t t = 0; t < meshesOf[0].size(); ++t) {
        SCOPED_TRACE(carTemplates()[t].templateName);
        EXPECT_GT(meshesOf[0][t].size(), 4u);
        EXPECT_EQ(meshesOf[0][t], meshesOf[1][t]) << "the second world made meshes of its own";
    }
    const vel::Mesh* hatchbackShell = worlds[0]->find(kHatchbackTemplate)->findChild(kCarBodyPart)->get<vel::MeshRenderer>()->mesh.get();
    const vel::Mesh* policeShell = worlds[0]->find(kPoliceCarTemplate)->findChild(kCarBodyPart)->get<vel::MeshRenderer>()->mesh.get();
    EXPECT_NE(hatchbackShell, policeShell);
}
