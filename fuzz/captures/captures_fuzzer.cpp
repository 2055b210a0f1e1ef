// Capture documents as a user might drop them in: every architecture the loader
// knows, loaded the way the model stage loads them and run for one short block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/load_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto model = velofuzz::loadCapture(data, size);
    if (!model || model->NumInputChannels() != 1 || model->NumOutputChannels() != 1) return 0;
    constexpr int frames = 64;
    model->SetPrewarmOnReset(false);
    model->Reset(48000.0, frames);
    std::vector<float> in(frames, 0.25f), out(frames);
    float* input = in.data();
    float* output = out.data();
    model->process(&input, &output, frames);
    return 0;
}
