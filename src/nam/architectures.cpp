#include "nam/registry.h"
#include "nam/wavenet/config.h"

namespace nam {

// One line per architecture this library carries. Kept as an explicit call
// rather than static registration objects so that no architecture can be
// dropped from a static link.
void register_builtin_architectures(ConfigParserRegistry& registry) {
    registerWaveNetParser(registry);
}

}  // namespace nam
