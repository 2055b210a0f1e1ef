// Titan's sky and sea, one full-screen pass: the orange haze with the sun's
// glow, Saturn, the storm and the cryovolcano on the horizon, the far shore
// from the profile texture, and the methane sea below with its slicks, froth
// fields, ripples, downwash rings, magic patches, searchlight pools, mist
// banks, beams and the spray thrown on the glass.
#include "titan/hash.glsl"
#include <world>
#include "titan/util.glsl"
#include <scene>

uniform sampler2D uNoise;
uniform sampler2D uRipple;
uniform sampler2D uProfile;
uniform vec2 uRes;
uniform vec3 uCamR, uCamU, uCamF, uHR, uHF;
uniform vec2 uTan;
uniform float uShear;
uniform float uCamY;
uniform float uTime;
uniform float uExposure;
uniform vec2 uRip0, uRip1, uRip2;
uniform vec2 uMotion;
uniform vec2 uFog, uCloud, uOil;
uniform vec4 uOilN;
uniform vec3 uSun, uSunR, uSunU;
uniform vec3 uHorizon, uZenith, uGlow, uMist, uLand, uBody;
uniform ivec2 uMagicBase;
uniform vec2 uMagicFrac;
uniform vec3 uSat, uSatR, uSatU, uSatL;
uniform float uSatVis;
uniform vec3 uVolcF, uVolcR;
uniform float uVolcTop;
uniform float uErupt;
uniform vec3 uStormF, uStormR;
uniform float uFlash;
uniform vec3 uFlashP;
uniform vec4 uField[2];
uniform vec2 uFieldSeed;
uniform float uWhite;
uniform float uDown;
uniform float uDash;
uniform int uFlags;
uniform vec2 uLamp;

out vec4 fragColor;

#include <ripples>

const float TAU = 6.283185307179586;
const vec3 LAMP_C = 1.2 * vec3(1.0, 0.93, 0.80);

// Distance to the land that the last landOver covered (for the mist).
float landHit = 1e9;

vec4 noiseAt(vec2 uv, float level) { return textureLod(uNoise, uv, level); }

float dec16(vec2 t) { return (255.0 * t.x + t.y) / 255.0; }
float profTan(vec4 t) { return mix(TAN_MIN, TAN_MAX, dec16(t.xy)); }

// ---- sky ------------------------------------------------------------------

vec3 skyBase(vec3 d) {
    float cs = dot(d, uSun);
    vec3 c = mix(uHorizon, uZenith, sqrt(smoothstep(0.0, 0.45, max(d.y, 0.0))));
    return c + uGlow * (0.5 * exp(5.0 * (cs - 1.0)) + 0.55 * exp(30.0 * (cs - 1.0)));
}

float sunCore(vec3 d, float wv2, float wh2) {
    float a = dot(d, uSunU);
    float b = dot(d, uSunR);
    if (dot(d, uSun) < 0.0) return 0.0;
    return exp(-0.5 * (a * a / wv2 + b * b / wh2)) * CORE_W2 / sqrt(wv2 * wh2);
}

