#include "loop/self.glsl"
