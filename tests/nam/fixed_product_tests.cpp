/*
 * Compares the optimised matrix kernels with slower references on random data. The first test
 * looks up a specialised product for each pair of widths and runs it and the general product on
 * the same weights, inputs and start values. The second runs the finishing step over a block of
 * columns and compares it with the tanh activation applied column by column, followed by a plain
 * addition. Both also use strides wider than the rows, so that the gaps between columns are
 * covered too.
 */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "nam/activations.h"
#include "nam/fixed_product.h"

// Every specialised shape against the general product, with several taps,
// input columns packed or further apart than the rows, output columns further
// apart than the rows, a bias, an addend, a column times a
// value per frame or none of them, and frame counts that
// leave remainders after the groups of frames computed together.
TEST(FixedProduct, AgreesWithTheGeneralProductForEveryShape) {
    const int widths[] = {1, 2, 4, 6, 8, 12, 16, 24, 32};
    // A fixed seed gives the same draws on each run with the same library, so a failing shape can
    // be reproduced.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    int shapes = 0;
    for (int rows : widths)
        for (int cols : widths) {
            const auto product = nam::kernels::find_fixed_product(rows, cols);
            // This must be an assertion that stops the test, because the pointer is called below.
            ASSERT_NE(product, nullptr) << rows << "x" << cols;
            ++shapes;
            for (int taps : {1, 3})
                for (int frames : {1, 3, 4, 9})
                    for (long in_stride : {cols, cols + 1}) {
                        SCOPED_TRACE(::testing::Message()
                                     << rows << "x" << cols << " taps " << taps << " frames " << frames
                                     << " input stride " << in_stride);
                        // Two spare floats follow each output column. They keep their fill value
                        // of 7 unless a kernel writes outside its rows.
                        const long out_stride = rows + 2;
                        std::vector<std::vector<float>> w(taps, std::vector<float>(rows * cols));
                        std::vector<std::vector<float>> x(taps, std::vector<float>(in_stride * frames));
                        std::vector<float> bias(rows);
                        for (auto& v : w)
                            for (auto& f : v) f = uniform(rng);
                        for (auto& v : x)
                            for (auto& f : v) f = uniform(rng);
                        for (auto& f : bias) f = uniform(rng);
                        // The kernels take one weight pointer and one input pointer per tap, so
                        // the taps need not be contiguous. The vectors in w and x own the data and
                        // must outlive both calls.
                        std::vector<const float*> wp, xp;
                        for (int k = 0; k < taps; ++k) {
                            wp.push_back(w[k].data());
                            xp.push_back(x[k].data());
                        }
                        // Addend columns are three times the row count apart, for example 24
                        // floats for 8 rows, so a kernel that assumed packed columns would read
                        // the wrong values.
                        std::vector<float> addend(rows * 3 * frames);
                        for (auto& f : addend) f = uniform(rng);
                        // There are two scales per frame because the last start below steps
                        // through them by 2; with 9 frames it reads up to index 16 of 18.
                        std::vector<float> column(rows), scales(2 * frames);
                        for (auto& f : column) f = uniform(rng);
                        for (auto& f : scales) f = uniform(rng);
                        // The shorter initialisers leave the remaining members at their defaults,
                        // which stands for a start without a scaled column. The five cases cover
                        // bias alone, nothing, bias with addend, scaled column alone, and all of
                        // them together.
                        const nam::kernels::Start starts[] = {
                            {bias.data(), nullptr, 0},
                            {nullptr, nullptr, 0},
                            {bias.data(), addend.data(), rows * 3},
                            {nullptr, nullptr, 0, column.data(), scales.data(), 1},
                            {bias.data(), addend.data(), rows * 3, column.data(), scales.data(), 2}};
                        for (const auto& start : starts) {
                            // Both buffers get the same fill, so a write into the gaps by just one
                            // of the products shows up as a difference.
                            std::vector<float> fast(out_stride * frames, 7.0f),
                                slow(out_stride * frames, 7.0f);
                            product(fast.data(), out_stride, wp.data(), xp.data(), in_stride, taps, start,
                                    frames);
                            nam::kernels::general_product(slow.data(), out_stride, rows, cols, wp.data(),
                                                          xp.data(), in_stride, taps, start, frames);
                            // The whole buffer is compared, gaps included. The tolerance leaves
                            // room for rounding, since the two products may add the terms in a
                            // different order.
                            for (size_t i = 0; i < fast.size(); ++i)
                                ASSERT_NEAR(fast[i], slow[i], 1e-5f) << i;
                        }
                    }
        }
    // Nine widths for rows times nine for columns; the count guards against a loop that silently
    // skips shapes.
    EXPECT_EQ(shapes, 81);
    // A shape is refused when either side has no specialised width: 5 rows here, 10 columns below.
    // Callers must be ready for the null result.
    EXPECT_EQ(nam::kernels::find_fixed_product(5, 16), nullptr);
    EXPECT_EQ(nam::kernels::find_fixed_product(16, 10), nullptr);
}

