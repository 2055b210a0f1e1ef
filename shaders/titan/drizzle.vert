// Methane drizzle: 2600 drops of 6 vertices in a box of side B that follows
// the camera 18 m ahead, falling slowly through its height HB, pushed aside
// and down by the downwash; each is a capsule from where it is to where it
// was one exposure earlier, as the earlier camera saw it.
#include "titan/hash.glsl"
#include "titan/capsule.glsl"
#include <drizzle>

uniform vec3 uCamR, uCamU, uCamF;
uniform vec3 uCamRp, uCamUp, uCamFp;
uniform vec2 uTan;
uniform vec2 uRes;
uniform float uShear;
uniform float uCamY;
uniform float uTime;
uniform float uExpo;
uniform vec2 uBoxBase, uBoxCen;
uniform vec2 uWind;
uniform vec3 uVel;
uniform vec3 uAmb;
uniform float uDown;

#include "titan/topx.glsl"

out vec3 vCol;
out float vAlpha;
out float vSoft;

const float TAU = 6.283185307179586;

void body() {
    uint id = uint(gl_VertexID / 6);
    int corner = gl_VertexID - int(id) * 6;
    float h1 = h01(id, 11u), h2 = h01(id, 12u), h3 = h01(id, 13u), h4 = h01(id, 14u), h5 = h01(id, 15u),
          h6 = h01(id, 16u);
    vSoft = 0.0;
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);

    float fall = 0.85 + 0.55 * h5;
    vec2 xz = mod(vec2(h1, h2) * B - uBoxBase, B) - 0.5 * B + uBoxCen;
    float y = HB - mod(uTime * fall + h3 * HB, HB) - uCamY;
    float sway = 0.14 * sin(uTime * (0.6 + 0.5 * h6) + TAU * h4);
    xz += sway * vec2(0.6, 0.8);
    vec3 vel = vec3(uWind.x, -fall, uWind.y);
    float d = length(xz);
    if (d < 9.0 && uDown > 0.0) {
        float push = uDown * (1.0 - d / 9.0);
        vec2 away = d > 0.01 ? xz / d : vec2(1.0, 0.0);
        xz += away * push * 1.5;
        y -= push * 0.8;
        vel += vec3(away.x * push * 4.0, -push * 5.0, away.y * push * 4.0);
    }
    vec3 p = vec3(xz.x, y, xz.y);
    vec3 q = p - (vel - uVel) * uExpo;
    vec3 va = vec3(dot(p, uCamR), dot(p, uCamU), dot(p, uCamF));
    vec3 vb = vec3(dot(q, uCamRp), dot(q, uCamUp), dot(q, uCamFp));
    if (va.z < 0.3 || vb.z < 0.3) return;
    float dist = length(p);
    float rad = 0.0025 + 0.002 * h6;
    float radPx = rad / (va.z * uTan.y) * 0.5 * uRes.y;
    vAlpha = 0.55 * smoothstep(0.6, 2.0, dist) * (1.0 - smoothstep(30.0, 46.0, dist));
    vCol = mix(0.8 * uAmb, uAmb, smoothstep(2.0, 30.0, dist));
    if (vAlpha <= 0.0) return;
    capsule(toPx(va), toPx(vb), radPx, corner, uRes);
}

in float aZero;
void main() {
    body();
    gl_Position.x += aZero;
}
