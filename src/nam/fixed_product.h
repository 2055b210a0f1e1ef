#pragma once

// Matrix products of the convolutions, specialised for the channel counts that
// real captures use. With the shape known to the compiler the accumulator of
// one output frame stays in registers across every tap and input channel,
// which the general product cannot do for blocks of a few dozen frames.
namespace nam::kernels {

// What a product starts from before the taps are added: a bias vector, a
// matrix of the output's shape (columns addend_stride floats apart) and a
// column times one value per frame (values scale_stride floats apart), any of
// them absent. The column term is a one-input product folded into this one,
// as a layer's mix of a one-channel condition.
struct Start {
    const float* bias = nullptr;
    const float* addend = nullptr;
    long addend_stride = 0;
    const float* column = nullptr;
    const float* scales = nullptr;
    long scale_stride = 0;
};

// For t < num_frames:
//   out column t = bias + addend column t + column * scales[t * scale_stride]
//                  + sum over k < taps of W_k * (column t of input k).
// Each W_k is rows x cols, column-major and packed. Columns of out and of
// every input are out_stride and in_stride floats apart.
using ProductFunction = void (*)(float* out, long out_stride, const float* const* weights,
                                 const float* const* inputs, long in_stride, int taps, const Start& start,
                                 int num_frames);

// What follows a product over its output while that is still in the
// first-level cache: the tanh of every value (Eigen's vectorised tanh, to the
// bit what the activation applied afterwards gives), then the columns added
// into a running sum (columns sum_stride floats apart); either, both or
// neither.
struct Finish {
    bool tanh = false;
    float* sum = nullptr;
    long sum_stride = 0;
};

// Applies the finish to rows x num_frames values, columns out_stride floats apart.
void finish_columns(float* out, long out_stride, long rows, int num_frames, const Finish& finish) noexcept;

// The specialised product for this shape, or null when there is none.
ProductFunction find_fixed_product(long rows, long cols);

// The same computation for any shape, through the general matrix product;
// the reference the specialised products are tested against.
void general_product(float* out, long out_stride, long rows, long cols, const float* const* weights,
                     const float* const* inputs, long in_stride, int taps, const Start& start,
                     int num_frames);

}  // namespace nam::kernels
