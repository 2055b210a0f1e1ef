// The windscreen, blended over the scene as premultiplied layers: the rotor
// disc above with its glints and the shadow band it throws, the brown film
// and the tholin flakes and dust that settle on the glass since a wiper last
// crossed each point, the muck the blades push to the edges of their arcs,
// and the blades themselves while they move.
#include "titan/hash.glsl"
#include <glass>

uniform sampler2D uNoise;
uniform vec2 uRes;
uniform float uAspect;
uniform float uTime;
uniform vec2 uTan;
uniform vec4 uWipe;    // wipe start, previous wipe start, run start, stroke fraction (-10 parked)
uniform vec4 uStroke;  // sweep, dwell, previous sweep, previous dwell
uniform vec4 uRotor;   // glint phase, disc tilt, shadow position, shadow strength

out vec4 fragColor;

const float PI = 3.141592653589793;

vec4 over(vec4 front, vec4 back) { return front + back * (1.0 - front.a); }

// The glass point (across, up the slope) in metres that a pixel sees, and
// the eye-relative hit point.
vec2 glassST(vec2 ndc, out vec3 hit) {
    float rx = ndc.x * uTan.x, ry = (ndc.y - SHR) * uTan.y;
    float gy = (ry * ZB - YB) / (CB - ry * SB);
    float s = ZB + gy * SB;
    hit = vec3(rx * s, ry * s, s);
    return vec2(rx * s, gy);
}

// Where along a blade's stroke (0..1) a point lies, and whether it lies in
// the blade's ring and on its pane.
bool onArc(int i, vec2 g, vec2 X, out float x, out float r) {
    vec2 rel = g - WP[i];
    r = length(rel);
    x = (atan(rel.y, rel.x) - WA[i].x) / (WA[i].y - WA[i].x);
    bool pane = WM[i].x + WM[i].y * X.y < X.x && X.x < WM[i].z + WM[i].w * X.y;
    return pane && r > WA[i].z && r < WA[i].w && x >= 0.0 && x <= 1.0;
}

// The eased stroke position back to its time fraction (inverse smoothstep).
float unease(float y) { return 0.5 - sin(asin(clamp(1.0 - 2.0 * y, -1.0, 1.0)) / 3.0); }

// When a blade last crossed the point at stroke position x.
float arcTime(float x) {
    float e = unease(x);
    float outT = uWipe.x + e * uStroke.x;
    float backT = uWipe.x + uStroke.x + uStroke.y + (1.0 - e) * uStroke.x;
    if (uTime >= backT) return backT;
    if (uTime >= outT) return outT;
    return uWipe.y + uStroke.z + uStroke.w + (1.0 - e) * uStroke.z;
}

// The muck a blade pushes: at its ring's outer and inner edges and its far end.
float smearBand(int i, vec2 g, float aa) {
    vec2 rel = g - WP[i];
    float r = length(rel);
    float x = (atan(rel.y, rel.x) - WA[i].x) / (WA[i].y - WA[i].x);
    float inside = step(0.0, x) * step(x, 1.0);
    float outer = inside * (1.0 - smoothstep(0.0, 0.007 + aa, r - WA[i].w)) * step(WA[i].w, r);
    float inner = inside * (1.0 - smoothstep(0.0, 0.005 + aa, WA[i].z - r)) * step(r, WA[i].z);
    float arcLen = abs(WA[i].y - WA[i].x) * r;
    float beyond = (x - 1.0) * arcLen;
    float farEnd = step(WA[i].z, r) * step(r, WA[i].w) * step(0.0, beyond) * (1.0 - smoothstep(0.0, 0.009 + aa, beyond));
    return max(max(outer, inner), farEnd);
}

vec4 rotorLayer(vec3 hit) {
    vec3 ray = normalize(hit);
    float tilt = uRotor.y;
    vec3 n = vec3(0.0, cos(tilt), sin(tilt));
    float dn = dot(ray, n);
    if (dn <= 1e-4) return vec4(0.0);
    float s = dot(HUB, n) / dn;
    if (s <= 0.0) return vec4(0.0);
    vec3 q = ray * s - HUB;
    vec3 ax = vec3(1.0, 0.0, 0.0);
    vec3 az = normalize(cross(ax, n));
    vec2 pd = vec2(dot(q, ax), dot(q, az));
    float r = length(pd) / ROT_R;
    if (r > 1.02) return vec4(0.0);
    float disc = 1.0 - smoothstep(0.97, 1.0, r);
    float phi = atan(pd.y, pd.x);
    float a1 = abs(mod(phi - uRotor.x + PI, 2.0 * PI) - PI);
    float a2 = abs(mod(phi - uRotor.x, 2.0 * PI) - PI);
    float glint = (exp(-a1 * a1 * 60.0) + exp(-a2 * a2 * 60.0)) * smoothstep(0.3, 0.9, r);
    float tips = smoothstep(0.9, 0.95, r) * disc;
    float a = 0.06 * disc + 0.05 * tips;
    vec3 c = vec3(0.02, 0.018, 0.02) * a + vec3(0.35, 0.3, 0.25) * glint * 0.25 * disc;
    return vec4(c, a + 0.1 * glint * disc);
}

