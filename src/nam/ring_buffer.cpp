#include "nam/ring_buffer.h"

#include <algorithm>

namespace nam {

void RingBuffer::Reset(int channels, int max_buffer_size) {
    _max_buffer_size = max_buffer_size;
    // Room for up to 1024 further frames, so that a rewind, which copies the
    // whole look-back, comes once every many blocks rather than nearly every
    // block of a long look-back.
    const long slack = std::min<long>(15L * max_buffer_size, 1024);
    _storage.setZero(channels, max_buffer_size + 2 * _max_lookback + slack);
    _write_pos = _max_lookback;
}

float* RingBuffer::Claim(int num_frames) noexcept {
    if (_write_pos + num_frames > _storage.cols()) {
        if (_max_lookback > 0) {
            _storage.leftCols(_max_lookback) = _storage.middleCols(_write_pos - _max_lookback, _max_lookback);
            _write_pos = _max_lookback;
        } else {
            _write_pos = 0;
        }
    }
    return _storage.data() + _write_pos * _storage.rows();
}

void RingBuffer::Write(const Eigen::MatrixXf& input, int num_frames) noexcept {
    Eigen::Map<Eigen::MatrixXf>(Claim(num_frames), _storage.rows(), num_frames) = input.leftCols(num_frames);
}

}  // namespace nam
