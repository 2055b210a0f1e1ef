#pragma once

#include <Eigen/Dense>

namespace nam {

// Input history of a dilated convolution: a block and the frames before it are
// always contiguous. Capacity = the largest block + 2 x the longest lookback
// (so a rewind never overlaps the columns it copies from) + a slack of up to
// 15 blocks or 1024 frames, whichever is less (so rewinds are rare).
class RingBuffer {
public:
    // Loading thread: sizes and clears the history.
    void Reset(int channels, int max_buffer_size);
    // Audio thread: the num_frames columns at the write position, rewinding
    // first when they would not fit, for a producer to fill in place. The
    // position moves only with Advance.
    float* Claim(int num_frames) noexcept;
    // Audio thread: copies a block into the claimed columns.
    void Write(const Eigen::MatrixXf& input, int num_frames) noexcept;
    // num_frames columns starting lookback frames before the write position;
    // valid until the next Write or Reset.
    auto Read(int num_frames, long lookback) const noexcept {
        return _storage.middleCols(_write_pos - lookback, num_frames);
    }
    void Advance(int num_frames) noexcept { _write_pos += num_frames; }

    void SetMaxLookback(long max_lookback) { _max_lookback = max_lookback; }
    long GetMaxLookback() const { return _max_lookback; }
    long GetCapacity() const { return _storage.cols(); }
    long GetWritePos() const { return _write_pos; }

private:
    Eigen::MatrixXf _storage;
    long _write_pos = 0;
    long _max_lookback = 0;
    int _max_buffer_size = 0;
};

}  // namespace nam
