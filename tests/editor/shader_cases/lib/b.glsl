// b
#include "lib/a.glsl"
#include <world>
void b() {}
