// Fills a spray or drizzle capsule: crisp coverage with a bright core for
// drops, a soft round puff for mist; premultiplied for the blend.
#include "titan/hash.glsl"
#include <world>
#include "titan/util.glsl"

uniform float uExposure;

in vec2 vLoc;
in float vLen;
in float vRad;
in vec3 vCol;
in float vAlpha;
in float vSoft;
out vec4 fragColor;

void main() {
    float d = length(vec2(vLoc.x - clamp(vLoc.x, 0.0, vLen), vLoc.y));
    float r = max(vRad, 0.35);
    float cover;
    float bead;
    if (vSoft > 0.5) {
        cover = 1.0 - smoothstep(0.0, r + 1.0, d);
        cover *= cover;
        bead = 1.0;
    } else {
        cover = clamp(r + 0.5 - d, 0.0, 1.0) * min(vRad / 0.35, 1.0);
        bead = 1.0 + 0.9 * (1.0 - smoothstep(0.0, r, d));
    }
    float a = cover * vAlpha;
    if (a < 0.001) discard;
    fragColor = vec4(toDisplay(vCol * bead * uExposure) * a, a);
}
