#include "lib/missing.glsl"
