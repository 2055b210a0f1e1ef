// 5
#include "chain/6.glsl"
