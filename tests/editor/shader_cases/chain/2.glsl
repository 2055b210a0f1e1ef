// 2
#include "chain/3.glsl"
