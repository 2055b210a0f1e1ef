#include "engine/convolution/real_fft.h"

#include <fftw3.h>

#include <cmath>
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
    twiddle.release();
    radixTwiddle.release();
    split = false;
    n = 0;
}

namespace {

#if defined(__AVX2__) && defined(__FMA__)
// Eight interleaved complex values (16 floats from p) as a vector of real
// parts and a vector of imaginary parts, in order.
inline void loadComplex(const float* p, __m256& re, __m256& im) noexcept {
    const __m256 v0 = _mm256_loadu_ps(p);
    const __m256 v1 = _mm256_loadu_ps(p + 8);
    const __m256 r = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 i = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
    re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), 0xD8));
    im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), 0xD8));
}

inline void storeComplex(float* p, __m256 re, __m256 im) noexcept {
    const __m256 lo = _mm256_unpacklo_ps(re, im);
    const __m256 hi = _mm256_unpackhi_ps(re, im);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

inline __m256 reversed(__m256 v) noexcept {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}
#endif

// The last radix-2 step of a complex transform of 2q points, in place: c
// holds the transforms of the even points (first q) and of the odd points
// (next q); tw holds V^k, V = e^(-2 pi i / 2q), interleaved, or its
// conjugate is used (inverse).
void radix2Step(float* c, const float* tw, int q, bool conjugate) noexcept {
    float* hi = c + 2 * static_cast<std::size_t>(q);
    int k = 0;
#if defined(__AVX2__) && defined(__FMA__)
    const __m256 flip = conjugate ? _mm256_set1_ps(-0.0f) : _mm256_setzero_ps();
    for (; k + 4 <= q; k += 4) {
        const __m256 a = _mm256_loadu_ps(c + 2 * k);
        const __m256 b = _mm256_loadu_ps(hi + 2 * k);
        const __m256 v = _mm256_loadu_ps(tw + 2 * k);
        const __m256 vr = _mm256_moveldup_ps(v);
        const __m256 vi = _mm256_xor_ps(_mm256_movehdup_ps(v), flip);
        const __m256 bv = _mm256_fmaddsub_ps(b, vr, _mm256_mul_ps(_mm256_permute_ps(b, 0xB1), vi));
        _mm256_storeu_ps(c + 2 * k, _mm256_add_ps(a, bv));
        _mm256_storeu_ps(hi + 2 * k, _mm256_sub_ps(a, bv));
    }
#endif
    for (; k < q; ++k) {
        const float vr = tw[2 * k], vi = conjugate ? -tw[2 * k + 1] : tw[2 * k + 1];
        const float br = hi[2 * k] * vr - hi[2 * k + 1] * vi;
        const float bi = hi[2 * k] * vi + hi[2 * k + 1] * vr;
        const float ar = c[2 * k], ai = c[2 * k + 1];
        c[2 * k] = ar + br;
        c[2 * k + 1] = ai + bi;
        hi[2 * k] = ar - br;
        hi[2 * k + 1] = ai - bi;
    }
}

// From this many complex points on, FFTW's estimated plans run slower than
// two of half the size and a radix-2 step here (at 8192 points 40% slower).
constexpr int kSplitPoints = 8192;

// Bins 0 .. 7 (and their mirrors) one by one, the rest eight at a time: the
// first block of eight is the one whose mirrors reach bin n/2.
constexpr int kScalarBins = 8;

}  // namespace

