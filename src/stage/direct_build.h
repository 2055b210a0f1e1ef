#pragma once

// Building a model straight from a decoded compact container, without turning its
// binary weights back into JSON numbers: for "WaveNet" and "Linear" documents and
// for "SlimmableContainer" documents made of them. The result is the model the
// JSON path builds from the unpacked document: the same version check, metadata,
// configuration parser, factory and weights bit for bit. Any non-audio thread.

#include <memory>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/get_dsp.h"
#include "stage/qorm.h"

namespace tarnwick::nam::detail {

// Whether the direct builder can take this model document. Never throws.
bool directBuildable(const nlohmann::json& document);

// One new, independent channel model. Throws whatever the library or the JSON
// reader throws, and std::runtime_error when a document references no weights.
std::unique_ptr<::nam::DSP> buildDirect(const qorm::Decoded& decoded);

// A "WaveNet" or "Linear" document whose configuration embeds no weights.
bool isPlainBuildable(const nlohmann::json& document);
bool containsWeightsKey(const nlohmann::json& value);
std::unique_ptr<::nam::DSP> buildSingle(const nlohmann::json& document, const qorm::Decoded& decoded);
::nam::ModelMetadata readModelMeta(const nlohmann::json& document);

}  // namespace tarnwick::nam::detail
