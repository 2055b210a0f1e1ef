pong
#include "loop/ping.glsl"
