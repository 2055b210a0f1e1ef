#include "nam/convnet.h"
#include "nam/linear.h"
#include "nam/lstm.h"
#include "nam/registry.h"
#include "nam/slimmable_container.h"
#include "nam/wavenet/config.h"

namespace nam {

// One line per architecture this library carries. Kept as an explicit call
// rather than static registration objects so that no architecture can be
// dropped from a static link.
void register_builtin_architectures(ConfigParserRegistry& registry) {
    registerWaveNetParser(registry);
    register_container_parser(registry);
    register_convnet_parser(registry);
    register_lstm_parser(registry);
    register_linear_parser(registry);
}

}  // namespace nam
