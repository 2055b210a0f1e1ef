#include "app/xml_outline.h"

#include <algorithm>

namespace tarnwick::appkit {

XmlOutline xmlOutline(const char* text, std::size_t size, int limit) noexcept {
    // Every character that matters here is ASCII, so UTF-8 text is walked
    // byte by byte.
    XmlOutline outline;
    int depth = 0;
    bool inTag = false, closing = false, quoted = false;
    char quote = 0, previous = 0;
    for (std::size_t i = 0; i < size && outline.deepest <= limit; ++i) {
        const char c = text[i];
        // Looked for in quotes too: a text quoted otherwise than the reader
        // reads it would hide one, and no writer puts a raw "<" in a value.
        if (c == '<' && outline.deepest > 0 && i + 1 < size && text[i + 1] == '?') outline.instructionInside = true;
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
            if (!closing) outline.deepest = std::max(outline.deepest, ++depth);
        }
        previous = c;
    }
    return outline;
}

}  // namespace tarnwick::appkit
