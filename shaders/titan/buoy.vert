// Buoys, 18 vertices each: three camera-facing quads per buoy, the body (1.2 m
// wide, 2.2 m tall, at least 1.6 pixels wide), the glow around its lamp (at
// least 6 pixels) and the lamp's reflection smeared down the ripples. Buoys
// past uBuoyN or nearer than 2 m in view depth are dropped outside the clip
// volume.
uniform vec3 uCamR, uCamU, uCamF, uHR;
uniform vec2 uTan;
uniform vec2 uRes;
uniform float uShear;
uniform float uCamY;
uniform float uTime;
uniform vec4 uBuoy[8];
uniform int uBuoyN;
uniform float uPlay;

out vec2 vUV;
flat out int vPart;
flat out int vKind;
out float vLamp;
out float vDist;
out vec2 vPx;

const float TAU = 6.283185307179586;

vec3 toView(vec3 p) { return vec3(dot(p, uCamR), dot(p, uCamU), dot(p, uCamF)); }
vec4 toClip(vec3 v) { return vec4(v.x / (v.z * uTan.x), v.y / (v.z * uTan.y) + uShear, 0.0, 1.0); }

void body() {
    int q = gl_VertexID / 6;
    int corner = gl_VertexID - q * 6;
    int buoy = q / 3;
    int part = q - buoy * 3;
    vPart = part;
    if (buoy >= uBuoyN) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec4 b = uBuoy[buoy];
    float random = b.w;
    vKind = int(b.z + 0.5);
    float bob = 0.07 * sin(1.3 * uTime + TAU * random);
    vec3 base = vec3(b.x, -uCamY + bob, b.y);
    vec3 v = toView(base);
    if (v.z < 2.0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vDist = length(base);

    float period = 2.2 + 1.2 * fract(7.3 * random);
    float ph = mod(uTime + 3.1 * random, period);
    float blink = smoothstep(0.0, 0.05, ph) * (1.0 - smoothstep(0.3, 0.5, ph));
    vLamp = max(blink, uPlay);

    vec2 c = vec2((corner == 1 || corner == 2 || corner == 4) ? 1.0 : -1.0,
                  (corner == 2 || corner == 4 || corner == 5) ? 1.0 : -1.0);
    float px = 2.0 * uTan.x * v.z / uRes.x;  // metres per pixel across at that depth
    vec3 at;
    if (part == 0) {
        float hw = max(0.6, 0.8 * px);
        at = v + vec3(c.x * hw, (c.y * 0.5 + 0.5) * 2.2 - 0.15, 0.0);
        vUV = vec2(c.x * 0.6, (c.y * 0.5 + 0.5) * 2.2 - 0.15);
    } else if (part == 1) {
        float r = max(0.9, 3.0 * px) * (0.6 + 0.4 * vLamp);
        vec3 lamp = toView(base + vec3(0.0, 1.95, 0.0));
        at = lamp + vec3(c * r, 0.0);
        vUV = c;
    } else {
        float r = max(0.45, 2.0 * px);
        vec3 mirror = toView(vec3(b.x, -uCamY - 1.95 + bob, b.y));
        at = mirror + vec3(c.x * r, c.y * (1.6 + 0.002 * v.z), 0.0);
        vUV = c;
    }
    vPx = vec2(px, 2.0 * uTan.y * v.z / uRes.y);
    gl_Position = toClip(at);
}

in float aZero;
void main() {
    body();
    gl_Position.x += aZero;
}
