// A trail of a running drop: a quad along its segment in picture units
// (x scaled by the aspect), at least 0.8 pixels wide plus one of edge.
uniform vec2 uRes;
uniform float uAspect;
in vec4 aSeg;
in vec2 aW;
out float vS;
out float vAlpha;
void main() {
    int corner = gl_VertexID % 6;
    vec2 a = vec2(aSeg.x * uAspect, aSeg.y);
    vec2 b = vec2(aSeg.z * uAspect, aSeg.w);
    vec2 d = b - a;
    float len = length(d);
    vec2 t = len > 1e-6 ? d / len : vec2(0.0, 1.0);
    vec2 n = vec2(-t.y, t.x);
    float hw = 0.5 * (max(aW.x, 0.8 / uRes.y) + 1.0 / uRes.y);
    bool atB = corner == 1 || corner == 2 || corner == 4;
    float side = (corner == 2 || corner == 4 || corner == 5) ? 1.0 : -1.0;
    vec2 p = (atB ? b : a) + n * side * hw;
    vS = side;
    vAlpha = aW.y * min(1.0, aW.x * uRes.y / 0.8);
    gl_Position = vec4(vec2(p.x / uAspect, p.y) * 2.0 - 1.0, 0.0, 1.0);
}
