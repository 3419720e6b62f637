// GLSL sources of the scene renderer (GLSL 3.30 core).
#pragma once

namespace vel::shaders {

// Holds the GLSL text for four programs: lit meshes, the depth-only shadow pass, the sky and the
// particles. The C++ side reaches them through uniform names and attribute locations, so a rename
// on one side has to be made on the other. The lit pair has no version line and does not compile
// until its prefix is added, while the others carry their own. Lit meshes and shadow casters share
// the locations of position and instance matrix, and lit meshes and particles take the same fog
// uniforms. The light loop runs to uLightCount, which callers must keep within MAX_LIGHTS.
inline constexpr int kMaxLights = 8;

// The lit program is built once per quality variant: the source is prefixed with
// "#define SHADOW_TAPS n" (0, 1, 5), "#define MAX_LIGHTS n" and "#define CUTAWAY 0|1" after the
// version line. Only the cut-away variant discards, so every other draw keeps early depth tests.
inline constexpr const char* kLitVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aInst0;
layout(location = 5) in vec4 aInst1;
layout(location = 6) in vec4 aInst2;
layout(location = 7) in vec4 aInst3;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform int uInstanced;
uniform mat4 uViewProj;
uniform mat4 uShadowMat;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUv;
#if SHADOW_TAPS > 0
out vec4 vShadow;
#endif
void main() {
    mat4 model = uInstanced != 0 ? mat4(aInst0, aInst1, aInst2, aInst3) : uModel;
    vec4 w = model * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = uInstanced != 0 ? mat3(model) * aNormal : uNormalMat * aNormal;
    vColor = aColor;
    vUv = aUv;
#if SHADOW_TAPS > 0
    vShadow = uShadowMat * w;
#endif
    gl_Position = uViewProj * w;
}
)";

// Lighting runs in linear light: colours are decoded from sRGB, lit, tone mapped and encoded
// again; fog mixes in display space so the far ground meets the sky's horizon exactly.
inline constexpr const char* kLitFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec2 vUv;
#if SHADOW_TAPS > 0
in vec4 vShadow;
#endif
out vec4 outColor;
uniform vec4 uColor;
uniform vec3 uEmission;
uniform float uSmooth;
uniform int uLit;
uniform float uNoise;        // strength of the fine surface grain (asphalt, grass), 0 = none
uniform float uNoiseScale;   // grain cells per metre
uniform float uWindows;      // storey height of a window grid on walls, 0 = none
uniform float uNight;        // 0 by day .. 1 at night (the sky's blend)
uniform float uNightGlow;    // 1: emission grows as the sky darkens (neon, signs)
uniform vec3 uAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uNightLight;    // the night sky's own light, not dimmed by the probe
uniform vec4 uCutaway;       // xyz: the point the view is about, w: radius (0 = no cut-away)
uniform float uReflect;
uniform vec3 uEye;
uniform int uHasSun;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uSkyTop;
uniform vec3 uSkyHorizon;
uniform float uExposure;
uniform int uLightCount;
uniform vec4 uLightPos[MAX_LIGHTS];
uniform vec4 uLightColor[MAX_LIGHTS];
uniform vec4 uLightDir[MAX_LIGHTS];
uniform sampler2DShadow uShadowMap;
uniform int uShadows;
uniform float uShadowTexel;
uniform int uFogOn;
uniform vec3 uFogColor;
uniform vec2 uFogRange;