bool RealFft::setup(int size) {
    release();
    if (size < 32 || size > 67108864 || (size & (size - 1)) != 0) return false;
    const int half = size / 2;
    input.assignZeros(static_cast<std::size_t>(size));
    output.assignZeros(static_cast<std::size_t>(size));
    work.assignZeros(static_cast<std::size_t>(size));
    twiddle.assignZeros(static_cast<std::size_t>(size));
    const double step = -2.0 * 3.14159265358979323846 / size;
    for (int k = 0; k < half; ++k) {
        twiddle[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(step * k));
        twiddle[static_cast<std::size_t>(half + k)] = static_cast<float>(std::sin(step * k));
    }
    // n real samples are n/2 complex ones (even samples real, odd imaginary);
    // FFTW's estimated complex plans of half the size, with the split into
    // the real spectrum done here, take about 40% less time than its
    // estimated real plans from 256 to 8192 samples and 15% less at 16384.
    // Measured plans would cost up to a second at every first prepare.
    auto* inBins = reinterpret_cast<fftwf_complex*>(input.data());
    auto* workBins = reinterpret_cast<fftwf_complex*>(work.data());
    auto* outBins = reinterpret_cast<fftwf_complex*>(output.data());
    split = half >= kSplitPoints;
    if (split) {
        const int q = half / 2;
        radixTwiddle.assignZeros(static_cast<std::size_t>(half));
        for (int k = 0; k < q; ++k) {
            radixTwiddle[2 * static_cast<std::size_t>(k)] = static_cast<float>(std::cos(2.0 * step * k));
            radixTwiddle[2 * static_cast<std::size_t>(k) + 1] = static_cast<float>(std::sin(2.0 * step * k));
        }
    }
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        if (split) {
            // Two transforms of half the points: the even points into the
            // first half of the output, the odd ones into the second.
            const fftwf_iodim points{half / 2, 2, 1};
            const fftwf_iodim parity{2, 1, half / 2};
            forwardPlan = fftwf_plan_guru_dft(1, &points, 1, &parity, inBins, workBins, FFTW_FORWARD,
                                              FFTW_ESTIMATE);
            inversePlan = fftwf_plan_guru_dft(1, &points, 1, &parity, workBins, outBins, FFTW_BACKWARD,
                                              FFTW_ESTIMATE);
        } else {
            forwardPlan = fftwf_plan_dft_1d(half, inBins, workBins, FFTW_FORWARD, FFTW_ESTIMATE);
            inversePlan = fftwf_plan_dft_1d(half, workBins, outBins, FFTW_BACKWARD, FFTW_ESTIMATE);
        }
    }
    if (forwardPlan == nullptr || inversePlan == nullptr) {
        release();
        return false;
    }
    n = size;
    return true;
}

// With z the transform of the n/2 complex samples x[2j] + i x[2j+1] and
// m = n/2 - k (z periodic), bin k of the real spectrum is
//   (z[k] + conj z[m]) / 2 - i W^k (z[k] - conj z[m]) / 2,  W = e^(-2 pi i / n).
void RealFft::forward(const float* in, float* out) noexcept {
    if (n <= 0) return;
    const int half = n / 2;
    float* source = input.data();
    if (fftwf_alignment_of(const_cast<float*>(in)) == fftwf_alignment_of(source))
        source = const_cast<float*>(in);  // an out-of-place complex plan leaves its input alone
    else
        std::memcpy(source, in, static_cast<std::size_t>(n) * sizeof(float));
    const float* z = work.data();
    fftwf_execute_dft(static_cast<fftwf_plan>(forwardPlan), reinterpret_cast<fftwf_complex*>(source),
                      reinterpret_cast<fftwf_complex*>(work.data()));
    if (split) radix2Step(work.data(), radixTwiddle.data(), half / 2, false);
    const float* wr = twiddle.data();
    const float* wi = twiddle.data() + half;
    auto one = [&](int k) {
        const int m = k == 0 ? 0 : half - k;
        const float sr = z[2 * k] + z[2 * m], di = z[2 * k + 1] - z[2 * m + 1];
        const float dr = z[2 * k] - z[2 * m], si = z[2 * k + 1] + z[2 * m + 1];
        out[k] = 0.5f * (sr + wr[k] * si + wi[k] * dr);
        out[half + k] = 0.5f * (di + wi[k] * si - wr[k] * dr);
    };
    for (int k = 0; k < kScalarBins; ++k) one(k);
    int k = kScalarBins;
#if defined(__AVX2__) && defined(__FMA__)
    const __m256 h = _mm256_set1_ps(0.5f);
    for (; k < half; k += 8) {
        __m256 ar, ai, br, bi;
        loadComplex(z + 2 * k, ar, ai);
        loadComplex(z + 2 * (half - k - 7), br, bi);
        br = reversed(br);
        bi = reversed(bi);
        const __m256 sr = _mm256_add_ps(ar, br), di = _mm256_sub_ps(ai, bi);
        const __m256 dr = _mm256_sub_ps(ar, br), si = _mm256_add_ps(ai, bi);
        const __m256 c = _mm256_loadu_ps(wr + k), s = _mm256_loadu_ps(wi + k);
        const __m256 re = _mm256_fmadd_ps(s, dr, _mm256_fmadd_ps(c, si, sr));
        const __m256 im = _mm256_fnmadd_ps(c, dr, _mm256_fmadd_ps(s, si, di));
        _mm256_storeu_ps(out + k, _mm256_mul_ps(h, re));
        _mm256_storeu_ps(out + half + k, _mm256_mul_ps(h, im));
    }
#endif
    for (; k < half; ++k) one(k);
    out[half] = z[0] - z[1];  // Nyquist, in the slot of bin 0's zero imaginary part
}

