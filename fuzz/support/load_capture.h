#pragma once

// The model stage's own loading of capture bytes (JSON or compact container),
// shared by the fuzzers that end in a model.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "stage/loaded_model.h"

namespace velofuzz {

// The first channel model, or null when the bytes are refused.
inline std::unique_ptr<::nam::DSP> loadCapture(const std::uint8_t* data, std::size_t size) {
    std::array<std::unique_ptr<::nam::DSP>, 2> models;
    tarnwick::nam::detail::Summary summary;
    try {
        tarnwick::nam::detail::loadDsps(reinterpret_cast<const std::byte*>(data), size, 1, models, summary);
    } catch (...) {
        return nullptr;
    }
    return std::move(models[0]);
}

}  // namespace velofuzz
