/*
 * Walks the bytes one sequence at a time: the lead byte sets the length and the range of the
 * second byte, and the first mismatch ends the check.
 */
#include "app/utf8_check.h"

namespace tarnwick::appkit {

bool isStrictUtf8(const char* bytes, std::size_t size) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    while (i < size) {
        const unsigned c = p[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned low = 0x80, high = 0xbf;  // the range of the first continuation byte
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            // Without this bound E0 80 80 would pass as an overlong zero.
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        // Keeps the loop below inside the buffer: with two bytes left, a three-byte lead has extra
        // = 2 and is refused.
        if (size - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned b = p[i + static_cast<std::size_t>(k)];
            if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xbf)) return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace tarnwick::appkit
