// Spray and mist kicked up by the rotor's downwash, the froth fields and the
// turbo: 1400 particles of 6 vertices, each a capsule between its positions
// 0.018 s apart. 55 % are mist puffs, the rest drops; each lives a few
// seconds on a loop, launched around the wash and flying under Titan's
// gravity with drag towards its terminal velocity in the craft's frame.
#include "titan/hash.glsl"

uniform vec3 uCamR, uCamU, uCamF, uHR, uHF;
uniform vec2 uTan;
uniform vec2 uRes;
uniform float uShear;
uniform float uCamY;
uniform float uTime;
uniform float uSpeed;
uniform float uDown;
uniform float uFoam;
uniform float uBoost;
uniform vec3 uAmb;
uniform vec3 uFoamC;

#include "titan/capsule.glsl"
#include "titan/topx.glsl"

out vec3 vCol;
out float vAlpha;
out float vSoft;

const float G = 1.35;

// Position in the craft's frame (side, up, forward) after time a.
vec3 flight(vec3 p0, vec3 v0, float k, float a) {
    vec3 vt = vec3(0.0, -G / k, -uSpeed);
    return p0 + vt * a + (v0 - vt) * (1.0 - exp(-k * a)) / k;
}

vec3 toView(vec3 c) {
    vec3 p = c.x * uHR + vec3(0.0, c.y, 0.0) + c.z * uHF;
    return vec3(dot(p, uCamR), dot(p, uCamU), dot(p, uCamF));
}

void body() {
    uint id = uint(gl_VertexID / 6);
    int corner = gl_VertexID - int(id) * 6;
    float h1 = h01(id, 21u), h2 = h01(id, 22u), h3 = h01(id, 23u), h4 = h01(id, 24u), h5 = h01(id, 25u);
    float h6 = h01(id, 26u), h7 = h01(id, 27u), h8 = h01(id, 28u), h9 = h01(id, 29u);
    bool mist = h8 < 0.55;
    float amount = clamp(uDown * (mist ? 1.0 : 0.7) + 0.9 * uFoam + 0.35 * uBoost, 0.0, 1.0);
    float alive = smoothstep(h9 - 0.08, h9, amount);
    vCol = mix(uAmb, uFoamC, uFoam);
    vSoft = mist ? 1.0 : 0.0;
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    if (alive <= 0.0) return;

    float life = mist ? 2.4 + 2.2 * h1 : 1.4 + 1.2 * h1;
    float phase = fract(uTime / life + h2);
    float age = phase * life;
    float ang = (h3 * 2.0 - 1.0) * 1.4;
    float radius = mist ? 3.0 + 13.0 * h4 : 2.5 + 6.0 * h4;
    vec2 out2 = vec2(sin(ang), cos(ang));
    vec3 p0 = vec3(out2.x * radius, -uCamY, out2.y * radius);
    float speed = mist ? 2.5 : 3.5 + 4.0 * h7;
    vec3 v0 = vec3(out2.x * speed, (mist ? 0.8 : 2.0) + 2.5 * h5, out2.y * speed - 0.3 * uSpeed * h6);
    float k = mist ? 1.8 : 0.9;
    vec3 a = flight(p0, v0, k, age);
    vec3 b = flight(p0, v0, k, max(age - 0.018, 0.0));
    if (a.y < -uCamY - 0.05) return;
    vec3 va = toView(a), vb = toView(b);
    if (va.z < 0.3 || vb.z < 0.3) return;

    float rad = mist ? 0.3 + 0.45 * h5 : 0.003 + 0.004 * h6;
    float radPx = rad / (va.z * uTan.y) * 0.5 * uRes.y;
    float fade = smoothstep(0.0, 0.12, phase) * (1.0 - smoothstep(0.55, 1.0, phase));
    vAlpha = alive * fade * (mist ? 0.16 : 0.75);
    capsule(toPx(va), toPx(vb), radPx, corner, uRes);
}

in float aZero;
void main() {
    body();
    gl_Position.x += aZero;
}