void main() {
    vec2 uv = gl_FragCoord.xy / uRes;
    vec2 ndc = uv * 2.0 - 1.0;
    vec3 hit;
    vec2 g = glassST(ndc, hit);
    float aa = 0.75 * length(fwidth(g));
    vec2 X = vec2(uv.x, 1.0 - uv.y) * CAB_PX;

    // When deposits last started again here: a blade crossing or the run's start.
    float restart = uWipe.z;
    bool inAny = false;
    float smear = 0.0;
    for (int i = 0; i < NW; ++i) {
        float x, r;
        if (onArc(i, g, X, x, r)) {
            inAny = true;
            if (uWipe.x > -1e8) restart = max(restart, arcTime(x));
        }
    }
    if (!inAny && uWipe.x > -1e8) {
        for (int i = 0; i < NW; ++i) {
            vec2 rel = g - WP[i];
            bool pane = WM[i].x + WM[i].y * X.y < X.x && X.x < WM[i].z + WM[i].w * X.y;
            if (pane) smear = max(smear, smearBand(i, g, aa));
        }
        smear *= clamp((uTime - uWipe.x) / max(uStroke.x, 1e-3), 0.0, 1.0);
    }

    float age = max(uTime - restart, 0.0);
    vec2 edgeUV = abs(uv * 2.0 - 1.0);
    float edges = clamp(0.6 * edgeUV.x * edgeUV.x + 0.5 * edgeUV.y * edgeUV.y + 0.6 * edgeUV.x * edgeUV.y, 0.0, 1.0);
    float w = (0.22 + 0.78 * edges) * (0.35 + 1.3 * texture(uNoise, 1.15 * g + vec2(0.13, 0.71)).g);
    float D = 1.3 * (1.0 - exp(-age * FLAKE_RATE * w / 1.3));
    float film = 0.5 * (1.0 - exp(-age * FILM_RATE * w / 0.5));
    film = max(film, 0.7 * smear);

    vec4 col = rotorLayer(hit);

    float band = uRotor.w * exp(-pow((g.x + 0.35 * g.y - uRotor.z) / 0.16, 2.0));
    col = over(vec4(0.0, 0.0, 0.0, band), col);

    col = over(vec4(vec3(0.075, 0.042, 0.018) * film, 0.3 * film), col);

    if (D > 0.015) {
        // One flake per cell whose threshold the deposit has passed; cells move
        // with each wipe so that a new generation settles elsewhere.
        uint gen = uint(floor(max(restart, 0.0) * 7.0));
        vec2 cp = g / CELL + vec2(float(gen % 97u) * 0.37, float(gen % 89u) * 0.61);
        ivec2 cell = ivec2(floor(cp));
        float h = hcell(cell, 3u + gen);
        if (1.35 * h + 0.04 < D) {
            float h2 = hcell(cell, 5u), h3 = hcell(cell, 7u);
            vec2 centre = vec2(0.3 + 0.4 * h2, 0.3 + 0.4 * h3);
            float rad = 0.09 + 0.42 * h * h;
            vec2 dq = cp - vec2(cell) - centre;
            float ang = 6.2831853 * h3;
            dq = vec2(cos(ang) * dq.x + sin(ang) * dq.y, -sin(ang) * dq.x + cos(ang) * dq.y) * vec2(0.7, 1.4);
            float rag = 0.25 * (texture(uNoise, g * 9.0 + vec2(h, h2)).r - 0.5);
            float px = aa / CELL + 1e-3;
            float f = 1.0 - smoothstep(rad - px, rad + px, length(dq) * (1.0 + rag));
            vec3 tint = mix(vec3(0.16, 0.09, 0.045), vec3(0.58, 0.34, 0.15), h2);
            col = over(vec4(tint * 0.75 * f, 0.75 * f), col);
        }
        vec2 fp = g / FINE;
        ivec2 fc = ivec2(floor(fp));
        float fh = hcell(fc, 11u + gen);
        float dust = step(fh, 0.35 * D) * (1.0 - smoothstep(0.2, 0.35, length(fract(fp) - 0.5)));
        col = over(vec4(vec3(0.2, 0.12, 0.06) * 0.3 * dust, 0.3 * dust), col);
    }

    if (uWipe.w > -9.0) {
        for (int i = 0; i < NW; ++i) {
            bool pane = WM[i].x + WM[i].y * X.y < X.x && X.x < WM[i].z + WM[i].w * X.y;
            if (!pane) continue;
            float ang = mix(WA[i].x, WA[i].y, uWipe.w);
            vec2 dirB = vec2(cos(ang), sin(ang));
            vec2 rel = g - WP[i];
            float along = dot(rel, dirB);
            float across = dot(rel, vec2(-dirB.y, dirB.x));
            float armW = 0.008 * WW, bladeW = 0.010 * WW;
            float arm = step(0.0, along) * step(along, WA[i].z) * (1.0 - smoothstep(armW - aa, armW + aa, abs(across)));
            float blade = step(WA[i].z, along) * step(along, WA[i].w) *
                          (1.0 - smoothstep(bladeW - aa, bladeW + aa, abs(across)));
            float cover = max(arm, blade);
            if (cover <= 0.0) continue;
            float forward = (WA[i].y > WA[i].x) == (uTime < uWipe.x + uStroke.x + uStroke.y) ? 1.0 : -1.0;
            float lit = smoothstep(0.0, bladeW, across * forward) * blade;
            vec3 c = vec3(0.025, 0.022, 0.025) + vec3(0.16, 0.13, 0.1) * lit;
            col = over(vec4(c * cover, cover), col);
        }
    }

    fragColor = col;
}
