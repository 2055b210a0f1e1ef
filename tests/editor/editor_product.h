#pragma once

// This product's descriptor for the editor's tests: the console tests' one
// with a setup of the test's own (with its own scene).

#include "editor/setup/setup.h"
#include "panel/console_rig.h"

namespace velo::test {

inline velomamp::Product editorProduct(const velomamp::kestwell::Setup& setup) {
    velomamp::Product p = consoletest::consoleProduct();
    p.setup = &setup;
    p.version = "1.0.0";
    return p;
}

}  // namespace velo::test
