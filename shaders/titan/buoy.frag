// A buoy's body (hull, lattice mast, day mark and lamp housing, antialiased),
// painted by its kind, with froth at the waterline and haze with distance;
// the glow and the reflection of its lamp are added light (alpha 0).
#include "titan/hash.glsl"
#include <world>
#include "titan/util.glsl"

uniform vec3 uAmb;
uniform vec3 uHaze;
uniform float uTime;
uniform float uExposure;

in vec2 vUV;
flat in int vPart;
flat in int vKind;
in float vLamp;
in float vDist;
in vec2 vPx;
out vec4 fragColor;

vec3 lampColour(int kind) {
    return kind == 0 ? vec3(1.0, 0.12, 0.07) : kind == 1 ? vec3(0.16, 1.0, 0.42) : vec3(1.0, 0.62, 0.12);
}
vec3 paint(int kind) {
    return kind == 0 ? vec3(0.32, 0.05, 0.04) : kind == 1 ? vec3(0.04, 0.2, 0.09) : vec3(0.36, 0.24, 0.04);
}

// Coverage of a box |x| < hw, y0 < y < y1 with edges one pixel soft.
float box(vec2 p, float hw, float y0, float y1, vec2 aa) {
    float x = clamp((hw - abs(p.x)) / aa.x + 0.5, 0.0, 1.0);
    float y = clamp((p.y - y0) / aa.y + 0.5, 0.0, 1.0) * clamp((y1 - p.y) / aa.y + 0.5, 0.0, 1.0);
    return x * y;
}

void main() {
    vec3 lamp = lampColour(vKind) * exp(-vDist / 9000.0);
    if (vPart == 1) {
        float r2 = dot(vUV, vUV);
        float g = exp(-r2 * 5.0) * 0.9 + exp(-r2 * 40.0) * 2.0;
        fragColor = vec4(toDisplay(lamp * g * vLamp * uExposure) * (1.0 - step(1.0, r2)), 0.0);
        return;
    }
    if (vPart == 2) {
        float wob = 0.25 * sin(vUV.y * 9.0 + uTime * 3.0);
        float g = exp(-sq(vUV.x * 2.2 + wob) * 3.0) * (1.0 - abs(vUV.y)) * 0.35;
        fragColor = vec4(toDisplay(lamp * g * vLamp * uExposure), 0.0);
        return;
    }
    vec2 p = vUV;
    vec2 aa = max(vPx, vec2(1e-4));
    float hull = box(p, 0.55 - 0.15 * clamp(p.y / 0.55, 0.0, 1.0), -0.15, 0.55, aa);
    float legs = 0.0;
    for (int i = -1; i <= 1; i += 2) {
        float x = float(i) * mix(0.32, 0.08, clamp((p.y - 0.55) / 1.2, 0.0, 1.0));
        legs = max(legs, box(p - vec2(x, 0.0), 0.025, 0.55, 1.75, aa));
    }
    float bars = 0.0;
    for (int k = 0; k < 3; ++k) {
        float y = 0.8 + 0.32 * float(k);
        bars = max(bars, box(p - vec2(0.0, 0.0), mix(0.32, 0.08, (y - 0.55) / 1.2), y - 0.015, y + 0.015, aa));
    }
    float mark = box(p, 0.16, 1.5, 1.8, aa);
    float housing = box(p, 0.07, 1.85, 2.02, aa);
    float cover = max(max(hull, max(legs, bars)), max(mark, housing));
    if (cover <= 0.001) discard;
    vec3 c = paint(vKind) * (0.7 + 0.6 * uAmb);
    c = mix(c, vec3(0.05, 0.045, 0.05), max(legs, bars) * (1.0 - hull));
    c = mix(c, lamp * (0.3 + 1.6 * vLamp), housing * (1.0 - mark));
    float froth = (1.0 - smoothstep(0.0, 0.12, abs(p.y - 0.02))) * (0.6 + 0.4 * sin(p.x * 40.0 + uTime * 2.0));
    c = mix(c, uAmb * 0.8, 0.6 * froth * hull);
    c = mix(uHaze, c, exp(-vDist / 5000.0));
    fragColor = vec4(toDisplay(c * uExposure) * cover, cover);
}