// The forward step undone: z[k] = ((X[k] + conj X[m]) + i conj W^k (X[k] - conj X[m])) / 2,
// whose unscaled inverse is n/2 times the samples; the 1/n is applied here.
void RealFft::inverse(const float* in, float* out) noexcept {
    if (n <= 0) return;
    const int half = n / 2;
    float* z = work.data();
    const float* wr = twiddle.data();
    const float* wi = twiddle.data() + half;
    const float scale = 1.0f / static_cast<float>(n);
    auto one = [&](int k) {
        const int m = half - k;
        const float xr = in[k], xi = k == 0 ? 0.0f : in[half + k];
        const float yr = in[m], yi = m == half ? 0.0f : in[half + m];  // in[half] is the Nyquist bin
        const float dr = xr - yr, di = xi + yi;
        z[2 * k] = scale * (xr + yr - di * wr[k] + dr * wi[k]);
        z[2 * k + 1] = scale * (xi - yi + dr * wr[k] + di * wi[k]);
    };
    for (int k = 0; k < kScalarBins; ++k) one(k);
    int k = kScalarBins;
#if defined(__AVX2__) && defined(__FMA__)
    const __m256 g = _mm256_set1_ps(scale);
    for (; k < half; k += 8) {
        const __m256 xr = _mm256_loadu_ps(in + k), xi = _mm256_loadu_ps(in + half + k);
        const __m256 yr = reversed(_mm256_loadu_ps(in + half - k - 7));
        const __m256 yi = reversed(_mm256_loadu_ps(in + n - k - 7));
        const __m256 dr = _mm256_sub_ps(xr, yr), di = _mm256_add_ps(xi, yi);
        const __m256 c = _mm256_loadu_ps(wr + k), s = _mm256_loadu_ps(wi + k);
        const __m256 re = _mm256_fmadd_ps(dr, s, _mm256_fnmadd_ps(di, c, _mm256_add_ps(xr, yr)));
        const __m256 im = _mm256_fmadd_ps(di, s, _mm256_fmadd_ps(dr, c, _mm256_sub_ps(xi, yi)));
        storeComplex(z + 2 * k, _mm256_mul_ps(g, re), _mm256_mul_ps(g, im));
    }
#endif
    for (; k < half; ++k) one(k);
    float* target = output.data();
    if (fftwf_alignment_of(out) == fftwf_alignment_of(target)) target = out;
    fftwf_execute_dft(static_cast<fftwf_plan>(inversePlan), reinterpret_cast<fftwf_complex*>(z),
                      reinterpret_cast<fftwf_complex*>(target));
    if (split) radix2Step(target, radixTwiddle.data(), half / 2, true);
    if (target != out) std::memcpy(out, target, static_cast<std::size_t>(n) * sizeof(float));
}

void RealFft::multiplyAccumulate(const float* a, const float* b, float* acc) const noexcept {
    multiplyAccumulate(&a, &b, 1, acc);
}

void RealFft::multiplyAccumulate(const float* const* a, const float* const* b, int count,
                                 float* acc) const noexcept {
    multiplyAccumulate(a, b, count, acc, 0, n / 2);
}

void RealFft::multiplyAccumulate(const float* const* a, const float* const* b, int count, float* acc,
                                 int firstBin, int endBin) const noexcept {
    if (n <= 0 || count <= 0 || firstBin >= endBin) return;
    const int half = n / 2;
    // Bins 0 and n/2 are real; keep their products aside, run the complex
    // product over all n/2 pairs (which treats the pair (0, n/2) as a complex
    // number) and put the two real products back. The pairs are added in
    // order, so the sums are those of one call per pair, while the
    // accumulator is read and written once for all of them.
    const bool edges = firstBin == 0;
    float dc = acc[0], nyquist = acc[half];
    if (edges)
        for (int j = 0; j < count; ++j) {
            dc += a[j][0] * b[j][0];
            nyquist += a[j][half] * b[j][half];
        }
#if defined(__AVX2__) && defined(__FMA__)
    for (int k = firstBin; k < endBin; k += 8) {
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
    for (int k = firstBin; k < endBin; k += kWidth) {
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
    if (edges) {
        acc[0] = dc;
        acc[half] = nyquist;
    }
}

}  // namespace velomamp::dsp
