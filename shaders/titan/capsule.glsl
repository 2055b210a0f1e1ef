// One corner (0..5, two triangles) of a quad around the pixel segment a..b,
// grown by rad + 1 pixels at both ends and both sides; corners 1, 2, 4 lie at
// the b end and 2, 4, 5 on the + side. Writes the clip position and the
// fragment's local position (along, across) in pixels; returns the length.
out vec2 vLoc;
out float vLen;
out float vRad;
float capsule(vec2 a, vec2 b, float rad, int cv, vec2 res) {
    vec2 d = b - a;
    float len = length(d);
    vec2 t = len > 1e-4 ? d / len : vec2(1.0, 0.0);
    vec2 n = vec2(-t.y, t.x);
    float e = rad + 1.0;
    float along = (cv == 1 || cv == 2 || cv == 4) ? len + e : -e;
    float across = (cv == 2 || cv == 4 || cv == 5) ? e : -e;
    vLoc = vec2(along, across);
    vLen = len;
    vRad = rad;
    gl_Position = vec4((a + t * along + n * across) / res * 2.0 - 1.0, 0.0, 1.0);
    return len;
}
