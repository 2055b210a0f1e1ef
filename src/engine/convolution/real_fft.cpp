#include "engine/convolution/real_fft.h"

#include <fftw3.h>

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace velomamp::dsp {

std::mutex& fftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

RealFft::~RealFft() {
    release();
}

void RealFft::release() {
    if (forwardPlan != nullptr || inversePlan != nullptr) {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        if (forwardPlan != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
        if (inversePlan != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan));
    }
    forwardPlan = nullptr;
    inversePlan = nullptr;
    input.release();
    output.release();
    work.release();
    n = 0;
}

namespace {

// The interleaved complex bins 0 .. n/2 - 1 (re, im pairs) to the split
// layout: real parts in re[0 .. half), imaginary parts in im[0 .. half).
void deinterleave(const float* pairs, float* re, float* im, int half) noexcept {
    int k = 0;
#if defined(__AVX2__)
    for (; k + 8 <= half; k += 8) {
        const __m256 v0 = _mm256_loadu_ps(pairs + 2 * k);
        const __m256 v1 = _mm256_loadu_ps(pairs + 2 * k + 8);
        const __m256 r = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 i = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_storeu_ps(re + k, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), 0xD8)));
        _mm256_storeu_ps(im + k, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), 0xD8)));
    }
#endif
    for (; k < half; ++k) {
        re[k] = pairs[2 * k];
        im[k] = pairs[2 * k + 1];
    }
}

void interleave(const float* re, const float* im, float* pairs, int half) noexcept {
    int k = 0;
#if defined(__AVX2__)
    for (; k + 8 <= half; k += 8) {
        const __m256 r = _mm256_loadu_ps(re + k);
        const __m256 i = _mm256_loadu_ps(im + k);
        const __m256 lo = _mm256_unpacklo_ps(r, i);
        const __m256 hi = _mm256_unpackhi_ps(r, i);
        _mm256_storeu_ps(pairs + 2 * k, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(pairs + 2 * k + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
#endif
    for (; k < half; ++k) {
        pairs[2 * k] = re[k];
        pairs[2 * k + 1] = im[k];
    }
}

}  // namespace

bool RealFft::setup(int size) {
    release();
    if (size < 32 || size > 67108864 || (size & (size - 1)) != 0) return false;
    const int half = size / 2;
    input.assignZeros(static_cast<std::size_t>(size));
    output.assignZeros(static_cast<std::size_t>(size));
    work.assignZeros(2 * static_cast<std::size_t>(half + 1));
    auto* bins = reinterpret_cast<fftwf_complex*>(work.data());
    // Estimated plans run as fast as measured ones at the convolver's sizes
    // (checked in the benchmark) and take no time to make.
    const unsigned flags = FFTW_ESTIMATE;
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        forwardPlan = fftwf_plan_dft_r2c_1d(size, input.data(), bins, flags);
        inversePlan = fftwf_plan_dft_c2r_1d(size, bins, output.data(), flags | FFTW_DESTROY_INPUT);
    }
    if (forwardPlan == nullptr || inversePlan == nullptr) {
        release();
        return false;
    }
    n = size;
    return true;
}

void RealFft::forward(const float* in, float* out) noexcept {
    if (n <= 0) return;
    const int half = n / 2;
    // FFTW's interleaved real-to-complex transform is its fastest real one;
    // the bins are then split into the layout the products want.
    float* source = input.data();
    if (in != out && fftwf_alignment_of(const_cast<float*>(in)) == fftwf_alignment_of(source))
        source = const_cast<float*>(in);  // FFTW leaves the input of this transform alone
    else
        std::memcpy(source, in, static_cast<std::size_t>(n) * sizeof(float));
    float* bins = work.data();
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan), source,
                          reinterpret_cast<fftwf_complex*>(bins));
    deinterleave(bins, out, out + half, half);
    out[half] = bins[2 * half];  // Nyquist, in the slot of bin 0's zero imaginary part
}

void RealFft::inverse(const float* in, float* out) noexcept {
    if (n <= 0) return;
    const int half = n / 2;
    float* bins = work.data();
    interleave(in, in + half, bins, half);
    bins[1] = 0.0f;
    bins[2 * half] = in[half];
    bins[2 * half + 1] = 0.0f;
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan), reinterpret_cast<fftwf_complex*>(bins),
                          output.data());
    const float scale = 1.0f / static_cast<float>(n);
    const float* o = output.data();
    for (int i = 0; i < n; ++i) out[i] = o[i] * scale;
}

void RealFft::multiplyAccumulate(const float* a, const float* b, float* acc) const noexcept {
    multiplyAccumulate(&a, &b, 1, acc);
}

void RealFft::multiplyAccumulate(const float* const* a, const float* const* b, int count,
                                 float* acc) const noexcept {
    if (n <= 0 || count <= 0) return;
    const int half = n / 2;
    // Bins 0 and n/2 are real; keep their products aside, run the complex
    // product over all n/2 pairs (which treats the pair (0, n/2) as a complex
    // number) and put the two real products back. The pairs are added in
    // order, so the sums are those of one call per pair, while the
    // accumulator is read and written once for all of them.
    float dc = acc[0], nyquist = acc[half];
    for (int j = 0; j < count; ++j) {
        dc += a[j][0] * b[j][0];
        nyquist += a[j][half] * b[j][half];
    }
#if defined(__AVX2__) && defined(__FMA__)
    for (int k = 0; k < half; k += 8) {
        __m256 cr = _mm256_loadu_ps(acc + k);
        __m256 ci = _mm256_loadu_ps(acc + half + k);
        for (int j = 0; j < count; ++j) {
            const __m256 ar = _mm256_loadu_ps(a[j] + k);
            const __m256 ai = _mm256_loadu_ps(a[j] + half + k);
            const __m256 br = _mm256_loadu_ps(b[j] + k);
            const __m256 bi = _mm256_loadu_ps(b[j] + half + k);
            cr = _mm256_fnmadd_ps(ai, bi, _mm256_fmadd_ps(ar, br, cr));
            ci = _mm256_fmadd_ps(ai, br, _mm256_fmadd_ps(ar, bi, ci));
        }
        _mm256_storeu_ps(acc + k, cr);
        _mm256_storeu_ps(acc + half + k, ci);
    }
#else
    using Vec = float __attribute__((vector_size(32)));
    constexpr int kWidth = 8;
    for (int k = 0; k < half; k += kWidth) {
        Vec cr, ci;
        std::memcpy(&cr, acc + k, sizeof(Vec));
        std::memcpy(&ci, acc + half + k, sizeof(Vec));
        for (int j = 0; j < count; ++j) {
            Vec ar, ai, br, bi;
            std::memcpy(&ar, a[j] + k, sizeof(Vec));
            std::memcpy(&ai, a[j] + half + k, sizeof(Vec));
            std::memcpy(&br, b[j] + k, sizeof(Vec));
            std::memcpy(&bi, b[j] + half + k, sizeof(Vec));
            cr += ar * br - ai * bi;
            ci += ar * bi + ai * br;
        }
        std::memcpy(acc + k, &cr, sizeof(Vec));
        std::memcpy(acc + half + k, &ci, sizeof(Vec));
    }
#endif
    acc[0] = dc;
    acc[half] = nyquist;
}

}  // namespace velomamp::dsp
