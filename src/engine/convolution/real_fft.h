#pragma once

#include <mutex>

#include "engine/utilities/aligned_float_buffer.h"

namespace velomamp::dsp {

// FFTW's planner keeps global state and is not thread-safe: every plan is made
// and destroyed under this one process-wide mutex. Executing a finished plan
// needs no lock.
std::mutex& fftwPlannerMutex();

// Real FFT of one power-of-two size over FFTW (single precision).
//
// A spectrum is n floats: the real parts of bins 0 .. n/2 - 1 in floats
// 0 .. n/2 - 1, the real part of the Nyquist bin in float n/2, and the
// imaginary parts of bins 1 .. n/2 - 1 in floats n/2 + 1 .. n - 1 (the
// imaginary parts of bins 0 and n/2 are always 0). Keeping real and imaginary
// parts apart lets the multiply-accumulate of two spectra run as straight
// vector code.
//
// setup and release allocate and plan (never on the audio thread); forward,
// inverse and multiplyAccumulate allocate nothing and may run on the audio
// thread, one thread per object at a time.
class RealFft {
public:
    RealFft() = default;
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // Releases any previous setup, then sets up size n. False (and size 0)
    // unless n is a power of two in 32 .. 67108864 and FFTW can plan it.
    bool setup(int n);
    void release();
    int size() const noexcept { return n; }

    // out = the spectrum of the n samples at in (any alignment). out may be in.
    void forward(const float* in, float* out) noexcept;
    // out = the inverse transform of the spectrum at in, scaled by 1/n, so that
    // forward then inverse gives the input back. out may be in.
    void inverse(const float* in, float* out) noexcept;
    // acc += a * b, bin by bin. Cyclic convolution in the time domain.
    void multiplyAccumulate(const float* a, const float* b, float* acc) const noexcept;
    // acc += a[j] * b[j] for j < count, in that order: the same sums as count
    // calls of the above, with one pass over acc.
    void multiplyAccumulate(const float* const* a, const float* const* b, int count,
                            float* acc) const noexcept;
    // The same for bins firstBin .. endBin - 1 only (their real and imaginary
    // parts; bin 0 brings the Nyquist bin along), so that a long sum can be
    // taken slice by slice. Both bounds are multiples of 8 in 0 .. n/2.
    void multiplyAccumulate(const float* const* a, const float* const* b, int count, float* acc,
                            int firstBin, int endBin) const noexcept;

private:
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    AlignedFloatBuffer input;    // the forward transform's copy of its input
    AlignedFloatBuffer output;   // the inverse transform's result
    AlignedFloatBuffer work;     // n/2 complex values, interleaved
    AlignedFloatBuffer twiddle;  // cos then sin of -2 pi k / n, k < n/2
    AlignedFloatBuffer radixTwiddle;  // with split: e^(-4 pi i k / n), k < n/4, interleaved
    bool split = false;               // the n/2-point transform is two of n/4 and a radix-2 step
    int n = 0;
};

}  // namespace velomamp::dsp