vec3 saturnOver(vec3 col, vec3 d, float pxT) {
    float fz = dot(d, uSat);
    if (fz < 0.985 || uSatVis < 0.002) return col;
    vec2 q = vec2(dot(d, uSatR), dot(d, uSatU)) / (fz * SAT_RAD);
    q = rot(q, SAT_TC, -SAT_TS);
    float T = 0.55 * uSatVis;
    float aa = pxT / SAT_RAD;
    col *= 1.0 - 0.1 * T * exp(-dot(q, q) / 9.0);

    float rr = length(vec2(q.x, q.y / RING_OPEN));
    float ring = smoothstep(1.22, 1.30, rr) * (1.0 - smoothstep(2.18, 2.27, rr));
    ring *= 1.0 - 0.85 * smoothstep(1.88, 1.90, rr) * (1.0 - smoothstep(2.02, 2.04, rr));
    vec3 ringC = vec3(0.70, 0.62, 0.48) * (0.85 + 0.15 * sin(31.0 * rr));
    float ringA = ring * T * 0.8;
    // The far half of the rings lies behind the disc.
    if (q.y > 0.0) col = mix(col, ringC, ringA);

    float rd = length(vec2(q.x, q.y / 0.9));
    float disc = 1.0 - smoothstep(1.0 - aa, 1.0 + aa, rd);
    if (disc > 0.0) {
        float lat = clamp(q.y / 0.9, -1.0, 1.0);
        float bands = 0.5 + 0.17 * sin(8.5 * lat + 0.7) + 0.08 * sin(21.0 * lat + 2.0);
        vec3 c = mix(vec3(0.66, 0.56, 0.40), vec3(0.82, 0.74, 0.56), bands);
        c = mix(c, vec3(0.55, 0.56, 0.62), smoothstep(0.65, 0.95, abs(lat)));
        vec3 n = vec3(q.x, q.y / 0.9, sqrt(max(1.0 - rd * rd, 0.0)));
        float lit = max(dot(n, uSatL), 0.0);
        c *= 0.08 + 0.92 * lit;
        c *= 1.0 - 0.45 * (1.0 - smoothstep(0.0, 0.04, abs(lat + 0.16)));
        c = mix(c, col, 0.2);
        col = mix(col, c, disc * T);
    }
    if (q.y <= 0.0) col = mix(col, ringC, ringA);
    col += vec3(0.07, 0.056, 0.036) * T * exp(-max(rd - 1.0, 0.0) * 2.5) * (1.0 - disc);
    return col;
}

vec3 stormOver(vec3 col, vec3 d, vec3 hazeH, float pxT) {
    vec3 dh = normalize(vec3(d.x, 0.0, d.z));
    if (dot(dh, uStormF) < 0.92) return col;
    float ax = dot(dh, uStormR);
    float ay = d.y / max(length(d.xz), 1e-4);
    vec2 fd = vec2(ax, ay) - uFlashP.xy;
    float fd2 = dot(fd, fd);
    vec3 flash = FLASH * uFlash;
    col += flash * (0.22 * exp(-fd2 / 0.01) + 0.06 * exp(-fd2 / 0.06));

    const vec3 domes[6] = vec3[6](vec3(-0.075, 0.062, 0.060), vec3(0.02, 0.056, 0.090), vec3(0.115, 0.046, 0.050),
                                  vec3(-0.17, 0.05, 0.034), vec3(0.058, 0.032, 0.072), vec3(-0.028, 0.03, 0.056));
    vec4 n = noiseAt(vec2(ax * 9.0 + 0.3, ay * 9.0 - uTime * 0.002), 1.0);
    float top = 0.0;
    for (int i = 0; i < 6; ++i) {
        float x = (ax - domes[i].x) / domes[i].y;
        top = max(top, 0.022 + domes[i].z * sqrt(max(1.0 - x * x, 0.0)));
    }
    top += 0.012 * (n.r - 0.5);
    float anvilLo = 0.084 + 0.16 * ax * ax;
    float edge = max(pxT, 0.002);
    float tower = smoothstep(top + edge, top - edge, ay) * smoothstep(0.022 - edge, 0.022 + edge, ay);
    float anvil = smoothstep(anvilLo - edge, anvilLo + edge, ay) * smoothstep(0.104 + edge, 0.104 - edge, ay) *
                  (1.0 - smoothstep(0.16, 0.24, abs(ax - 0.01)));
    float shafts = (1.0 - smoothstep(0.018, 0.024, ay)) * smoothstep(-0.002, 0.002, ay) *
                   smoothstep(0.45, 0.7, noiseAt(vec2(ax * 30.0, 0.5), 0.0).g) *
                   (1.0 - smoothstep(0.12, 0.19, abs(ax + 0.01)));
    float cloud = max(max(tower, anvil), 0.55 * shafts);
    if (cloud > 0.0) {
        float shade = clamp((ay - 0.022) / 0.09 + 0.35 * (n.g - 0.5), 0.0, 1.0);
        vec3 c = mix(STORM_D, STORM_L, shade);
        c += flash * (3.2 * exp(-fd2 / 0.0011) + 0.35);
        c = mix(c, hazeH, 0.45);
        col = mix(col, c, cloud);
    }

    if (uFlashP.z > 0.5 && uFlash > 0.25 && ay < uFlashP.y && ay > -0.002) {
        // A jagged bolt from the cloud down to the sea.
        float seed = 9973.0 * uFlashP.x + 5000.0;
        float coarse = floor((uFlashP.y - ay) / 0.0055);
        float fine = floor((uFlashP.y - ay) / 0.0016);
        float x = uFlashP.x;
        for (int i = 0; i < 16; ++i) {
            if (float(i) >= coarse) break;
            x += 0.004 * (h01(uint(seed) + uint(i), 5u) - 0.5);
        }
        x += 0.0015 * (h01(uint(seed) + uint(fine), 7u) - 0.5);
        float bolt = 1.0 - smoothstep(0.0, max(pxT * 1.2, 0.0006), abs(ax - x));
        col += FLASH * uFlash * bolt * 2.5;
    }
    return col;
}

