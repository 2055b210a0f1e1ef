// A point in view coordinates (x right, y up, z forward) to pixels.
vec2 toPx(vec3 v) { return (vec2(v.x / (v.z * uTan.x), v.y / (v.z * uTan.y) + uShear) * 0.5 + 0.5) * uRes; }
