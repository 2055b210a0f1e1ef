// 6
#include "chain/7.glsl"
