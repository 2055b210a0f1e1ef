#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"

#include "nam/conv1d.h"
#include "nam/conv1x1.h"
#include "nam/ring_buffer.h"
#include "support/alloc_trap.h"

using namtest::error_of;

namespace {

std::vector<float> counting(int n, float start = 1.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Output of a convolution for an impulse on input channel `channel` at frame 0,
// frames 0..frames-1: column t holds the tap that sees the impulse t frames ago.
Eigen::MatrixXf impulse_response(nam::Conv1D& conv, int channel, int frames) {
    conv.SetMaxBufferSize(frames);
    Eigen::MatrixXf x = Eigen::MatrixXf::Zero(conv.get_in_channels(), frames);
    x(channel, 0) = 1.0f;
    conv.Process(x, frames);
    return conv.GetOutput().leftCols(frames);
}

}  // namespace

TEST(Conv1D, GeneralWeightOrderTapFastest) {
    nam::Conv1D conv;
    auto w = counting(8);  // w0..w7 = 1..8
    auto it = w.begin();
    conv.set_size_and_weights_(2, 2, 2, 1, false, 1, it);
    EXPECT_EQ(it, w.end());
    // Tap 1 sees the current frame, tap 0 the frame before.
    const Eigen::MatrixXf from0 = impulse_response(conv, 0, 2);
    const Eigen::MatrixXf from1 = impulse_response(conv, 1, 2);
    // _weight[k](i, j) = w[(i * 2 + j) * 2 + k]
    EXPECT_EQ(from0(0, 1), 1.0f);  // weight[0](0,0) = w0
    EXPECT_EQ(from0(0, 0), 2.0f);  // weight[1](0,0) = w1
    EXPECT_EQ(from1(0, 1), 3.0f);  // weight[0](0,1) = w2
    EXPECT_EQ(from1(0, 0), 4.0f);
    EXPECT_EQ(from0(1, 1), 5.0f);  // weight[0](1,0) = w4
    EXPECT_EQ(from0(1, 0), 6.0f);
    EXPECT_EQ(from1(1, 1), 7.0f);
    EXPECT_EQ(from1(1, 0), 8.0f);
    EXPECT_EQ(conv.get_kernel_size(), 2);
}

TEST(Conv1D, GroupsFillDiagonalBlocksOnly) {
    nam::Conv1D conv;
    auto w = counting(8);
    auto it = w.begin();
    conv.set_size_and_weights_(4, 4, 1, 1, false, 2, it);
    EXPECT_EQ(it, w.end());
    Eigen::MatrixXf m(4, 4);
    for (int j = 0; j < 4; ++j) m.col(j) = impulse_response(conv, j, 1).col(0);
    Eigen::MatrixXf expected(4, 4);
    expected << 1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8;
    EXPECT_EQ(m, expected);
}

TEST(Conv1D, DepthwiseReadsChannelByChannelThenBiases) {
    nam::Conv1D conv;
    auto w = counting(9);  // 3 channels x 2 taps, then 3 biases
    auto it = w.begin();
    conv.set_size_and_weights_(3, 3, 2, 1, true, 3, it);
    EXPECT_EQ(it, w.end());
    for (int c = 0; c < 3; ++c) {
        const Eigen::MatrixXf r = impulse_response(conv, c, 3);
        EXPECT_EQ(r(c, 0), 7.0f + c + (2.0f * c + 2.0f));  // bias + current tap (k = 1)
        EXPECT_EQ(r(c, 1), 7.0f + c + (2.0f * c + 1.0f));  // bias + tap 0
        EXPECT_EQ(r(c, 2), 7.0f + c);
        EXPECT_EQ(r((c + 1) % 3, 0), 7.0f + (c + 1) % 3);  // channels do not mix
    }
}

TEST(Conv1D, DilatedTapsAcrossBlocksAndHistoryReset) {
    // Kernel 3, dilation 2: y(t) = b + W2 x(t) + W1 x(t-2) + W0 x(t-4).
    nam::Conv1D conv;
    std::vector<float> w{0.5f, -2.0f, 3.0f, 0.25f};
    auto it = w.begin();
    conv.set_size_and_weights_(1, 1, 3, 2, true, 1, it);
    conv.SetMaxBufferSize(3);
    std::vector<float> x = counting(12), y;
    for (int start = 0; start < 12; start += 3) {
        Eigen::MatrixXf block = Eigen::Map<Eigen::MatrixXf>(x.data() + start, 1, 3);
        EXPECT_NO_ALLOCATION(conv.Process(block, 3));
        for (int t = 0; t < 3; ++t) y.push_back(conv.GetOutput()(0, t));
    }
    for (int t = 0; t < 12; ++t) {
        const float at2 = t >= 2 ? x[t - 2] : 0.0f, at4 = t >= 4 ? x[t - 4] : 0.0f;
        EXPECT_FLOAT_EQ(y[t], 0.25f + 3.0f * x[t] - 2.0f * at2 + 0.5f * at4) << t;
    }
    // Sizing again forgets the history: the next output is that of a fresh one.
    conv.SetMaxBufferSize(3);
    Eigen::MatrixXf one = Eigen::MatrixXf::Constant(1, 3, 1.0f);
    conv.Process(one, 3);
    EXPECT_FLOAT_EQ(conv.GetOutput()(0, 0), 3.25f);
}

// A producer that writes the block straight into the history (InputSlot, then
// ProcessInSlot) gets what a copied block gives, across rewinds of the history
// and for every kind of product: fixed, general, grouped and depthwise.
TEST(Conv1D, BlockWrittenInItsSlotConvolvesAsACopiedOne) {
    struct Shape {
        int in, out, kernel, dilation, groups;
    };
    const Shape shapes[] = {{8, 8, 3, 64, 1}, {5, 3, 2, 7, 1}, {4, 4, 3, 300, 2}, {6, 6, 4, 33, 6}};
    const int blocks[] = {64, 1,  7,  64, 63, 64, 5,  64, 64, 64, 64,
                          64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(::testing::Message() << sh.in << "->" << sh.out << " kernel " << sh.kernel
                                          << " dilation " << sh.dilation << " groups " << sh.groups);
        std::vector<float> w(sh.kernel * sh.in * sh.out / sh.groups + sh.out);
        for (size_t i = 0; i < w.size(); ++i) w[i] = std::sin(0.7f * static_cast<float>(i));
        nam::Conv1D copied, in_slot;
        auto a = w.begin(), b = w.begin();
        copied.set_size_and_weights_(sh.in, sh.out, sh.kernel, sh.dilation, true, sh.groups, a);
        in_slot.set_size_and_weights_(sh.in, sh.out, sh.kernel, sh.dilation, true, sh.groups, b);
        copied.SetMaxBufferSize(64);
        in_slot.SetMaxBufferSize(64);
        float phase = 0.0f;
        for (int n : blocks) {
            Eigen::MatrixXf x(sh.in, 64);
            for (int t = 0; t < n; ++t)
                for (int c = 0; c < sh.in; ++c) x(c, t) = std::sin(phase += 0.37f);
            copied.Process(x, n);
            float* slot = nullptr;
            EXPECT_NO_ALLOCATION(slot = in_slot.InputSlot(n));
            Eigen::Map<Eigen::MatrixXf>(slot, sh.in, n) = x.leftCols(n);
            EXPECT_NO_ALLOCATION(in_slot.ProcessInSlot(n));
            ASSERT_EQ(in_slot.GetOutput().leftCols(n), copied.GetOutput().leftCols(n)) << n;
        }
    }
}

TEST(Conv1D, RefusesShapesItCannotBuild) {
    nam::Conv1D conv;
    EXPECT_EQ(error_of([&] { conv.set_size_(4, 6, 1, false, 1, 3); }),
              "in_channels (4) must be divisible by numGroups (3)");
    EXPECT_EQ(error_of([&] { conv.set_size_(6, 4, 1, false, 1, 3); }),
              "out_channels (4) must be divisible by numGroups (3)");
    EXPECT_NE(error_of([&] { conv.set_size_(4, 4, 1, false, 1, 0); }), "");
    EXPECT_NE(error_of([&] { conv.set_size_(4, 4, 3, false, -1, 1); }), "");
    EXPECT_EQ(error_of([] { nam::Conv1x1(4, 6, false, 3); }),
              "in_channels (4) must be divisible by numGroups (3)");
}

TEST(RingBuffer, RewindsCarryTheLookbackToTheFront) {
    nam::RingBuffer ring;
    ring.SetMaxLookback(4);
    ring.Reset(1, 64);
    // 64 + 2 x 4 + the slack of min(15 x 64, 1024) frames.
    EXPECT_EQ(ring.GetCapacity(), 64 + 8 + 960);
    EXPECT_EQ(ring.GetWritePos(), 4);
    float next = 1.0f;
    int rewinds = 0;
    for (int block = 0; block < 40; ++block) {
        Eigen::MatrixXf x(1, 64);
        for (int t = 0; t < 64; ++t) x(0, t) = next++;
        const long before = ring.GetWritePos();
        ring.Write(x, 64);
        // A write rewinds exactly when the block would not fit behind the position.
        EXPECT_EQ(ring.GetWritePos() == 4 && before != 4, before + 64 > ring.GetCapacity()) << block;
        if (ring.GetWritePos() == 4 && before != 4) ++rewinds;
        const auto view = ring.Read(68, 4);
        for (int t = 0; t < 68; ++t)
            EXPECT_EQ(view(0, t), std::max(0.0f, x(0, 0) - 4 + t)) << block << " " << t;
        ring.Advance(64);
    }
    EXPECT_EQ(rewinds, 2);  // after blocks 0-15 and 16-31 (4 + 16 x 64 = 1028 <= 1032 < 1092)
    // The slack stops at 1024 frames for long blocks.
    ring.Reset(1, 4096);
    EXPECT_EQ(ring.GetCapacity(), 4096 + 8 + 1024);
}

TEST(Conv1x1, ReadsRowByRowThenBiases) {
    nam::Conv1x1 conv(2, 3, true, 1);
    auto w = counting(9);
    auto it = w.begin();
    conv.set_weights_(it);
    EXPECT_EQ(it, w.end());
    conv.SetMaxBufferSize(2);
    Eigen::MatrixXf x(2, 2);
    x << 1, 0, 0, 1;
    EXPECT_NO_ALLOCATION(conv.process_(x, 2));
    Eigen::MatrixXf expected(3, 2);
    expected << 1 + 7, 2 + 7, 3 + 8, 4 + 8, 5 + 9, 6 + 9;
    EXPECT_EQ(conv.GetOutput().leftCols(2), expected);
}