// The finish a convolution applies to its output: what the tanh activation
// applied afterwards gives, and the running sum plus that, for packed and
// spaced columns, row counts that are and are not whole packets, and values
// in the small-value range, the rational range and beyond the clamp.
TEST(FixedProduct, FinishTakesTheActivationsTanhAndAddsIntoTheSum) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> uniform(-9.0f, 9.0f);
    const auto activation = nam::activations::Activation::get_activation(
        nam::activations::ActivationConfig::simple(nam::activations::ActivationType::Tanh));
    for (int rows : {1, 5, 6, 8, 12, 16, 32})
        for (int frames : {1, 3, 8, 64})
            for (long stride : {static_cast<long>(rows), rows + 3L})
                for (const bool tanh : {false, true})
                    for (const bool summed : {false, true}) {
                        SCOPED_TRACE(::testing::Message()
                                     << rows << " rows, " << frames << " frames, stride " << stride
                                     << ", tanh " << tanh << ", summed " << summed);
                        std::vector<float> out(stride * frames), sum(stride * frames);
                        for (size_t i = 0; i < out.size(); ++i) {
                            // Every fifth value is scaled down to at most 9e-4 in size, so small
                            // and large inputs sit side by side in the same column. A draw of 8 at
                            // index 5 becomes 8e-4.
                            out[i] = uniform(rng) * (i % 5 == 0 ? 1e-4f : 1.0f);
                            sum[i] = uniform(rng);
                        }
                        // Expected: the activation column by column, then the sum.
                        const std::vector<float> input(out);
                        std::vector<float> expected(out), expected_sum(sum);
                        for (int t = 0; t < frames; ++t) {
                            float* column = expected.data() + t * stride;
                            // Only the rows are passed on, so the gaps in the expected data stay
                            // as drawn.
                            if (tanh) activation->apply(column, rows);
                            for (int r = 0; r < rows; ++r)
                                expected_sum[t * stride + r] += summed ? column[r] : 0.0f;
                        }
                        // A null sum means no accumulation. The expected sum then had zeros added,
                        // so the check below demands that sum is unchanged.
                        const nam::kernels::Finish finish{tanh, summed ? sum.data() : nullptr, stride};
                        nam::kernels::finish_columns(out.data(), stride, rows, frames, finish);
                        for (int t = 0; t < frames; ++t) {
                            // Gap values must be exactly equal, not merely close. With packed
                            // columns the stride equals the rows and this loop has no passes.
                            for (long r = rows; r < stride; ++r)
                                ASSERT_EQ(out[t * stride + r], input[t * stride + r]) << "between columns";
                            for (int r = 0; r < rows; ++r) {
                                const long i = t * stride + r;
                                ASSERT_FLOAT_EQ(out[i], expected[i]) << t << "," << r;
                                ASSERT_FLOAT_EQ(sum[i], expected_sum[i]) << t << "," << r;
                                if (tanh) {
                                    // This second check is against the true function in double
                                    // precision, so an error shared by the finish and the
                                    // activation cannot hide.
                                    ASSERT_NEAR(out[i], std::tanh(static_cast<double>(input[i])), 1e-6);
                                }
                            }
                        }
                    }
}
