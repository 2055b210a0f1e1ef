#include "nam/fixed_product.h"

#include <Eigen/Dense>

namespace nam::kernels {

namespace {

template <int Rows, int Cols>
void fixed_product(float* out, long out_stride, const float* weight, const float* in, long in_stride,
                   int num_frames, bool accumulate) {
    const Eigen::Map<const Eigen::Matrix<float, Rows, Cols>> w(weight);
    if (accumulate) {
        for (int t = 0; t < num_frames; ++t) {
            Eigen::Map<Eigen::Matrix<float, Rows, 1>> o(out + t * out_stride);
            o.noalias() += w * Eigen::Map<const Eigen::Matrix<float, Cols, 1>>(in + t * in_stride);
        }
    } else {
        for (int t = 0; t < num_frames; ++t) {
            Eigen::Map<Eigen::Matrix<float, Rows, 1>> o(out + t * out_stride);
            o.noalias() = w * Eigen::Map<const Eigen::Matrix<float, Cols, 1>>(in + t * in_stride);
        }
    }
}

// The widths that shared captures use (16/8, 12/6, 8/4 channels, heads of 1,
// gated layers at twice the width, rechannels from one input).
template <int Rows>
ProductFunction for_cols(long cols) {
    switch (cols) {
        case 1:
            return fixed_product<Rows, 1>;
        case 2:
            return fixed_product<Rows, 2>;
        case 4:
            return fixed_product<Rows, 4>;
        case 6:
            return fixed_product<Rows, 6>;
        case 8:
            return fixed_product<Rows, 8>;
        case 12:
            return fixed_product<Rows, 12>;
        case 16:
            return fixed_product<Rows, 16>;
        case 24:
            return fixed_product<Rows, 24>;
        case 32:
            return fixed_product<Rows, 32>;
        default:
            return nullptr;
    }
}

}  // namespace

ProductFunction find_fixed_product(long rows, long cols) {
    switch (rows) {
        case 1:
            return for_cols<1>(cols);
        case 2:
            return for_cols<2>(cols);
        case 4:
            return for_cols<4>(cols);
        case 6:
            return for_cols<6>(cols);
        case 8:
            return for_cols<8>(cols);
        case 12:
            return for_cols<12>(cols);
        case 16:
            return for_cols<16>(cols);
        case 24:
            return for_cols<24>(cols);
        case 32:
            return for_cols<32>(cols);
        default:
            return nullptr;
    }
}

}  // namespace nam::kernels
