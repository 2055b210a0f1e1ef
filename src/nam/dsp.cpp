/*
 * Supplies a model's base behaviour: a pass-through process, loudness and level values, and a
 * reset that sizes buffers and can then run silence through the model. Buffer adds one linear
 * history per input channel, written at a moving offset. When the next block would pass the end,
 * the most recent receptive field of samples moves to the front, so a block stays contiguous with
 * its past.
 */
#include "nam/dsp.h"

#include <algorithm>
#include <stdexcept>

namespace nam {

namespace {
// Each loading thread decides for itself whether its new models prewarm.
thread_local bool thread_prewarm_default = true;
}  // namespace

// The thread's prewarm default is sampled once, here; changing it later does not affect this
// object.
DSP::DSP(int in_channels_, int out_channels_, double expected_sample_rate_)
    : expected_sample_rate(expected_sample_rate_),
      prewarm_on_reset(thread_prewarm_default),
      in_channels(in_channels_),
      out_channels(out_channels_) {
    if (in_channels_ <= 0 || out_channels_ <= 0) throw std::runtime_error("Channel counts must be positive");
}

// Feeds silence in whole blocks, so it may run longer than asked: 5000 samples with blocks of 4096
// take two calls, 8192 frames.
void DSP::prewarm() {
    if (max_buffer_size == 0) SetMaxBufferSize(4096);
    const int n = GetPrewarmSamples();
    if (n <= 0) return;
    const int block = std::max(1, max_buffer_size);
    std::vector<std::vector<float>> inputs(in_channels, std::vector<float>(block, 0.0f));
    std::vector<std::vector<float>> outputs(out_channels, std::vector<float>(block, 0.0f));
    std::vector<float*> input_ptrs, output_ptrs;
    for (auto& v : inputs) input_ptrs.push_back(v.data());
    for (auto& v : outputs) output_ptrs.push_back(v.data());
    for (int done = 0; done < n; done += block) process(input_ptrs.data(), output_ptrs.data(), block);
}

void DSP::process(float** input, float** output, int num_frames) noexcept {
    if (num_frames < 1) return;
    // Surplus inputs are dropped and surplus outputs silenced: 1 in and 2 out gives a copy and a
    // channel of zeros.
    const int shared = std::min(in_channels, out_channels);
    for (int c = 0; c < shared; ++c) std::copy(input[c], input[c] + num_frames, output[c]);
    for (int c = in_channels; c < out_channels; ++c) std::fill(output[c], output[c] + num_frames, 0.0f);
}

void DSP::Reset(double sample_rate, int max_buffer_size_) {
    external_sample_rate = sample_rate;
    has_external_sample_rate = true;
    // Sizing comes first because prewarm takes its block length from it.
    SetMaxBufferSize(max_buffer_size_);
    if (prewarm_on_reset) prewarm();
}

void DSP::SetPrewarmOnReset(bool prewarm) {
    prewarm_on_reset = prewarm;
}

void DSP::SetMaxBufferSize(int max_buffer_size_) {
    max_buffer_size = max_buffer_size_;
}

// Callers must know that a loudness was set; the flag tells an unset value from a real one.
double DSP::GetLoudness() const {
    if (!has_loudness)
        throw std::runtime_error("Asked for loudness of a model that doesn't know how loud it is!");
    return loudness;
}

void DSP::SetLoudness(double loudness_db) {
    loudness = loudness_db;
    has_loudness = true;
}

void DSP::SetInputLevel(double level_dbu) {
    input_level = static_cast<float>(level_dbu);
    has_input_level = true;
}

void DSP::SetOutputLevel(double level_dbu) {
    output_level = static_cast<float>(level_dbu);
    has_output_level = true;
}

Buffer::Buffer(int in_channels_, int out_channels_, int receptive_field, double expected_sample_rate_)
    : DSP(in_channels_, out_channels_, expected_sample_rate_) {
    _set_receptive_field(receptive_field, 32 * receptive_field);
}

void Buffer::_set_receptive_field(int receptive_field, int input_buffer_size) {
    _receptive_field = receptive_field;
    _input_buffers.resize(in_channels);
    for (auto& history : _input_buffers) history.assign(input_buffer_size, 0.0f);
    _output_buffers.resize(out_channels);
    // Starting this far in leaves a full receptive field of zeros before the first sample.
    _input_buffer_offset = receptive_field;
}

namespace {
// The history length _update_buffers_ needs for a block, or 0 when the
// current one will do.
size_t grown_history_size(size_t current, int num_frames, int receptive_field) {
    // For 128 frames and a receptive field of 100 the minimum is 4196, so a history of 3200 grows
    // to 8192, the next power of two.
    const long long minimum = 32LL * num_frames + receptive_field;
    if (static_cast<long long>(current) >= minimum) return 0;
    long long size = 2;
    while (size < minimum) size *= 2;
    return static_cast<size_t>(size);
}
}  // namespace

void Buffer::_update_buffers_(float** input, int num_frames) {
    for (auto& history : _input_buffers)
        if (const size_t size = grown_history_size(history.size(), num_frames, _receptive_field))
            history.assign(size, 0.0f);
    // Tested after any growth, so the block is sure to fit once rewound.
    if (_input_buffer_offset + num_frames > static_cast<long long>(_input_buffers[0].size()))
        _rewind_buffers_();
    for (size_t c = 0; c < _input_buffers.size(); ++c)
        std::copy(input[c], input[c] + num_frames, _input_buffers[c].begin() + _input_buffer_offset);
    for (auto& out : _output_buffers) out.assign(num_frames, 0.0f);
}

// Growing ahead of time spares _update_buffers_ from allocating for blocks up to max_frames.
// Resizing keeps the samples already held, and the offset stays valid.
void Buffer::_reserve_buffers_(int max_frames) {
    max_frames = std::max(max_frames, 0);
    for (auto& history : _input_buffers)
        if (const size_t size = grown_history_size(history.size(), max_frames, _receptive_field))
            history.resize(size, 0.0f);
    for (auto& out : _output_buffers) out.reserve(static_cast<size_t>(max_frames));
}

// With a receptive field of 100 and an offset of 4068, samples 3968 to 4067 move to 0 to 99 and
// writing resumes at 100. The copy runs forward to an earlier place, so overlapping ranges do no
// harm.
void Buffer::_rewind_buffers_() {
    for (auto& history : _input_buffers) {
        const auto from = history.begin() + (_input_buffer_offset - _receptive_field);
        std::copy(from, from + _receptive_field, history.begin());
    }
    _input_buffer_offset = _receptive_field;
}

// Saving the previous value lets these scopes nest.
ScopedPrewarmOnResetDefault::ScopedPrewarmOnResetDefault(bool value) : previous(thread_prewarm_default) {
    thread_prewarm_default = value;
}

// The default is per thread, so the object must be destroyed on the thread that made it.
ScopedPrewarmOnResetDefault::~ScopedPrewarmOnResetDefault() {
    thread_prewarm_default = previous;
}

}  // namespace nam
