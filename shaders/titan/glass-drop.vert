// A drop on the glass: a quad around its centre with its half-size in
// picture units, grown so that the antialiased rim of a small drop fits.
uniform vec2 uRes;
in vec4 aDrop;
in float aDropA;
out vec2 vQ;
out vec2 vCentre;
out float vRadius;
out float vAlpha;
void main() {
    int corner = gl_VertexID % 6;
    vec2 q = vec2((corner == 1 || corner == 2 || corner == 4) ? 1.0 : -1.0,
                  (corner == 2 || corner == 4 || corner == 5) ? 1.0 : -1.0);
    float radius = max(min(aDrop.z * uRes.x, aDrop.w * uRes.y), 0.25);
    float grow = 1.0 + 1.5 / radius;
    vQ = q * grow;
    vCentre = aDrop.xy;
    vRadius = radius;
    vAlpha = aDropA;
    vec2 p = aDrop.xy + vQ * aDrop.zw;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