vec3 toLinear(vec3 c) { return c * c * (c * 0.3 + 0.7); }  // close to pow(c, 2.2), cheaper
vec3 toDisplay(vec3 c) { return sqrt(c) * (1.12 - 0.12 * c); }
vec3 toneMap(vec3 c) {
    c *= uExposure;
    return clamp((c * (2.51 * c + 0.03)) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
}

float sunShadow(vec3 n, vec3 l) {
#if SHADOW_TAPS > 0
    if (uShadows == 0) return 1.0;
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    float bias = max(0.0025 * (1.0 - dot(n, l)), 0.0008);
    float z = p.z - bias;
    float s = texture(uShadowMap, vec3(p.xy, z));
#if SHADOW_TAPS > 1
    float o = uShadowTexel * 1.5;
    s += texture(uShadowMap, vec3(p.xy + vec2(-o, -o), z));
    s += texture(uShadowMap, vec3(p.xy + vec2(o, -o), z));
    s += texture(uShadowMap, vec3(p.xy + vec2(-o, o), z));
    s += texture(uShadowMap, vec3(p.xy + vec2(o, o), z));
    s *= 0.2;
#endif
    return s;
#else
    return 1.0;
#endif
}

// Sine-free hash: a software rasteriser pays dearly for sin() per pixel.
float hash2(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
float grain(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hash2(i), b = hash2(i + vec2(1, 0)), c = hash2(i + vec2(0, 1)), d = hash2(i + vec2(1, 1));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

vec3 skyAt(vec3 r) {
    float up = clamp(r.y, 0.0, 1.0);
    vec3 s = mix(uSkyHorizon, uSkyTop, sqrt(up));
    return r.y < 0.0 ? s * mix(1.0, 0.35, clamp(-r.y * 3.0, 0.0, 1.0)) : s;
}

// Screen-door fade of what stands between the eye and the followed car: dithered away inside
// a cylinder along the line of sight, up to a little before the car (so the car stays whole).
void cutaway() {
#if CUTAWAY
    if (uCutaway.w <= 0.0) return;
    vec3 axis = uCutaway.xyz - uEye;
    float len = length(axis);
    if (len < 1e-3) return;
    axis /= len;
    vec3 p = vWorld - uEye;
    float t = dot(p, axis);
    if (t <= 0.0 || t > len - 3.0) return;
    float off = length(p - axis * t);
    float keep = smoothstep(uCutaway.w * 0.55, uCutaway.w, off);
    if (hash2(floor(gl_FragCoord.xy)) > keep * 0.85 + 0.15) discard;
#endif
}

void main() {
    cutaway();
    vec4 base = uColor * vColor;
    vec3 c = base.rgb;
    if (uNoise > 0.0) {
        vec2 q = vWorld.xz * uNoiseScale;
        float g = grain(q) * 0.6 + grain(q * 3.7) * 0.4;
        float patchy = grain(vWorld.xz * 0.045);  // "patch" is reserved in GLSL ES
        c *= 1.0 + uNoise * ((g - 0.5) * 0.9 + (patchy - 0.5) * 0.7);
    }
    vec3 emission = uEmission * (uNightGlow > 0.5 ? 0.06 + 0.94 * uNight : 1.0);
    float glossBoost = 0.0;
    if (uWindows > 0.0 && abs(vNormal.y) < 0.3) {
        // Windows on walls: a grid of storeys and bays, dark glass by day, some lit at night.
        vec3 nn = normalize(vNormal);
        float along = abs(nn.x) > abs(nn.z) ? vWorld.z : vWorld.x;
        vec2 g = vec2(along / (uWindows * 0.9), vWorld.y / uWindows);
        vec2 f = fract(g);
        float pane = step(0.18, f.x) * step(f.x, 0.82) * step(0.28, f.y) * step(f.y, 0.8) * step(1.0, vWorld.y / uWindows);
        if (pane > 0.5) {
            c = mix(c, vec3(0.1, 0.13, 0.17), 0.85);
            glossBoost = 0.6;
            float on = step(0.55, hash2(floor(g) + floor(vWorld.xz * 0.01)));
            emission += vec3(0.9, 0.62, 0.3) * on * uNight * 0.5;
        }
    }
    if (uLit != 0) {
        vec3 albedo = toLinear(c);
        vec3 n = normalize(vNormal);
        if (!gl_FrontFacing) n = -n;
        vec3 v = normalize(uEye - vWorld);
        float shininess = mix(10.0, 420.0, uSmooth * uSmooth);
        float specAmount = uSmooth * uReflect * (shininess + 8.0) / 60.0;
        vec3 diffuse = mix(uGroundAmbient, uAmbient, n.y * 0.5 + 0.5) * uReflect + uNightLight * (0.65 + 0.35 * n.y);
        vec3 spec = vec3(0.0);
        if (uHasSun != 0) {
            vec3 l = -uSunDir;
            float ndl = max(dot(n, l), 0.0);
            float sh = ndl > 0.0 ? sunShadow(n, l) : 0.0;
            diffuse += uSunColor * ndl * sh;
            vec3 h = normalize(l + v);
            spec += uSunColor * pow(max(dot(n, h), 0.0), shininess) * specAmount * sh * ndl;
        }
        for (int i = 0; i < uLightCount; ++i) {
            vec3 d = uLightPos[i].xyz - vWorld;
            float dist = length(d);
            vec3 l = d / max(dist, 1e-4);
            // Full near the lamp, easing to nothing at its range: a lamp lights what it reaches.
            float q = clamp(dist / uLightPos[i].w, 0.0, 1.0);
            float att = 1.0 - q * q;
            att *= att;
            if (uLightColor[i].w > 0.5) {
                float cosAngle = dot(-l, uLightDir[i].xyz);
                att *= smoothstep(uLightDir[i].w, mix(uLightDir[i].w, 1.0, 0.55), cosAngle);
            }
            // The road takes a lamp's light at a grazing angle; shading it as if the lamp stood a
            // little higher keeps a head lamp's pool readable down the road.
            float ndl = max(dot(n, normalize(d + vec3(0.0, 3.5, 0.0))), 0.0);
            diffuse += uLightColor[i].rgb * ndl * att;
            vec3 h = normalize(l + v);
            spec += uLightColor[i].rgb * pow(max(dot(n, h), 0.0), shininess) * specAmount * att * ndl;
        }
        // Glossy surfaces mirror the sky, most at grazing angles.
        float fresnel = 0.04 + 0.96 * pow(1.0 - max(dot(n, v), 0.0), 5.0);
        float gloss = max(uSmooth * uSmooth, glossBoost);
        vec3 mirror = skyAt(reflect(-v, n)) * fresnel * gloss * uReflect;
        c = albedo * diffuse + spec + mirror + emission;
        c = toDisplay(toneMap(c));
    } else {
        c += emission;
    }
    if (uFogOn != 0) {
        float f = clamp((length(uEye - vWorld) - uFogRange.x) / max(uFogRange.y - uFogRange.x, 1e-3), 0.0, 1.0);
        c = mix(c, uFogColor, f * f * (3.0 - 2.0 * f));
    }
    outColor = vec4(c, base.a);
}
)";

// Places shadow casters as kLitVertex places lit meshes: the same position at location 0, the same
// four matrix columns at 4 to 7, and the same switch between them and uModel. The two must change
// together, since the lit pass projects its world position with uShadowMat and compares the depth
// with what was drawn here; a differently built model matrix would slide the shadow off its
// caster. uViewProj is the light's matrix here, and uShadowMat has to equal it with no bias folded
// in, because sunShadow() itself maps clip -1..1 to texture 0..1: clip x 0.5 reads at 0.75.
inline constexpr const char* kShadowVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 4) in vec4 aInst0;
layout(location = 5) in vec4 aInst1;
layout(location = 6) in vec4 aInst2;
layout(location = 7) in vec4 aInst3;
uniform mat4 uModel;
uniform int uInstanced;
uniform mat4 uViewProj;
void main() {
    mat4 model = uInstanced != 0 ? mat4(aInst0, aInst1, aInst2, aInst3) : uModel;
    gl_Position = uViewProj * model * vec4(aPos, 1.0);
}
)";

