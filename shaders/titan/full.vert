// One triangle that covers the whole target: vertices (-1, -1), (3, -1), (-1, 3).
void body() {
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}

in float aZero;
void main() {
    body();
    gl_Position.x += aZero;
}
