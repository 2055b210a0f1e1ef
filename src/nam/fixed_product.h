#pragma once

// Matrix products of the convolutions, specialised for the channel counts that
// real captures use. A fixed-size product keeps the weights' shape known to the
// compiler, which unrolls and vectorises it far better than the general
// product does for blocks of a few dozen frames.
namespace nam::kernels {

// For t < num_frames: out column t (+)= W * in column t. W is rows x cols,
// column-major and packed; columns of out and in are out_stride and in_stride
// floats apart.
using ProductFunction = void (*)(float* out, long out_stride, const float* weight, const float* in,
                                 long in_stride, int num_frames, bool accumulate);

// The specialised product for this shape, or null when there is none.
ProductFunction find_fixed_product(long rows, long cols);

}  // namespace nam::kernels
