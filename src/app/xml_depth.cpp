#include "app/xml_depth.h"

#include <algorithm>

namespace tarnwick::appkit {

int xmlDepth(const char* text, std::size_t size, int limit) noexcept {
    // Every character that matters here is ASCII, so UTF-8 text is walked
    // byte by byte.
    int depth = 0, deepest = 0;
    bool inTag = false, closing = false, quoted = false;
    char quote = 0, previous = 0;
    for (std::size_t i = 0; i < size && deepest <= limit; ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == quote) quoted = false;
        } else if (inTag) {
            if (c == '"' || c == '\'') {
                quoted = true;
                quote = c;
            } else if (c == '>') {
                inTag = false;
                if (closing || previous == '/') --depth;
            }
        } else if (c == '<') {
            const char next = i + 1 < size ? text[i + 1] : 0;
            if (next == '?' || next == '!') continue;  // declarations and comments hold no elements
            inTag = true;
            closing = next == '/';
            if (!closing) deepest = std::max(deepest, ++depth);
        }
        previous = c;
    }
    return deepest;
}

}  // namespace tarnwick::appkit
