#pragma once

// Facts read from a model document before anything is built: a lower bound for
// how long the model needs to settle, whether its memory is unbounded as far as
// the configuration tells, and whether it has recurrent state. The estimate knows
// the keys of the WaveNet, ConvNet, Linear and container configurations and is
// suspicious of everything else: a model-like value under a key it does not read
// makes the estimate uncertain, and an uncertain estimate gets a generous
// allowance. Pure functions; any thread.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::nam::detail {

struct Summary {
    std::int32_t bound = 0;      // warm-up lower bound, in model samples
    std::int32_t extraTail = 0;  // 2048 or 0, added to the tail
    bool recurrent = false;      // the model, or a model inside it, is an LSTM
};

// Works on a complete model document and on a compact container's document with
// integer weight indices alike; both give the same summary.
Summary summarize(const nlohmann::json& document);

bool isLinearArchitecture(const nlohmann::json& value);
bool isLstmArchitecture(const nlohmann::json& value);

bool isReadConfigKey(std::string_view key);
bool isReadLayerKey(std::string_view key);
bool isReadSubmodelKey(std::string_view key);

// The visitors of the scan over keys the estimate does not read.
namespace unplaced {

// Marks the estimate uncertain for any model-like value found.
struct scanAny {
    bool& uncertain;
    void operator()(const nlohmann::json& value) const;
};

// Looks for a model of one architecture, at most 32 levels below where it starts.
struct scanPred {
    bool (*predicate)(const nlohmann::json&);
    int depth = 0;
    bool found = false;
    void operator()(const nlohmann::json& value);
};

}  // namespace unplaced

}  // namespace tarnwick::nam::detail