vec3 volcanoOver(vec3 col, vec3 d, vec3 hazeH, float pxT) {
    vec3 dh = normalize(vec3(d.x, 0.0, d.z));
    if (dot(dh, uVolcF) < 0.93) return col;
    float ax = dot(dh, uVolcR);
    float ay = d.y / max(length(d.xz), 1e-4);
    float edge = max(pxT, 0.0008);
    float far = 1.0 - exp(-16000.0 / (1.6 * LAND_HAZE_L));
    float hb = uVolcTop - ay;
    if (hb > 0.0 && ay > -0.003) {
        float rel = hb / max(uVolcTop, 1e-3);
        float hw = 0.006 + hb / 0.58 * (1.0 + 1.1 * rel * rel);
        float cone = smoothstep(hw + edge, hw - edge, abs(ax));
        if (cone > 0.0) {
            float streak = smoothstep(0.5, 0.8, noiseAt(vec2(ax / hw * 2.0, hb * 4.0), 0.0).b) *
                           (1.0 - smoothstep(0.0, 0.02, hb));
            vec3 c = mix(1.2 * uLand, 0.5 * VAP_SH, max(streak, 0.25 * (1.0 - rel)));
            c *= 0.8 + 0.4 * clamp(ax / hw * 0.5 + 0.5, 0.0, 1.0);
            c = mix(c, hazeH, far);
            col = mix(col, c, cone);
        }
    } else {
        float yy = -hb;
        float H = mix(0.04, 0.092, uErupt);
        if (yy < H * 1.2) {
            float cx = 0.18 * yy + 1.4 * yy * yy;
            float w = 0.004 + (0.12 + 0.30 * uErupt) * yy;
            float cap = smoothstep(0.6 * H, H, yy);
            w *= 1.0 + 0.8 * cap;
            float x = (ax - cx) / w;
            vec4 n1 = noiseAt(vec2(ax * 22.0, yy * 14.0 - uTime * 0.013), 0.5);
            vec4 n2 = noiseAt(vec2(ax * 55.0 + 0.4, yy * 35.0 - uTime * 0.031), 0.0);
            float body = (1.0 - smoothstep(0.6, 1.0 + 0.3 * (n1.g - 0.5), abs(x))) *
                         (1.0 - smoothstep(0.85 * H, 1.15 * H, yy + 0.01 * (n2.r - 0.5)));
            float a = min(0.94, body * (0.55 + 0.6 * n1.r * n2.g) * (0.4 + 0.6 * uErupt));
            vec3 c = mix(VAP_SH, VAP_LIT, clamp(0.5 + 0.5 * x + 0.3 * (n2.b - 0.5), 0.0, 1.0)) * 0.62;
            c = mix(c, hazeH, far * 0.7);
            col = mix(col, c, a);
        }
    }
    return col;
}

