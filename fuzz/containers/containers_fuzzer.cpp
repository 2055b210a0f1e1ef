// Compact capture containers: every reader of the container, then the loader.

#include <cstddef>
#include <cstdint>

#include "stage/qorm.h"
#include "support/load_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bounds the loader uses, so that what passes here passes there.
    constexpr std::size_t elementLimit = 16777216;
    constexpr std::size_t byteLimit = 67108864;
    (void)qorm::readMeta(data, size);
    const qorm::Decoded decoded = qorm::decode(data, size, elementLimit);
    if (decoded.valid) {
        nlohmann::json copy = decoded.model;
        (void)decoded.reinsertWeights(copy);
    }
    (void)qorm::unpack(data, size, byteLimit);
    (void)velofuzz::loadCapture(data, size);
    return 0;
}
