/*
 * Checks the base model class and the sliding-window history through two small subclasses.
 * CountingModel notes the size passed to each sizing and processing call, then forwards to the
 * base, so a test can read back what prewarm and Reset chose. Window runs the update and advance
 * steps for a block and opens the history and its write position to inspection. The other tests
 * build nam::DSP directly and look at its channel check, prewarm default, copying and metadata.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nam/dsp.h"
#include "support/alloc_trap.h"

namespace {

// Counts the calls the base prewarm makes and the block sizes it uses.
class CountingModel : public nam::DSP {
public:
    CountingModel(int prewarm_samples) : DSP(1, 1, 48000.0), samples(prewarm_samples) {}
    int GetPrewarmSamples() override { return samples; }
    void process(float** input, float** output, int num_frames) noexcept override {
        // The size is noted before forwarding, so the list keeps the order in which the base asked
        // for blocks.
        blocks.push_back(num_frames);
        DSP::process(input, output, num_frames);
    }
    void SetMaxBufferSize(int n) override {
        sized.push_back(n);
        DSP::SetMaxBufferSize(n);
    }
    int samples;
    std::vector<int> blocks;
    std::vector<int> sized;
};

// Exposes the history of the sliding-window base.
class Window : public nam::Buffer {
public:
    Window(int receptive_field) : Buffer(1, 1, receptive_field, -1.0) {}
    // The block is taken by value because the update wants a pointer to mutable samples. The
    // update has to come first: it writes at the current offset, which the advance then moves past
    // the block.
    void push(std::vector<float> block) {
        float* in[] = {block.data()};
        _update_buffers_(in, static_cast<int>(block.size()));
        _advance_input_buffer_(static_cast<int>(block.size()));
    }
    const std::vector<float>& history() const { return _input_buffers[0]; }
    long long offset() const { return _input_buffer_offset; }
};

}  // namespace

TEST(Dsp, RefusesChannelCountsBelowOne) {
    for (auto [in, out] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 2}}) {
        try {
            nam::DSP model(in, out, 48000.0);
            FAIL() << in << " " << out;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Channel counts must be positive");
        }
    }
}

TEST(Dsp, PrewarmRunsWholeBlocksOfSilence) {
    struct Case {
        int samples, max_buffer;
        std::vector<int> blocks;
    };
    // The sample count is rounded up to whole blocks: 100 samples in blocks of 64 take two, 128
    // frames in all. Zero and negative counts run nothing.
    for (const Case& c :
         {Case{100, 64, {64, 64}}, Case{100, 128, {128}}, Case{0, 64, {}}, Case{-5, 64, {}}}) {
        SCOPED_TRACE(c.samples);
        CountingModel model(c.samples);
        model.SetMaxBufferSize(c.max_buffer);
        model.prewarm();
        EXPECT_EQ(model.blocks, c.blocks);
    }
    // Unsized: the model is sized through the virtual before its silence runs.
    CountingModel unsized(10);
    unsized.prewarm();
    EXPECT_EQ(unsized.sized, std::vector<int>{4096});
    EXPECT_EQ(unsized.blocks, std::vector<int>{4096});
    EXPECT_EQ(unsized.GetMaxBufferSize(), 4096);
}

TEST(Dsp, ResetRecordsRateSizesAndPrewarmsOnlyWhenAsked) {
    CountingModel model(10);
    model.SetPrewarmOnReset(false);
    model.Reset(96000.0, 32);
    EXPECT_TRUE(model.HasExternalSampleRate());
    EXPECT_EQ(model.GetExternalSampleRate(), 96000.0);
    EXPECT_EQ(model.sized, std::vector<int>{32});
    EXPECT_TRUE(model.blocks.empty());
    model.SetPrewarmOnReset(true);
    model.Reset(44100.0, 8);
    // 10 samples in blocks of 8 round up to two blocks. The list holds only these, since the first
    // Reset ran none.
    EXPECT_EQ(model.blocks, (std::vector<int>{8, 8}));
}

TEST(Dsp, PrewarmDefaultIsPerThreadAndScoped) {
    EXPECT_TRUE(nam::DSP(1, 1, 1.0).GetPrewarmOnReset());
    {
        nam::ScopedPrewarmOnResetDefault off(false);
        EXPECT_FALSE(nam::DSP(1, 1, 1.0).GetPrewarmOnReset());
        bool other_thread = false;
        // The default set above belongs to this thread, so a new thread still starts from true.
        // Joining before the check makes its write to the flag visible here.
        std::thread([&] { other_thread = nam::DSP(1, 1, 1.0).GetPrewarmOnReset(); }).join();
        EXPECT_TRUE(other_thread);
        {
            nam::ScopedPrewarmOnResetDefault on(true);
            EXPECT_TRUE(nam::DSP(1, 1, 1.0).GetPrewarmOnReset());
        }
        // Leaving the inner scope brings back the value it found, false, and not the initial true.
        EXPECT_FALSE(nam::DSP(1, 1, 1.0).GetPrewarmOnReset());
    }
    EXPECT_TRUE(nam::DSP(1, 1, 1.0).GetPrewarmOnReset());
}

TEST(Dsp, BaseProcessCopiesSharedChannelsAndZeroesTheRest) {
    nam::DSP model(1, 2, -1.0);
    // The outputs start at 9 so that a channel left unwritten cannot pass for a zeroed one.
    std::vector<float> in{1, 2, 3}, out0(3, 9.0f), out1(3, 9.0f);
    float* ins[] = {in.data()};
    float* outs[] = {out0.data(), out1.data()};
    EXPECT_NO_ALLOCATION(model.process(ins, outs, 3));
    EXPECT_EQ(out0, in);
    EXPECT_EQ(out1, std::vector<float>(3, 0.0f));
}

TEST(Dsp, MetadataAndLoudness) {
    nam::DSP model(1, 1, -1.0);
    EXPECT_EQ(model.GetExpectedSampleRate(), -1.0);
    EXPECT_FALSE(model.HasLoudness());
    try {
        model.GetLoudness();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Asked for loudness of a model that doesn't know how loud it is!");
    }
    model.SetLoudness(-18.5);
    model.SetOutputLevel(12.25);
    EXPECT_EQ(model.GetLoudness(), -18.5);
    EXPECT_TRUE(model.HasOutputLevel());
    EXPECT_EQ(model.GetOutputLevel(), 12.25f);
    EXPECT_FALSE(model.HasInputLevel());
}

TEST(Buffer, HistoryGrowsToPowerOfTwoAndRewindsKeepingTheReceptiveField) {
    Window w(100);
    EXPECT_EQ(w.history().size(), 3200u);
    EXPECT_EQ(w.offset(), 100);
    std::vector<float> block(512);
    for (int i = 0; i < 512; ++i) block[i] = static_cast<float>(i + 1);
    w.push(block);
    ASSERT_EQ(w.history().size(), 32768u);  // 32 * 512 + 100 rounded up
    EXPECT_EQ(w.history()[99], 0.0f);
    EXPECT_EQ(w.history()[100], 1.0f);
    EXPECT_EQ(w.history()[611], 512.0f);
    // Fill to the end, then one more block must rewind.
    while (w.offset() + 512 <= 32768) w.push(block);
    // The offset moves in steps of 512 from 100, so the loop stops at 100 + 63 x 512 = 32356;
    // another 512 would end at 32868, past 32768.
    const long long before = w.offset();
    std::vector<float> last_100(w.history().begin() + (before - 100), w.history().begin() + before);
    w.push(block);
    // After the rewind the last 100 samples sit at the front and the new block follows at index
    // 100, which leaves the offset at 612.
    EXPECT_EQ(w.offset(), 100 + 512);
    EXPECT_EQ(std::vector<float>(w.history().begin(), w.history().begin() + 100), last_100);
    EXPECT_EQ(w.history()[100], 1.0f);
}