vec3 landOver(vec3 col, float e, float xs, float edge, vec3 hazeH) {
    float u = (xs - PROF_X0) / (PROF_X1 - PROF_X0);
    if (u < 0.0 || u > 1.0) return col;
    float top = profTan(texture(uProfile, vec2(u, 5.5 / 6.0)));
    if (e > top + edge) return col;
    for (int b = 4; b >= 0; --b) {
        vec4 p = texture(uProfile, vec2(u, (float(b) + 0.5) / 6.0));
        float E = profTan(p);
        float a = clamp((E - e) / edge + 0.5, 0.0, 1.0);
        if (a <= 0.0) continue;
        float D = mix(BMIN[b], BMAX[b], p.b);
        float depth = sqrt(clamp((E - e) / 0.01, 0.0, 1.0));
        vec3 c = uLand * mix(1.1, 0.7, p.a) * mix(1.3, 0.85, depth);
        c = mix(c, hazeH, 1.0 - exp(-D / LAND_HAZE_L));
        col = mix(col, c, a);
        if (a > 0.5) landHit = min(landHit, D);
    }
    return col;
}

vec3 skyScene(vec3 d, float pxT, float edge, vec3 hazeH, float blur, float grazing) {
    float w = CORE_W2 + 2.0 * blur;
    vec3 col = skyBase(d) + uGlow * CORE_AMP * sunCore(d, w, CORE_W2 + 2.0 * blur * grazing * grazing);
    col = saturnOver(col, d, pxT);
    col = stormOver(col, d, hazeH, pxT);
    col = volcanoOver(col, d, hazeH, pxT);
    if ((uFlags & 1) != 0) {
        float e = d.y / max(length(d.xz), 1e-4);
        float xs = dot(d, uHR) / max(dot(d, uHF), 0.001) / uTan.x;
        col = landOver(col, e, xs, max(edge, 1e-4), hazeH);
    }
    return col;
}

// ---- searchlights -----------------------------------------------------------

vec3 lampPos(float side) { return side * 1.6 * uHR + 1.2 * uHF - vec3(0.0, 1.4, 0.0); }
vec3 lampAxis(float side) {
    vec3 aim = side * 5.5 * uHR + 26.0 * uHF - vec3(0.0, uCamY, 0.0);
    return normalize(aim - lampPos(side));
}
float lampOn(vec3 point, float side) {
    vec3 l = point - lampPos(side);
    float r2 = dot(l, l);
    float c = dot(l / sqrt(max(r2, 1e-6)), lampAxis(side));
    return smoothstep(0.9925, 0.9986, c) * 676.0 / max(r2, 4.0);
}

// ---- sea --------------------------------------------------------------------

void ripLayer(sampler2D tex, vec2 off, vec2 p, vec2 dx, vec2 dy, float L, float c, float s, float w,
              inout vec2 slope, inout float variance) {
    vec2 uv = off + rot(p, c, s) / L;
    vec2 gx = rot(dx, c, s) / L;
    vec2 gy = rot(dy, c, s) / L;
    vec2 gm = rot(uMotion, c, s) / L;
    if (dot(gm, gm) > dot(gy, gy)) gy = gm;
    // The gradients are explicit, so the coordinates can be wrapped here: far
    // out they reach thousands of repeats, which costs precision and makes a
    // software rasteriser's anisotropic filtering crawl.
    vec4 t = textureGrad(tex, fract(uv), gx, gy);
    vec2 sl = (t.rg * 2.0 - 1.0) * w;
    slope += rotT(sl, c, s);
    variance += max(2.0 * t.b * w * w - dot(sl, sl), 0.0);
}

float mistPatch(vec2 xz, float level) {
    return 0.03 + 1.2 * smoothstep(0.5, 0.78, noiseAt(uFog + xz / MIST_L, level).g);
}

float mistSeg(vec3 d, float a, float b, float level, float thin) {
    float len = b - a;
    if (len <= 0.0) return 0.0;
    float y0 = uCamY + d.y * a;
    float density = mistPatch(d.xz * (a + 0.4 * len), level) * thin;
    float k = d.y * len / MIST_HS;
    float f = abs(k) < 0.001 ? 1.0 - k / 2.0 : (1.0 - exp(-k)) / k;
    return MIST_DENS * density * exp(-max(y0, 0.0) / MIST_HS) * len * f;
}

