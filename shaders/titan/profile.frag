// The far shore's silhouette, once a frame: each column is a screen
// direction, rows 0..4 hold the highest elevation tangent of the land in one
// distance band (with where in the band it stands and its dune share), row 5
// the highest of all bands. The tangent is stored as 16 bits in two channels.
uniform sampler2D uNoise;
uniform vec3 uHR, uHF;
uniform float uTh;
uniform float uCamY;
uniform vec2 uLand0, uLand1, uLand2;
uniform float uDuneOff;
out vec4 fragColor;

#include <world>
#include "titan/util.glsl"
#include <profile>

const float TAU = 6.283185307179586;

// Land height at a ground point p (metres from the craft) seen from distance
// D; .y is the dune share.
vec2 landH(vec2 p, float D) {
    vec4 a = textureLod(uNoise, uLand0 + p / LA, 0.0);
    vec4 b = textureLod(uNoise, uLand1 + p / LB, 0.0);
    float n = 0.72 * a.r + 0.28 * b.g;
    float coast = smoothstep(C0, C1, n);
    if (coast <= 0.0) return vec2(0.0);
    vec4 c = textureLod(uNoise, uLand2 + p / LC, 0.0);
    float inland = smoothstep(C0 + 0.02, C1 + 0.12, n);
    float dunes = smoothstep(0.42, 0.62, a.g) * inland;
    float hills = 25.0 + inland * (250.0 * c.r * c.r + 80.0 * c.b * c.b) + 60.0 * (b.a - 0.3);
    float s = dot(p, DUNE_N) / DUNE_P + uDuneOff + 1.4 * (b.r - 0.5);
    float w = 0.5 + 0.5 * sin(TAU * s);
    float dune = 115.0 * w * w * w;
    float height = coast * (mix(hills, 16.0 + 0.35 * hills, dunes) + dune * dunes) * smoothstep(NEAR0, NEAR1, D);
    return vec2(height, dunes);
}

// The highest tangent in band k along dir: (tangent, distance, dune share).
vec3 bandMax(int k, vec2 dir) {
    vec3 best = vec3(-1.0, BMIN[k], 0.0);
    for (int i = 0; i < BAND_STEPS; ++i) {
        float D = BMIN[k] * pow(BMAX[k] / BMIN[k], (float(i) + 0.5) / BAND_STEPS_F);
        vec2 h = landH(dir * D, D);
        float tangent = (h.x - uCamY - D * D / (2.0 * R_T)) / D;
        if (tangent > best.x) best = vec3(tangent, D, h.y);
    }
    return best;
}

vec2 enc16(float v) {
    v = clamp(v, 0.0, 1.0);
    float hi = floor(255.0 * v);
    return vec2(hi / 255.0, 255.0 * v - hi);
}

void main() {
    float xs = mix(PROF_X0, PROF_X1, gl_FragCoord.x / COLS_F);
    vec2 dir = normalize(uHF.xz + xs * uTh * uHR.xz);
    int row = int(gl_FragCoord.y);
    float tangent;
    float u = 0.0;
    float dunes = 0.0;
    if (row < 5) {
        vec3 b = bandMax(row, dir);
        tangent = b.x;
        u = (b.y - BMIN[row]) / (BMAX[row] - BMIN[row]);
        dunes = b.z;
    } else {
        tangent = -1.0;
        for (int k = 0; k < 5; ++k) tangent = max(tangent, bandMax(k, dir).x);
    }
    fragColor = vec4(enc16((tangent - TAN_MIN) / (TAN_MAX - TAN_MIN)), u, dunes);
}
