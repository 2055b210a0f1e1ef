// 3
#include "chain/4.glsl"