void main() {
    vec2 ndc = gl_FragCoord.xy / uRes * 2.0 - 1.0;
    vec3 dir = normalize(uCamF + ndc.x * uTan.x * uCamR + (ndc.y - uShear) * uTan.y * uCamU);
    float pxT = 2.0 * uTan.y / uRes.y;
    vec3 dH = normalize(vec3(dir.x, 0.0, dir.z));
    vec3 hazeH = skyBase(dH) + uGlow * CORE_AMP * sunCore(dH, CORE_W2, CORE_W2);
    float tEnd = 6000.0;
    float foam = 0.0;
    vec3 col;

    if (dir.y > -0.0012) {
        col = skyScene(dir, pxT, pxT, hazeH, 0.0, 0.0);
        if ((uFlags & 16) != 0 && dir.y > 0.012) {
            vec2 cuv = uCloud + (dir.xz / dir.y) * (CLOUD_H / CLOUD_L) * vec2(0.35, 1.0);
            float footprint = pxT * CLOUD_H / (dir.y * dir.y * CLOUD_L) * 256.0;
            float n = noiseAt(cuv, clamp(log2(max(footprint, 1.0)), 0.0, 7.0)).a;
            col += skyBase(dir) * smoothstep(0.02, 0.2, dir.y) * CLOUD_AMP * 2.0 * (n - 0.5);
        }
        tEnd = min(landHit, tEnd);
    } else {
        // Finite also in the sky's lanes of a pixel quad, which run this branch
        // masked (and feed its screen derivatives).
        float down = max(-dir.y, 0.0012);
        float t = uCamY / down;
        vec2 p = dir.xz * t;
        vec3 ddx = dFdx(dir), ddy = dFdy(dir);
        vec2 fx = (ddx.xz + dir.xz * ddx.y / down) * t;
        vec2 fy = (ddy.xz + dir.xz * ddy.y / down) * t;
        float fpm = max(length(fx), length(fy));
        float fpg = sqrt(length(fx) * length(fy));
        float level = log2(max(256.0 * fpg / OIL_L, 1.0));

        float slick = 0.0, film = 0.5, sheen = 0.0;
        if (t < 1500.0) {
            vec4 fo = noiseAt(uOil + p / OIL_L, log2(max(256.0 * fpm / OIL_L, 1.0)));
            slick = smoothstep(0.52, 0.7, fo.r) * (1.0 - smoothstep(500.0, 1500.0, t));
            if (t < 100.0) {
                float lo = log2(max(256.0 * fpm / 23.0, 1.0)) + 1.5;
                film = 1.6 * fo.g + 1.2 * noiseAt(uOilN.xy + p / 23.0, lo).g;
                sheen = slick * (1.0 - smoothstep(35.0, 100.0, t));
            }
        }

        float bubbles = 0.0;
        if ((uFlags & 32) != 0) {
            for (int k = 0; k < 2; ++k) {
                vec4 f = uField[k];
                if (f.w <= 0.001) continue;
                vec2 dq = p - f.xy;
                float dist = length(dq);
                if (dist > sqrt(1.7) * f.z) continue;
                float seed = k == 0 ? uFieldSeed.x : uFieldSeed.y;
                float m = (1.0 - smoothstep(0.45, 1.0, dist / f.z + 0.6 * (noiseAt(dq / 80.0 + vec2(seed, 1.7 * seed), 0.0).g - 0.5))) * f.w;
                if (m <= 0.0) continue;
                float froth = 0.6 * noiseAt(p / 5.0 + vec2(0.013, 0.007) * uTime, log2(max(256.0 * fpm / 5.0, 1.0))).b +
                              0.4 * noiseAt(p / 1.9 - vec2(0.011, 0.017) * uTime, log2(max(256.0 * fpm / 1.9, 1.0))).a;
                float wide = 0.22 + 0.1 * clamp(level / 6.0, 0.0, 1.0);
                foam = max(foam, m * (0.45 + 0.55 * smoothstep(0.5 - wide, 0.6 + wide, froth)));
                if (fpm < 0.25) {
                    // A bubble per 0.75 m cell swells from 6 to 36 cm and bursts.
                    vec2 cp = p / 0.75;
                    ivec2 cell = ivec2(floor(cp));
                    float h1 = hcell(cell, 31u), h2 = hcell(cell, 32u), h3 = hcell(cell, 33u);
                    float phase = fract(uTime * (0.7 + 1.1 * h3) + h1);
                    float r = 0.06 + 0.3 * phase;
                    vec2 centre = vec2(0.375) + 0.02 * (vec2(h2, h3) - 0.5);
                    float dd = length((cp - vec2(cell)) * 0.75 - centre);
                    float rim = 1.0 - smoothstep(0.0, 0.02 + fpm, abs(dd - r));
                    bubbles = max(bubbles, m * rim * (1.0 - phase * phase) * (1.0 - smoothstep(0.1, 0.25, fpm)));
                }
            }
        }

        if (uDash > 0.01 && t < 70.0) {
            float fwd = dot(p, uHF.xz), side = abs(dot(p, uHR.xz));
            float streak = smoothstep(6.0, 12.0, fwd) * (1.0 - smoothstep(20.0, 45.0, fwd)) *
                           smoothstep(0.6, 1.1, side) * (1.0 - smoothstep(2.0, 2.6, side));
            vec4 nz = noiseAt(uOilN.zw + p / 19.0, 0.0);
            foam = max(foam, 0.7 * uDash * streak * smoothstep(0.3, 0.75, nz.a + 0.25 * nz.g));
        }

        vec2 slope = vec2(0.0);
        float variance = 0.0;
        ripLayer(uRipple, uRip0, p, fx, fy, RIP_L0, RIP_C0, RIP_S0, RIP_W0 * (1.0 - 0.7 * slick), slope, variance);
        ripLayer(uRipple, uRip1, p, fx, fy, RIP_L1, RIP_C1, RIP_S1, RIP_W1 * (1.0 - 0.4 * slick), slope, variance);
        ripLayer(uRipple, uRip2, p, fx, fy, RIP_L2, RIP_C2, RIP_S2, RIP_W2, slope, variance);

        if (uDown > 0.01 && t < 90.0) {
            float r = max(length(p), 0.01);
            float env = uDown * exp(-r / 28.0) * (1.0 - smoothstep(0.12, 0.4, fpm));
            slope += (p / r) * env * (0.075 * sin(3.9 * r - 5.5 * uTime) + 0.04 * sin(1.7 * r - 3.1 * uTime + 1.3));
            variance += 0.002 * env;
        }

        float magic = 0.0;
        if ((uFlags & 8) != 0 && t < 5000.0) {
            vec2 mc = uMagicFrac + p / MAGIC_CELL;
            ivec2 cell = uMagicBase + ivec2(floor(mc));
            if (hcell(cell, 71u) < MAGIC_P) {
                vec2 centre = 0.3 + 0.4 * vec2(hcell(cell, 72u), hcell(cell, 73u));
                float ang = TAU * hcell(cell, 74u);
                float radius = 70.0 + 110.0 * hcell(cell, 75u);
                vec2 q = rot((fract(mc) - centre) * MAGIC_CELL, cos(ang), -sin(ang));
                float warp = 0.25 * (noiseAt(p / 160.0 + vec2(0.2, 0.6), 0.0).g - 0.5);
                float ell = length(vec2(q.x, q.y / 0.42)) / radius + warp;
                float life = smoothstep(0.35, 0.85, sin(TAU * (uTime / MAGIC_T + hcell(cell, 76u))));
                magic = (1.0 - smoothstep(0.8, 1.0, ell)) * life;
            }
        }

        variance += 0.03 * magic + 0.06 * foam;
        vec3 n = normalize(vec3(-slope.x, 1.0, -slope.y));
        vec3 R = reflect(dir, n);
        R.y = max(abs(R.y), 0.0012);
        R = normalize(R);
        vec3 refl = skyScene(R, pxT, pxT + 1.5 * sqrt(variance), hazeH, variance, -dir.y);
        vec3 irid = 0.5 + 0.5 * cos(TAU * (0.75 * film + 0.01 * uTime + vec3(0.0, 0.33, 0.67)));
        refl *= mix(vec3(1.0), 0.4 + 1.2 * irid, 0.45 * sheen);

        float cosi = clamp(dot(-dir, n), 0.0, 1.0);
        float F = 0.018 + 0.982 * pow(1.0 - cosi, 5.0);
        col = uBody * (1.0 - F) + 0.62 * F * refl + 0.07 * magic * hazeH;
        col = mix(col, mix(0.62 * FOAM_SH, 0.68 * FOAM, smoothstep(0.2, 0.9, foam)), clamp(1.1 * foam, 0.0, 0.92));
        col += 0.6 * FOAM * bubbles;

        vec3 point = dir * t;
        for (int k = 0; k < 2; ++k) {
            float lv = k == 0 ? uLamp.x : uLamp.y;
            if (lv <= 0.001) continue;
            float side = k == 0 ? -1.0 : 1.0;
            float lit = lampOn(point, side);
            vec3 l = normalize(point - lampPos(side));
            float spec = pow(max(dot(n, normalize(-l - dir)), 0.0), 220.0);
            col += LAMP_C * lv * lit * (0.07 * (1.0 - F) + 2.6 * spec + 0.3 * foam);
        }

        col = mix(col, hazeH, 1.0 - exp(-t / HAZE_L));
        tEnd = t;
    }

    if ((uFlags & 2) != 0 && dir.y < 0.2) {
        vec3 mist = mix(uMist, hazeH, 0.3);
        float sum = mistSeg(dir, 0.0, min(150.0, tEnd), 0.0, 1.0 - 0.7 * uDown) +
                    mistSeg(dir, 150.0, min(900.0, tEnd), 0.5, 1.0) +
                    mistSeg(dir, 900.0, min(2500.0, tEnd), 1.5, 1.0);
        col = mix(mist, col, exp(-sum));
        col = mix(col, 1.15 * mist, 0.22 * foam);
    }

    if (uLamp.x > 0.001 || uLamp.y > 0.001) {
        float far = min(tEnd, 90.0);
        float ds = far / 10.0;
        float sum = 0.0;
        for (int k = 0; k < 2; ++k) {
            float level = k == 0 ? uLamp.x : uLamp.y;
            if (level <= 0.001) continue;
            float side = k == 0 ? -1.0 : 1.0;
            for (int i = 0; i < 10; ++i) sum += level * lampOn(dir * ((float(i) + 0.5) * ds), side) * ds;
        }
        col += LAMP_C * mix(hazeH, vec3(1.0), 0.5) * 0.0005 * sum;
    }

    vec2 uv = gl_FragCoord.xy / uRes;
    if (uWhite > 0.003) {
        float zone = smoothstep(0.5, 0.0, uv.y) * (0.55 + 0.45 * abs(uv.x * 2.0 - 1.0));
        float blot = noiseAt(uv * vec2(2.3, 1.1) + vec2(0.0, uTime * 0.21), 0.0).g *
                     noiseAt(uv * vec2(4.7, 2.2) - vec2(uTime * 0.05, uTime * 0.37), 0.0).b * 2.0;
        float w = clamp(uWhite * zone * (0.15 + 0.85 * blot), 0.0, 0.6);
        col = mix(col, 0.7 * mix(FOAM_SH, FOAM, 0.6), w);
    }

    vec3 display = toDisplay(col * uExposure);
    display += (h01(uint(gl_FragCoord.x) + 8191u * uint(gl_FragCoord.y), 3u) - 0.5) / 255.0;
    fragColor = vec4(display, 1.0);
}
