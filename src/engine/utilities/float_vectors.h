#pragma once

namespace velomamp::dsp {

// Eight floats in the compiler's own vector notation: an x86-64-v3 build keeps
// one in a single register, a baseline build in a pair of 4-float ones.
using Float8 = float __attribute__((vector_size(32)));

// The lanes I... of a (0 .. 7) and b (8 .. 15), in that order: the shuffles
// the stages' transpositions are made of.
template <int... I>
inline Float8 pick(Float8 a, Float8 b) noexcept {
    return __builtin_shufflevector(a, b, I...);
}

}  // namespace velomamp::dsp
