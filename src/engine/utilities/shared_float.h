#pragma once

#include <atomic>

namespace velomamp::dsp {

// A float that the audio thread writes and another thread reads (a tail
// length the host asks for, a reading for the display): stored and loaded
// relaxed, so a read overlapping a write sees the old or the new value and is
// no data race. Copies with the stage that holds it, unlike a bare atomic.
class SharedFloat {
public:
    SharedFloat(float v = 0.0f) noexcept : value(v) {}
    SharedFloat(const SharedFloat& other) noexcept : value(other.load()) {}
    SharedFloat& operator=(const SharedFloat& other) noexcept {
        store(other.load());
        return *this;
    }
    SharedFloat& operator=(float v) noexcept {
        store(v);
        return *this;
    }

    float load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(float v) noexcept { value.store(v, std::memory_order_relaxed); }
    operator float() const noexcept { return load(); }

private:
    std::atomic<float> value;
};

}  // namespace velomamp::dsp
