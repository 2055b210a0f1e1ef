// 8
#include "chain/9.glsl"
