// 1
#include "chain/2.glsl"