inline constexpr const char* kShadowFragment = R"(#version 330 core
void main() {}
)";

// A full-screen triangle; the direction of each pixel comes from the inverse view-projection.
// A full-screen triangle at the far plane, drawn after the opaque meshes where nothing else
// stands; the direction of each pixel comes from the inverse view-projection.
inline constexpr const char* kSkyVertex = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// The direction comes from unprojecting the pixel at the near and far planes and subtracting, so
// the camera's position drops out. The square root makes the gradient climb fast off the horizon:
// dir.y = 0.25 is halfway to the zenith colour. Clouds lie on a flat layer reached by dividing by
// dir.y; the added 0.08 bounds that near the horizon, where the cover fades to nothing. Stars fill
// about one direction cell in 400 and show only once uBlend passes one third, where 1.5 * uBlend -
// 0.5 leaves zero. Below the horizon the colour darkens to 55 percent by dir.y = -0.25.
inline constexpr const char* kSkyFragment = R"(#version 330 core
in vec2 vNdc;
out vec4 outColor;
uniform mat4 uInvViewProj;
uniform vec3 uDayTop;
uniform vec3 uDayHorizon;
uniform vec3 uNightTop;
uniform vec3 uNightHorizon;
uniform float uBlend;
uniform vec3 uSunDir;
uniform float uSunStrength;
uniform vec3 uSunTint;
uniform int uClouds;
uniform float uTime;
float hash(vec3 p) { return fract(sin(dot(p, vec3(12.9898, 78.233, 45.164))) * 43758.5453); }
// Sine-free hash: a software rasteriser pays dearly for sin() per pixel.
float hash2(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
float noise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash2(i), hash2(i + vec2(1, 0)), f.x), mix(hash2(i + vec2(0, 1)), hash2(i + vec2(1, 1)), f.x), f.y);
}
void main() {
    vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
    float up = clamp(dir.y, 0.0, 1.0);
    float t = sqrt(up);
    float night = clamp(uBlend, 0.0, 1.0);
    vec3 day = mix(uDayHorizon, uDayTop, t);
    vec3 dark = mix(uNightHorizon, uNightTop, t);
    vec3 c = mix(day, dark, night);
    vec3 toSun = -uSunDir;
    float s = max(dot(dir, toSun), 0.0);
    // Toward the sun the horizon warms, most when the sun is low (dusk).
    float low = 1.0 - clamp(toSun.y * 3.0, 0.0, 1.0);
    c += uSunTint * pow(s, 6.0) * (1.0 - t) * (0.25 + 0.6 * low) * uSunStrength;
    if (uClouds != 0 && dir.y > 0.01) {
        vec2 p = dir.xz / (dir.y + 0.08) * 1.6 + vec2(uTime * 0.004, uTime * 0.0015);
        float n = noise(p) * 0.55 + noise(p * 2.3 + 7.1) * 0.3 + noise(p * 5.1 + 3.7) * 0.15;
        float cover = smoothstep(0.5, 0.78, n) * smoothstep(0.01, 0.16, dir.y);
        vec3 lit = mix(vec3(1.0), uSunTint, 0.35 + 0.4 * low) * (0.35 + 0.65 * uSunStrength);
        vec3 cloud = mix(lit, dark * 1.6 + vec3(0.05), night) * (0.82 + 0.18 * s);
        c = mix(c, cloud, cover * 0.85);
    }
    c += uSunTint * (smoothstep(0.9994, 0.99965, s) * 2.0 + pow(s, 400.0) * 0.5) * uSunStrength * (1.0 - night * 0.8);
    vec3 cell = floor(dir * 260.0);
    float star = step(0.9975, hash(cell)) * up;
    c += vec3(star) * clamp(night * 1.5 - 0.5, 0.0, 1.0);
    if (dir.y < 0.0) c = mix(c, c * 0.55, clamp(-dir.y * 4.0, 0.0, 1.0));
    outColor = vec4(c, 1.0);
}
)";

