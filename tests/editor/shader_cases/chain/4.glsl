// 4
#include "chain/5.glsl"
