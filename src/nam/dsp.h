#pragma once

#include <vector>

// The one interface through which every capture architecture runs, plus the
// sliding-window base for architectures that read past input directly.
//
// A model is not thread-safe. Construction, Reset, SetMaxBufferSize,
// SetPrewarmOnReset, prewarm and the metadata setters run on one loading
// thread before the model is handed over; process then runs only on the audio
// thread and must not allocate once SetMaxBufferSize has sized the model.
namespace nam {

class DSP {
public:
    // Throws std::runtime_error when a channel count is not positive.
    DSP(int in_channels, int out_channels, double expected_sample_rate);
    virtual ~DSP() = default;
    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // Runs GetPrewarmSamples() samples of silence (rounded up to whole blocks)
    // so that the model's state settles. Allocates; never on the audio thread.
    virtual void prewarm();

    // Audio thread. input has in_channels pointers, output out_channels, each
    // to num_frames samples. The base copies the shared channels through and
    // zeroes the rest.
    virtual void process(float** input, float** output, int num_frames) noexcept;

    virtual int GetPrewarmSamples() { return 0; }

    // Records the host rate, sizes the buffers and prewarms when asked to.
    virtual void Reset(double sample_rate, int max_buffer_size);
    virtual void SetPrewarmOnReset(bool prewarm);
    virtual void SetMaxBufferSize(int max_buffer_size);

    // Throws std::runtime_error when the model does not know its loudness.
    double GetLoudness() const;
    void SetLoudness(double loudness_db);
    void SetInputLevel(double level_dbu);
    void SetOutputLevel(double level_dbu);
    bool GetPrewarmOnReset() const { return prewarm_on_reset; }

    bool HasLoudness() const { return has_loudness; }
    double GetExpectedSampleRate() const { return expected_sample_rate; }
    bool HasExternalSampleRate() const { return has_external_sample_rate; }
    double GetExternalSampleRate() const { return external_sample_rate; }
    int GetMaxBufferSize() const { return max_buffer_size; }
    int NumInputChannels() const { return in_channels; }
    int NumOutputChannels() const { return out_channels; }
    bool HasInputLevel() const { return has_input_level; }
    float GetInputLevel() const { return input_level; }
    bool HasOutputLevel() const { return has_output_level; }
    float GetOutputLevel() const { return output_level; }

protected:
    // Audio thread. Runs block(offset, n) over pieces of at most the sized
    // length, so a host block longer than the size given to SetMaxBufferSize
    // never runs past the end of the buffers; a model that was never sized
    // cannot run without allocating and gives silence instead.
    template <class Block>
    void process_in_pieces(float** output, int num_frames, Block&& block) noexcept {
        if (num_frames < 1) return;
        if (max_buffer_size < 1) {
            for (int c = 0; c < out_channels; ++c)
                for (int i = 0; i < num_frames; ++i) output[c][i] = 0.0f;
            return;
        }
        for (int offset = 0; offset < num_frames; offset += max_buffer_size)
            block(offset, num_frames - offset < max_buffer_size ? num_frames - offset : max_buffer_size);
    }

    bool has_loudness = false;
    double loudness = 0.0;
    double expected_sample_rate;
    bool has_external_sample_rate = false;
    double external_sample_rate = -1.0;
    int max_buffer_size = 0;
    bool prewarm_on_reset;
    int in_channels;
    int out_channels;
    bool has_input_level = false;
    float input_level = 0.0f;
    bool has_output_level = false;
    float output_level = 0.0f;
};

// Base of architectures that read a sliding window of past input samples.
class Buffer : public DSP {
public:
    Buffer(int in_channels, int out_channels, int receptive_field, double expected_sample_rate);

protected:
    int _receptive_field = 0;
    long long _input_buffer_offset = 0;
    std::vector<std::vector<float>> _input_buffers;
    std::vector<std::vector<float>> _output_buffers;

    void _set_receptive_field(int receptive_field, int input_buffer_size);
    // Appends a block to the histories (growing them, which allocates, only for
    // a block larger than any before) and clears the output vectors.
    virtual void _update_buffers_(float** input, int num_frames);
    // Moves the newest receptive field to the front of every history.
    virtual void _rewind_buffers_();
    void _advance_input_buffer_(int num_frames) { _input_buffer_offset += num_frames; }
    // Grows the histories (keeping their contents) and the output vectors so
    // that _update_buffers_ allocates nothing for blocks up to max_frames.
    // Loading thread, from SetMaxBufferSize.
    void _reserve_buffers_(int max_frames);
};

// Models whose width can be reduced while they run.
class SlimmableModel {
public:
    virtual ~SlimmableModel() = default;
    // size from 0 (smallest) to 1 (full width).
    virtual void SetSlimmableSize(double size) = 0;
    // Sizes at which the chosen width changes, ascending.
    virtual std::vector<double> GetSlimmableSizeBreakpoints() const = 0;
};

// Sets, for the calling thread, whether models constructed from now on
// prewarm whenever they are reset; restores the previous default when it goes.
// Guards nest and must be destroyed on their own thread in reverse order.
class ScopedPrewarmOnResetDefault {
public:
    explicit ScopedPrewarmOnResetDefault(bool value);
    ~ScopedPrewarmOnResetDefault();
    ScopedPrewarmOnResetDefault(const ScopedPrewarmOnResetDefault&) = delete;
    ScopedPrewarmOnResetDefault& operator=(const ScopedPrewarmOnResetDefault&) = delete;

private:
    bool previous;
};

}  // namespace nam