// Vertices arrive in world space: no model matrix is applied, so the buffer must hold corners
// already placed and turned. Colour passes through unlit. The attribute layout is this program's
// own: colour sits at location 1 and the texture coordinate at 2, where kLitVertex has normal and
// colour, so a vertex array set up for a mesh would feed wrong values here. aUv has to run from 0
// to 1 across a particle, because the fragment stage takes 0.5 as the centre and 0 and 1 as the
// rim. vWorld goes along so that fog is worked out per pixel, not per corner.
inline constexpr const char* kParticleVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
uniform mat4 uViewProj;
out vec4 vColor;
out vec2 vUv;
out vec3 vWorld;
void main() {
    vColor = aColor;
    vUv = aUv;
    vWorld = aPos;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// Shapes a round particle out of a square: r is 0 at uv (0.5, 0.5), 1 at the middle of a side and
// about 1.41 in a corner. Alpha of 0.003 or less is dropped, below one step of an 8-bit channel
// (1/255 is about 0.0039). The colour is not multiplied by alpha, so the blend function has to do
// it. Fog changes colour only, and it runs linearly where kLitFragment eases: a quarter of the way
// in gives 0.25 here and 0.156 on a mesh. The 1e-3 floor keeps an empty fog range from dividing by
// zero.
inline constexpr const char* kParticleFragment = R"(#version 330 core
in vec4 vColor;
in vec2 vUv;
in vec3 vWorld;
out vec4 outColor;
uniform vec3 uEye;
uniform int uFogOn;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
void main() {
    float r = length(vUv * 2.0 - 1.0);
    float a = vColor.a * smoothstep(1.0, 0.35, r);
    if (a <= 0.003) discard;
    vec3 c = vColor.rgb;
    if (uFogOn != 0) {
        float f = clamp((length(uEye - vWorld) - uFogRange.x) / max(uFogRange.y - uFogRange.x, 1e-3), 0.0, 1.0);
        c = mix(c, uFogColor, f);
    }
    outColor = vec4(c, a);
}
)";

} // namespace vel::shaders
