// The faint sheen a running drop leaves behind.
in float vS;
in float vAlpha;
out vec4 fragColor;
void main() {
    float a = max(vAlpha, 0.0) * (1.0 - vS * vS);
    fragColor = vec4(vec3(0.075, 0.062, 0.05) * a * (0.6 + 0.4 * vS), 0.06 * a);
}
