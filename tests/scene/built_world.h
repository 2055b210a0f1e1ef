#pragma once

// The scene tests' one built world: building makes the maps, the one heavy
// step, so the tests that only read a built world share it.

#include "scene/world/titan_world.h"

namespace velotest {

inline const velomamp::sorrelby::TitanWorld& builtWorld() {
    static const velomamp::sorrelby::TitanWorld world = [] {
        velomamp::sorrelby::TitanWorld w(3);
        w.build();
        return w;
    }();
    return world;
}

}  // namespace velotest
