/*
 * Transforms real blocks with FFTW and multiplies their spectra for convolution. setup must
 * succeed first; until then forward, inverse and multiplyAccumulate return at once. A packed
 * spectrum is n floats: the real parts of bins 0 to n/2, then the imaginary parts of bins 1 to n/2
 * - 1. forward and inverse go through the object's own buffers, so calls on one object must not
 * overlap.
 */
#include "engine/dsp/real_fft.h"

#include <fftw3.h>

#include <cstring>

namespace velomamp::dsp {

// FFTW's planner is not thread-safe, so plans are made and destroyed under this one lock;
// executing them needs none.
std::mutex& fftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

RealFft::~RealFft() { release(); }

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

// Powers of two pass the bit test (64 & 63 is 0, but 48 & 47 is 32). From 32 up, n/2 is a multiple
// of 8, which multiplyAccumulate's vector loop needs. On failure the object is left released.
bool RealFft::setup(int size) {
    release();
    if (size < 32 || size > 67108864 || (size & (size - 1)) != 0) return false;
    const int half = size / 2;
    input.assignZeros(static_cast<std::size_t>(size));
    output.assignZeros(static_cast<std::size_t>(size));
    work.assignZeros(2 * static_cast<std::size_t>(half + 1));
    float* re = work.data();
    float* im = work.data() + half + 1;
    fftw_iodim dim{size, 1, 1};
    // Measuring finds the fastest algorithm for the sizes the convolver runs
    // every block; huge sizes would take too long to measure.
    const unsigned flags = (size <= 16384 ? FFTW_MEASURE : FFTW_ESTIMATE);
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        forwardPlan = fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, input.data(), re, im, flags);
        inversePlan = fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, re, im, output.data(),
                                                    flags | FFTW_DESTROY_INPUT);
    }
    // Tested after the lock's scope has ended: release takes the same non-recursive mutex and
    // would deadlock inside it.
    if (forwardPlan == nullptr || inversePlan == nullptr) {
        release();
        return false;
    }
    // Measuring scribbles over the arrays.
    input.zero();
    output.zero();
    work.zero();
    n = size;
    return true;
}

// For n = 32 this writes 17 real and 15 imaginary parts; the two dropped imaginary parts are zero
// for real input.
void RealFft::forward(const float* in, float* out) noexcept {
    if (n <= 0) return;
    const int half = n / 2;
    std::memcpy(input.data(), in, static_cast<std::size_t>(n) * sizeof(float));
    float* re = work.data();
    float* im = work.data() + half + 1;
    fftwf_execute_split_dft_r2c(static_cast<fftwf_plan>(forwardPlan), input.data(), re, im);
    std::memcpy(out, re, static_cast<std::size_t>(half + 1) * sizeof(float));
    std::memcpy(out + half + 1, im + 1, static_cast<std::size_t>(half - 1) * sizeof(float));
}

void RealFft::inverse(const float* in, float* out) noexcept {
    if (n <= 0) return;
    const int half = n / 2;
    float* re = work.data();
    float* im = work.data() + half + 1;
    // The inverse plan may destroy its input, so it works on a copy and the caller's spectrum
    // survives.
    std::memcpy(re, in, static_cast<std::size_t>(half + 1) * sizeof(float));
    im[0] = 0.0f;
    std::memcpy(im + 1, in + half + 1, static_cast<std::size_t>(half - 1) * sizeof(float));
    im[half] = 0.0f;
    fftwf_execute_split_dft_c2r(static_cast<fftwf_plan>(inversePlan), re, im, output.data());
    // FFTW does not normalise, so a round trip would come back n times too large.
    const float scale = 1.0f / static_cast<float>(n);
    const float* o = output.data();
    for (int i = 0; i < n; ++i) out[i] = o[i] * scale;
}

void RealFft::multiplyAccumulate(const float* a, const float* b, float* acc) const noexcept {
    if (n <= 0) return;
    const int half = n / 2;
    // Bins 0 and n/2 are real; keep their products aside, run the complex
    // product over all n/2 pairs (which treats the pair (0, n/2) as a complex
    // number) and put the two real products back.
    const float dc = acc[0] + a[0] * b[0];
    const float nyquist = acc[half] + a[half] * b[half];
    using Vec = float __attribute__((vector_size(32)));
    constexpr int kWidth = 8;
    for (int k = 0; k < half; k += kWidth) {
        Vec ar, ai, br, bi, cr, ci;
        std::memcpy(&ar, a + k, sizeof(Vec));
        // At k = 0 the first lane of each imaginary vector holds bin n/2, which is why the two
        // real products are saved beforehand.
        std::memcpy(&ai, a + half + k, sizeof(Vec));
        std::memcpy(&br, b + k, sizeof(Vec));
        std::memcpy(&bi, b + half + k, sizeof(Vec));
        std::memcpy(&cr, acc + k, sizeof(Vec));
        std::memcpy(&ci, acc + half + k, sizeof(Vec));
        cr += ar * br - ai * bi;
        ci += ar * bi + ai * br;
        std::memcpy(acc + k, &cr, sizeof(Vec));
        std::memcpy(acc + half + k, &ci, sizeof(Vec));
    }
    acc[0] = dc;
    acc[half] = nyquist;
}

}  // namespace velomamp::dsp
