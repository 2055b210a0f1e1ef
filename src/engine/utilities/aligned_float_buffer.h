#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace velomamp::dsp {

// A float array on a 64-byte boundary, for the vector code of the FFT and the
// spectrum arithmetic. Sizing allocates (never on the audio thread); reading
// and writing the elements is plain memory access.
class AlignedFloatBuffer {
public:
    AlignedFloatBuffer() = default;
    explicit AlignedFloatBuffer(std::size_t count) { assignZeros(count); }
    AlignedFloatBuffer(AlignedFloatBuffer&&) noexcept = default;
    AlignedFloatBuffer& operator=(AlignedFloatBuffer&&) noexcept = default;
    AlignedFloatBuffer(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator=(const AlignedFloatBuffer&) = delete;

    // Replaces the contents by count zeros.
    void assignZeros(std::size_t count) {
        data_.reset(allocate(count));
        size_ = count;
        zero();
    }

    // Enlarges to count floats, keeping the old values and zeroing the new
    // ones; a buffer that is already large enough is left as it is.
    void growTo(std::size_t count) {
        if (count <= size_) return;
        Storage bigger(allocate(count));
        if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(float));
        std::memset(bigger.get() + size_, 0, (count - size_) * sizeof(float));
        data_ = std::move(bigger);
        size_ = count;
    }

    void release() noexcept {
        data_.reset();
        size_ = 0;
    }

    void zero() noexcept {
        if (size_ > 0) std::memset(data_.get(), 0, size_ * sizeof(float));
    }

    float* data() noexcept { return data_.get(); }
    const float* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    float& operator[](std::size_t i) noexcept { return data_[i]; }
    float operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    struct Free {
        void operator()(float* p) const noexcept { ::operator delete(p, std::align_val_t{64}); }
    };
    using Storage = std::unique_ptr<float[], Free>;

    static float* allocate(std::size_t count) {
        if (count == 0) return nullptr;
        const std::size_t bytes = (count * sizeof(float) + 63) & ~std::size_t{63};
        // Through the aligned operator new, so that allocation checks see it.
        return static_cast<float*>(::operator new(bytes, std::align_val_t{64}));
    }

    Storage data_;
    std::size_t size_ = 0;
};

}  // namespace velomamp::dsp
