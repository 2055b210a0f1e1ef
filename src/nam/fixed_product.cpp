#include "nam/fixed_product.h"

#include <Eigen/Dense>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

namespace nam::kernels {

namespace {

#if defined(__AVX2__) && defined(__FMA__)

// Rows are held in 8-float registers (the last one masked when Rows is not a
// multiple of 8) and Frames frames are computed together: their accumulators
// are independent, so the multiply-adds do not wait on each other, and every
// weight column loaded serves all of them.
// Eigen's vectorised float tanh (its rational form, clamp and small-value
// rule, operation for operation, so that the result is the same to the bit),
// written out so that it is inlined into the loop that uses it, which Eigen's
// own is not.
inline __attribute__((always_inline)) __m256 tanh_packet(__m256 a) {
    const __m256 x = _mm256_max_ps(_mm256_set1_ps(-7.99881172180175781f),
                                   _mm256_min_ps(_mm256_set1_ps(7.99881172180175781f), a));
    const __m256 tiny = _mm256_cmp_ps(_mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))),
                                      _mm256_set1_ps(0.0004f), _CMP_LT_OQ);
    const __m256 x2 = _mm256_mul_ps(x, x);
    __m256 p =
        _mm256_fmadd_ps(x2, _mm256_set1_ps(-2.76076847742355e-16f), _mm256_set1_ps(2.00018790482477e-13f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(-8.60467152213735e-11f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(5.12229709037114e-08f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(1.48572235717979e-05f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(6.37261928875436e-04f));
    p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(4.89352455891786e-03f));
    p = _mm256_mul_ps(x, p);
    __m256 q =
        _mm256_fmadd_ps(x2, _mm256_set1_ps(1.19825839466702e-06f), _mm256_set1_ps(1.18534705686654e-04f));
    q = _mm256_fmadd_ps(x2, q, _mm256_set1_ps(2.26843463243900e-03f));
    q = _mm256_fmadd_ps(x2, q, _mm256_set1_ps(4.89352518554385e-03f));
    return _mm256_blendv_ps(_mm256_div_ps(p, q), x, tiny);
}

// Packed columns of whole packets: one run, the tanh and the sum in one pass.
bool finish_packed(float* out, long out_stride, long rows, int num_frames, const Finish& finish) noexcept {
    const long count = rows * num_frames;
    if (out_stride != rows || (finish.sum != nullptr && finish.sum_stride != rows) || count % 8 != 0)
        return false;
    const bool tanh = finish.tanh;
    float* const sums = finish.sum;
    for (long i = 0; i < count; i += 8) {
        __m256 v = _mm256_loadu_ps(out + i);
        if (tanh) {
            v = tanh_packet(v);
            _mm256_storeu_ps(out + i, v);
        }
        if (sums) _mm256_storeu_ps(sums + i, _mm256_add_ps(_mm256_loadu_ps(sums + i), v));
    }
    return true;
}

template <int Rows>
struct Packets {
    static constexpr int count = (Rows + 7) / 8;
    static constexpr int tail = Rows % 8;
    static __m256i mask() {
        alignas(32) int lanes[8];
        for (int i = 0; i < 8; ++i) lanes[i] = i < tail ? -1 : 0;
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    // A tail of four uses the 4-float instructions; other tails load masked
    // and store through the stack, since masked stores are slow on some cores.
    static __m256 load(const float* p, int packet, __m256i m) {
        if (tail != 0 && packet == count - 1) {
            if (tail == 4) return _mm256_insertf128_ps(_mm256_setzero_ps(), _mm_loadu_ps(p + 8 * packet), 0);
            return _mm256_maskload_ps(p + 8 * packet, m);
        }
        return _mm256_loadu_ps(p + 8 * packet);
    }
    static void store(float* p, int packet, __m256 v, __m256i) {
        if (tail != 0 && packet == count - 1) {
            if (tail == 4) {
                _mm_storeu_ps(p + 8 * packet, _mm256_castps256_ps128(v));
            } else {
                alignas(32) float lanes[8];
                _mm256_store_ps(lanes, v);
                for (int i = 0; i < tail; ++i) p[8 * packet + i] = lanes[i];
            }
        } else {
            _mm256_storeu_ps(p + 8 * packet, v);
        }
    }
};

// InStride is the input's column stride when the compiler may know it (0 when
// only in_stride does): then every frame's value is at a fixed offset from
// one pointer, and the frames' addresses need no registers of their own.
template <int Rows, int Cols, int Frames, long InStride>
inline __attribute__((always_inline)) void frames_product(float* out, long out_stride,
                                                          const float* const* weights,
                                                          const float* const* inputs, long any_stride,
                                                          int taps, const Start& start, long t, __m256i m) {
    using P = Packets<Rows>;
    const long in_stride = InStride != 0 ? InStride : any_stride;
    __m256 acc[Frames][P::count];
#pragma GCC unroll 8
    for (int p = 0; p < P::count; ++p) {
        const __m256 b = start.bias ? P::load(start.bias, p, m) : _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int f = 0; f < Frames; ++f)
            acc[f][p] = start.addend
                            ? _mm256_add_ps(b, P::load(start.addend + (t + f) * start.addend_stride, p, m))
                            : b;
        if (start.column) {
            const __m256 c = P::load(start.column, p, m);
#pragma GCC unroll 8
            for (int f = 0; f < Frames; ++f)
                acc[f][p] = _mm256_fmadd_ps(
                    c, _mm256_broadcast_ss(start.scales + (t + f) * start.scale_stride), acc[f][p]);
        }
    }
    for (int k = 0; k < taps; ++k) {
        const float* w = weights[k];
        const float* x = inputs[k] + t * in_stride;
#pragma GCC unroll 4
        for (int j = 0; j < Cols; ++j) {
            __m256 wj[P::count];
#pragma GCC unroll 8
            for (int p = 0; p < P::count; ++p) wj[p] = P::load(w + j * Rows, p, m);
#pragma GCC unroll 8
            for (int f = 0; f < Frames; ++f) {
                const __m256 xb = _mm256_broadcast_ss(x + f * in_stride + j);
#pragma GCC unroll 8
                for (int p = 0; p < P::count; ++p) acc[f][p] = _mm256_fmadd_ps(wj[p], xb, acc[f][p]);
            }
        }
    }
#pragma GCC unroll 8
    for (int f = 0; f < Frames; ++f)
#pragma GCC unroll 8
        for (int p = 0; p < P::count; ++p) P::store(out + (t + f) * out_stride, p, acc[f][p], m);
}

template <int Rows, int Cols, long InStride>
void frames_in_groups(float* out, long out_stride, const float* const* weights, const float* const* inputs,
                      long in_stride, int taps, const Start& start, int num_frames) {
    // Eight independent accumulators keep both multiply-add units busy.
    constexpr int frames = Packets<Rows>::count == 1 ? 8 : Packets<Rows>::count == 2 ? 4 : 2;
    const __m256i m = Packets<Rows>::mask();
    long t = 0;
    for (; t + frames <= num_frames; t += frames)
        frames_product<Rows, Cols, frames, InStride>(out, out_stride, weights, inputs, in_stride, taps, start,
                                                     t, m);
    for (; t < num_frames; ++t)
        frames_product<Rows, Cols, 1, InStride>(out, out_stride, weights, inputs, in_stride, taps, start, t,
                                                m);
}

template <int Rows, int Cols>
void fixed_product(float* out, long out_stride, const float* const* weights, const float* const* inputs,
                   long in_stride, int taps, const Start& start, int num_frames) {
    // Histories and whole matrices have columns of exactly Cols floats; only
    // a view of part of the rows (a gated layer's top half) has more.
    if (in_stride == Cols)
        frames_in_groups<Rows, Cols, Cols>(out, out_stride, weights, inputs, in_stride, taps, start,
                                           num_frames);
    else
        frames_in_groups<Rows, Cols, 0>(out, out_stride, weights, inputs, in_stride, taps, start, num_frames);
}

#else

bool finish_packed(float*, long, long, int, const Finish&) noexcept {
    return false;
}

// Without AVX2 and FMA the fixed shapes still let Eigen unroll each frame.
template <int Rows, int Cols>
void fixed_product(float* out, long out_stride, const float* const* weights, const float* const* inputs,
                   long in_stride, int taps, const Start& start, int num_frames) {
    using Column = Eigen::Matrix<float, Rows, 1>;
    for (int t = 0; t < num_frames; ++t) {
        Column acc = start.bias ? Column(Eigen::Map<const Column>(start.bias)) : Column(Column::Zero());
        if (start.addend) acc += Eigen::Map<const Column>(start.addend + t * start.addend_stride);
        if (start.column)
            acc += Eigen::Map<const Column>(start.column) * start.scales[t * start.scale_stride];
        for (int k = 0; k < taps; ++k) {
            const float* w = weights[k];
            const float* x = inputs[k] + t * in_stride;
            for (int j = 0; j < Cols; ++j) acc += Eigen::Map<const Column>(w + j * Rows) * x[j];
        }
        Eigen::Map<Column>(out + t * out_stride) = acc;
    }
}

#endif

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

void finish_columns(float* out, long out_stride, long rows, int num_frames, const Finish& finish) noexcept {
    if (!finish.tanh && finish.sum == nullptr) return;
    if (finish_packed(out, out_stride, rows, num_frames, finish)) return;
    for (int t = 0; t < num_frames; ++t) {
        Eigen::Map<Eigen::ArrayXf> column(out + t * out_stride, rows);
        if (finish.tanh) column = column.tanh();
        if (finish.sum) Eigen::Map<Eigen::ArrayXf>(finish.sum + t * finish.sum_stride, rows) += column;
    }
}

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

void general_product(float* out, long out_stride, long rows, long cols, const float* const* weights,
                     const float* const* inputs, long in_stride, int taps, const Start& start,
                     int num_frames) {
    using Strided = Eigen::Map<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;
    Eigen::Map<Eigen::MatrixXf, 0, Eigen::OuterStride<>> o(out, rows, num_frames,
                                                           Eigen::OuterStride<>(out_stride));
    if (start.addend)
        o = Strided(start.addend, rows, num_frames, Eigen::OuterStride<>(start.addend_stride));
    else
        o.setZero();
    if (start.bias) o.colwise() += Eigen::Map<const Eigen::VectorXf>(start.bias, rows);
    if (start.column)
        o.noalias() += Eigen::Map<const Eigen::VectorXf>(start.column, rows) *
                       Eigen::Map<const Eigen::RowVectorXf, 0, Eigen::InnerStride<>>(
                           start.scales, num_frames, Eigen::InnerStride<>(start.scale_stride));
    for (int k = 0; k < taps; ++k)
        o.noalias() += Eigen::Map<const Eigen::MatrixXf>(weights[k], rows, cols) *
                       Strided(inputs[k], cols, num_frames, Eigen::OuterStride<>(in_stride));
}

}  // namespace nam::kernels
