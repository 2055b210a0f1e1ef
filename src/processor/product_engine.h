#pragma once

#include <optional>

namespace velomamp {

// The product's channel model as the processor sees it. The processor owns
// the one its descriptor makes and deletes it early in its own destruction,
// before any member the model might touch. Message thread only.
class ProductEngine {
public:
    virtual ~ProductEngine() = default;

    // First pass of every timer tick.
    virtual void sync() = 0;

    // After the parameter state was replaced: take the current channel from
    // the channel parameter without applying its values.
    virtual void channelFromParameter() = 0;

    // Whether the product's channels may hold drawn cabinets.
    virtual bool takesDrawnCabinets() const { return false; }

    // Forgets the drawn cabinet the model is waiting for.
    virtual void dropPendingCabinet() {}

    // The amp blend the selected channel forces, used in place of the blend
    // parameter; empty when it forces none.
    virtual std::optional<float> fixedBlend() const { return std::nullopt; }
};

}  // namespace velomamp
