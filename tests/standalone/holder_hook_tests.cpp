/*
 * Plays audio blocks through the plugin holder by calling its device callbacks by hand, to see
 * what reaches the processor with and without an input picker. HolderRun owns the device, the
 * holder and the buffers; the processor keeps what it received, and the pickers write values that
 * cannot be mistaken for the device's 0.5. The order matters: set the mute and the picker,
 * announce the device, run blocks, then stop.
 */
#include <gtest/gtest.h>

#include "app/standalone/plugin_holder.h"
#include "sketch_device.h"
#include "support/gui_paint.h"
#include "support/quiet_processor.h"

namespace {

using tarnwick::appkit::StandalonePluginHolder;
using velotest::SketchDevice;

// A stereo processor that keeps the first sample of each channel it was given.
class Listener : public velo::test::QuietProcessor {
public:
    Listener()
        : QuietProcessor(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo())
                             .withOutput("Out", juce::AudioChannelSet::stereo())) {}
    const juce::String getName() const override { return "Listener"; }
    void processBlock(juce::AudioBuffer<float>& b, juce::MidiBuffer&) override {
        channels = b.getNumChannels();
        // The array has two entries, so wider buffers are cut at two channels. Sample 0 is read,
        // so a block needs at least one frame.
        for (int c = 0; c < juce::jmin(2, channels); ++c) first[c] = b.getSample(c, 0);
        samples = b.getNumSamples();
    }

    int channels = -1;
    int samples = 0;
    float first[2] = {};
};

// Writes 10 + (device input count) into every processor channel.
struct CountingPicker : StandalonePluginHolder::InputPicker {
    void prepare(juce::AudioIODevice* d) override { prepared = d; }
    void process(const float* const*, int numInputs, float* const* outputs, int numOutputs, int n) override {
        ++calls;
        seenInputs = numInputs;
        for (int c = 0; c < numOutputs; ++c)
            for (int k = 0; k < n; ++k) outputs[c][k] = 10.0f + static_cast<float>(numInputs);
    }
    juce::AudioIODevice* prepared = nullptr;
    int calls = 0;
    int seenInputs = -1;
};

struct HolderRun {
    explicit HolderRun(int inputs) : device(inputs, 64) {
        holder = std::make_unique<StandalonePluginHolder>(nullptr, [] { return new Listener; });
        // The value's listeners run later, on the message loop; the audio
        // side reads the flag.
        holder->getMuteInputValue() = false;
        holder->muteInput = false;
        ins.assign(static_cast<size_t>(inputs), std::vector<float>(256, 0.5f));
        // The pointers stay valid because the vectors are not resized after this. Their 256
        // samples leave room for blocks longer than the 64 given to the device.
        for (auto& v : ins) inPointers.push_back(v.data());
        for (auto& v : outs) outPointers.push_back(v.data());
    }
    // The cast holds because the factory in the constructor makes a Listener and nothing else.
    Listener& processor() { return *static_cast<Listener*>(holder->processor.get()); }
    void block(int n) {
        holder->audioDeviceIOCallbackWithContext(inPointers.data(), static_cast<int>(inPointers.size()),
                                                 outPointers.data(), 2, n, {});
    }

    // Declared before the holder so that it is destroyed after it.
    SketchDevice device;
    std::unique_ptr<StandalonePluginHolder> holder;
    std::vector<std::vector<float>> ins;
    // An int does not convert implicitly to a vector, so these braces mean a count and a value:
    // two channels of 256 samples.
    std::vector<std::vector<float>> outs{2, std::vector<float>(256, 0.0f)};
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
};

TEST(HolderInputHook, WithoutAPickerTheDeviceInputsReachTheProcessor) {
    HolderRun run(2);
    run.holder->audioDeviceAboutToStart(&run.device);
    run.block(64);
    EXPECT_EQ(run.processor().channels, 2);
    EXPECT_FLOAT_EQ(run.processor().first[0], 0.5f);
    run.holder->audioDeviceStopped();
}

TEST(HolderInputHook, APickerGivesTheProcessorItsTwoChannelsWhateverTheDeviceHas) {
    for (const int inputs : {0, 1, 2, 8}) {
        SCOPED_TRACE(inputs);
        HolderRun run(inputs);
        CountingPicker picker;
        run.holder->inputPicker = &picker;
        // The picker must be in place by now: this call prepares it and sizes pickedInputs to two
        // channels of the device's 64 samples.
        run.holder->audioDeviceAboutToStart(&run.device);
        EXPECT_EQ(picker.prepared, &run.device);
        EXPECT_EQ(run.holder->pickedInputs.getNumChannels(), 2);
        EXPECT_EQ(run.holder->pickedInputs.getNumSamples(), 64);
        run.block(64);
        EXPECT_EQ(picker.seenInputs, inputs);
        EXPECT_EQ(run.processor().channels, 2);
        // With 8 inputs the processor sees 18, with none 10, so the value shows both where the
        // signal came from and the device's width.
        EXPECT_FLOAT_EQ(run.processor().first[1], 10.0f + static_cast<float>(inputs));

        // A block longer than announced bypasses the picker, that block only.
        run.block(128);
        EXPECT_EQ(picker.calls, 1);
        run.block(32);
        EXPECT_EQ(picker.calls, 2);

        run.holder->audioDeviceStopped();
        EXPECT_EQ(run.holder->pickedInputs.getNumChannels(), 0);
        EXPECT_EQ(run.holder->pickedInputs.getNumSamples(), 0);
        // The picker is declared after the run and so is destroyed first; the holder must not keep
        // a pointer to it.
        run.holder->inputPicker = nullptr;
    }
}

TEST(HolderInputHook, MutedInputReachesThePickerAsSilenceOfTheDeviceWidth) {
    struct Silence : CountingPicker {
        void process(const float* const* in, int numInputs, float* const* out, int numOutputs,
                     int n) override {
            peak = 0.0f;
            for (int c = 0; c < numInputs; ++c)
                for (int k = 0; k < n; ++k) peak = std::max(peak, std::abs(in[c][k]));
            CountingPicker::process(in, numInputs, out, numOutputs, n);
        }
        // Starts below zero, so a peak of 0 also proves that the picker ran.
        float peak = -1.0f;
    } picker;
    HolderRun run(3);
    run.holder->getMuteInputValue() = true;
    // The run's constructor cleared both the value and the flag, so both are set here. The input
    // buffers still hold 0.5, so a zero peak has to come from the muting.
    run.holder->muteInput = true;
    run.holder->inputPicker = &picker;
    run.holder->audioDeviceAboutToStart(&run.device);
    run.block(64);
    EXPECT_EQ(picker.seenInputs, 3);
    EXPECT_EQ(picker.peak, 0.0f);
    run.holder->audioDeviceStopped();
}

TEST(HolderInputHook, TheCurrentHolderIsTheLiveOne) {
    {
        StandalonePluginHolder holder(nullptr, [] { return new Listener; });
        EXPECT_EQ(StandalonePluginHolder::currentInstance(), &holder);
        EXPECT_EQ(holder.processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    }
    // The inner scope has destroyed the holder; were it still registered, callers would get a
    // dangling pointer.
    EXPECT_EQ(StandalonePluginHolder::currentInstance(), nullptr);
}

}  // namespace
