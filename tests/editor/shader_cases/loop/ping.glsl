ping
#include "loop/pong.glsl"
