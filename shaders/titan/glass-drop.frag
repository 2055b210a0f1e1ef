// A drop as a small lens: it shows the scene flipped and shrunk (sky above
// the horizon, sea below, mist along it), with a dark rim, a highlight and a
// soft caustic; premultiplied.
uniform float uHorizonV;
uniform vec3 uSkyLo, uSkyHi, uSeaFar, uSeaNear, uMistC;
in vec2 vQ;
in vec2 vCentre;
in float vRadius;
in float vAlpha;
out vec4 fragColor;
void main() {
    float d = length(vQ);
    if (d > 1.0 + 4.0 / vRadius) discard;
    float h = vCentre.y - 0.12 * (0.8 + 0.35 * d * d) * vQ.y;
    float e = h - uHorizonV;
    vec3 c = e > 0.0 ? mix(uSkyLo, uSkyHi, clamp(e / 0.45, 0.0, 1.0))
                     : mix(uSeaFar, uSeaNear, clamp(-e / 0.5, 0.0, 1.0));
    c = mix(c, uMistC, exp(-abs(e) / 0.02) * 0.6);
    c *= mix(1.1, 0.22, smoothstep(0.55, 1.0, d));
    vec2 hl = vQ - vec2(-0.3, 0.36);
    c += vec3(0.55) * exp(-dot(hl, hl) / 0.018);
    vec2 ca = vQ - vec2(0.22, -0.5);
    c += vec3(0.22, 0.18, 0.12) * exp(-dot(ca, ca) / 0.05);
    float edge = clamp((1.0 - d) * vRadius + 0.5, 0.0, 1.0);
    float a = edge * vAlpha;
    fragColor = vec4(c * a, a);
}
