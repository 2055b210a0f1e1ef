// 7
#include "chain/8.glsl"
