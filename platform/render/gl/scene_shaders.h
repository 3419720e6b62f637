// GLSL sources of the scene renderer (GLSL 3.30 core).
#pragma once

namespace vel::shaders {

inline constexpr int kMaxLights = 8;

inline constexpr const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat4 uShadowMat;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec4 vShadow;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = mat3(transpose(inverse(uModel))) * aNormal;
    vColor = aColor;
    vShadow = uShadowMat * w;
    gl_Position = uViewProj * w;
}
)";

inline constexpr const char* kLitFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec4 vShadow;
out vec4 outColor;
uniform vec4 uColor;
uniform vec3 uEmission;
uniform float uSmooth;
uniform int uLit;
uniform vec3 uAmbient;
uniform float uReflect;
uniform vec3 uEye;
uniform int uHasSun;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform int uLightCount;
uniform vec4 uLightPos[8];
uniform vec4 uLightColor[8];
uniform vec4 uLightDir[8];
uniform sampler2DShadow uShadowMap;
uniform int uShadows;
uniform float uShadowTexel;
uniform int uFogOn;
uniform vec3 uFogColor;
uniform vec2 uFogRange;

float sunShadow(vec3 n, vec3 l) {
    if (uShadows == 0) return 1.0;
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    float bias = max(0.0025 * (1.0 - dot(n, l)), 0.0008);
    float s = 0.0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            s += texture(uShadowMap, vec3(p.xy + vec2(x, y) * uShadowTexel, p.z - bias));
    return s / 9.0;
}

void main() {
    vec4 base = uColor * vColor;
    vec3 c = base.rgb;
    if (uLit != 0) {
        vec3 n = normalize(vNormal);
        if (!gl_FrontFacing) n = -n;
        vec3 v = normalize(uEye - vWorld);
        float shininess = mix(8.0, 96.0, uSmooth);
        float specAmount = uSmooth * 0.6 * uReflect;
        vec3 diffuse = uAmbient * uReflect * (0.8 + 0.2 * n.y);
        vec3 spec = vec3(0.0);
        if (uHasSun != 0) {
            vec3 l = -uSunDir;
            float sh = sunShadow(n, l);
            float ndl = max(dot(n, l), 0.0);
            diffuse += uSunColor * ndl * sh;
            vec3 h = normalize(l + v);
            spec += uSunColor * pow(max(dot(n, h), 0.0), shininess) * specAmount * sh * step(0.0, ndl);
        }
        for (int i = 0; i < uLightCount; ++i) {
            vec3 d = uLightPos[i].xyz - vWorld;
            float dist = length(d);
            vec3 l = d / max(dist, 1e-4);
            float att = clamp(1.0 - dist / uLightPos[i].w, 0.0, 1.0);
            att *= att;
            if (uLightColor[i].w > 0.5) {
                float cosAngle = dot(-l, uLightDir[i].xyz);
                att *= smoothstep(uLightDir[i].w, mix(uLightDir[i].w, 1.0, 0.25), cosAngle);
            }
            float ndl = max(dot(n, l), 0.0);
            diffuse += uLightColor[i].rgb * ndl * att;
            vec3 h = normalize(l + v);
            spec += uLightColor[i].rgb * pow(max(dot(n, h), 0.0), shininess) * specAmount * att;
        }
        c = c * diffuse + spec;
    }
    c += uEmission;
    if (uFogOn != 0) {
        float f = clamp((length(uEye - vWorld) - uFogRange.x) / max(uFogRange.y - uFogRange.x, 1e-3), 0.0, 1.0);
        c = mix(c, uFogColor, f);
    }
    outColor = vec4(c, base.a);
}
)";

inline constexpr const char* kShadowVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * uModel * vec4(aPos, 1.0); }
)";

inline constexpr const char* kShadowFragment = R"(#version 330 core
void main() {}
)";

// A full-screen triangle; the direction of each pixel comes from the inverse view-projection.
inline constexpr const char* kSkyVertex = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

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
float hash(vec3 p) { return fract(sin(dot(p, vec3(12.9898, 78.233, 45.164))) * 43758.5453); }
void main() {
    vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
    float up = clamp(dir.y, 0.0, 1.0);
    float t = sqrt(up);
    vec3 day = mix(uDayHorizon, uDayTop, t);
    vec3 night = mix(uNightHorizon, uNightTop, t);
    vec3 c = mix(day, night, clamp(uBlend, 0.0, 1.0));
    if (dir.y < 0.0) c = mix(c, c * 0.55, clamp(-dir.y * 4.0, 0.0, 1.0));
    vec3 toSun = -uSunDir;
    float s = max(dot(dir, toSun), 0.0);
    c += vec3(1.0, 0.9, 0.7) * (pow(s, 900.0) * 2.0 + pow(s, 12.0) * 0.18) * uSunStrength * (1.0 - uBlend);
    vec3 cell = floor(dir * 260.0);
    float star = step(0.9975, hash(cell)) * up;
    c += vec3(star) * clamp(uBlend * 1.5 - 0.5, 0.0, 1.0);
    outColor = vec4(c, 1.0);
}
)";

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
