#include "app/xml_outline.h"

#include <algorithm>
#include <string_view>

#include <juce_core/juce_core.h>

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
        if (c == '<' && outline.deepest > 0 && i + 1 < size && text[i + 1] == '?')
            outline.instructionInside = true;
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

namespace {

// The ">" that closes a tag or a declaration, from `from` on, outside its
// quoted values (and a declaration's brackets); npos when the text ends
// first, and in an element's tag at a "<": no tag holds one outside its
// quotes, so the tag was cut there.
std::size_t tagClose(std::string_view text, std::size_t from, bool declaration) noexcept {
    int brackets = 0;
    char quote = 0;
    for (auto i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>' && brackets <= 0) {
            return i;
        } else if (!declaration && c == '<') {
            return text.npos;
        } else if (declaration && (c == '[' || c == ']')) {
            brackets += c == '[' ? 1 : -1;
        }
    }
    return text.npos;
}

// What steps over a markup that holds no element, from its "<" on: past its
// end, npos when the text ends first, 0 for an element's tag.
std::size_t pastMarkup(std::string_view text, std::size_t at) noexcept {
    const auto rest = text.substr(at);
    const auto past = [&](std::size_t start, std::string_view end) {
        const auto found = text.find(end, at + start);
        return found == text.npos ? text.npos : found + end.size();
    };
    if (rest.starts_with("<!--")) return past(4, "-->");
    if (rest.starts_with("<![CDATA[")) return past(9, "]]>");
    if (rest.starts_with("<?")) return past(2, "?>");
    if (rest.starts_with("<!")) {
        // A declaration, its internal subset in brackets and its quoted
        // values included.
        const auto end = tagClose(text, at + 2, true);
        return end == text.npos ? text.npos : end + 1;
    }
    return 0;
}

// Unicode's White_Space characters.
bool isUnicodeWhiteSpace(juce::juce_wchar c) noexcept {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

}  // namespace

std::size_t xmlByteOrderMarkBytes(const char* text, std::size_t size) noexcept {
    return size >= 3 && juce::CharPointer_UTF8::isByteOrderMark(text) ? 3 : 0;
}

const char* xmlMisplacedByteOrderMark(const char* text, std::size_t size) noexcept {
    static constexpr const char* afterMark =
        "a byte-order mark where XML allows none, after the one at the start";
    static constexpr const char* afterDeclaration =
        "a byte-order mark where XML allows none, after the XML declaration";
    static constexpr const char* beforeRoot =
        "a byte-order mark where XML allows none, before the root element";
    const std::string_view t(text, size);
    const auto markAt = [&](std::size_t i) { return xmlByteOrderMarkBytes(text + i, size - i) != 0; };
    const auto isSpace = [](char c) { return std::string_view(" \t\r\n").find(c) != std::string_view::npos; };
    // What a mark met next would follow.
    const char* where = afterMark;
    for (std::size_t i = 0; i < size;) {
        if (markAt(i)) return where;
        if (isSpace(text[i])) {
            if (i == 0) where = beforeRoot;
            ++i;
            continue;
        }
        if (text[i] != '<') return nullptr;
        if (const auto past = pastMarkup(t, i); past != 0) {
            if (past == t.npos) return nullptr;
            const bool declaration =
                i == 0 && t.starts_with("<?xml") && size > 5 && (isSpace(text[5]) || text[5] == '?');
            where = declaration ? afterDeclaration : beforeRoot;
            i = past;
            continue;
        }
        // The root's start tag, to its ">" outside quoted values.
        char quote = 0;
        for (auto j = i + 1; j < size; ++j) {
            const char c = text[j];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>' || c == '<') {
                break;
            } else if (markAt(j)) {
                return "a byte-order mark inside the root element's start tag";
            }
        }
        return nullptr;
    }
    return nullptr;
}

std::size_t xmlRootEnd(const char* text, std::size_t size) noexcept {
    const std::string_view t(text, size);
    int depth = 0;
    std::string_view root;
    for (std::size_t i = 0; i < size;) {
        const auto open = t.find('<', i);
        if (open == t.npos) return t.npos;
        if (const auto past = pastMarkup(t, open); past != 0) {
            if (past == t.npos) return t.npos;
            i = past;
            continue;
        }
        const bool closing = open + 1 < size && text[open + 1] == '/';
        const auto nameStart = open + (closing ? 2 : 1);
        auto nameEnd = nameStart;
        while (nameEnd < size &&
               std::string_view(" \t\r\n/><\"'").find(text[nameEnd]) == std::string_view::npos)
            ++nameEnd;
        const auto name = t.substr(nameStart, nameEnd - nameStart);
        const auto end = tagClose(t, nameEnd, false);
        if (end == t.npos) return t.npos;
        const bool empty = !closing && text[end - 1] == '/';
        if (depth == 0 && !closing) root = name;
        depth += closing ? -1 : (empty ? 0 : 1);
        i = end + 1;
        // The root ends with a tag of its own name.
        if (depth <= 0) return closing && name != root ? t.npos : i;
    }
    return t.npos;
}

bool endsAfterRoot(const char* text, std::size_t size, std::size_t rootEnd) noexcept {
    const std::string_view t(text, size);
    for (auto i = rootEnd; i < size;) {
        if (t.substr(i).starts_with("<!--")) {
            i = pastMarkup(t, i);
            if (i == t.npos) return false;
            continue;
        }
        auto p = juce::CharPointer_UTF8(text + i);
        if (!isUnicodeWhiteSpace(p.getAndAdvance())) return false;
        i = static_cast<std::size_t>(p.getAddress() - text);
    }
    return true;
}

}  // namespace tarnwick::appkit
