#include "app/xml_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

// Each step below follows the framework's reader (juce_XmlDocument.cpp of
// JUCE 7) closely, its odd turns included, since a state must come out of
// this reader as it came out of that one: an unknown entity "&foo;" reads as
// "foo", "&#N;" takes any number (a control character, zero for nothing),
// an error that lets the reader carry on (an unknown entity, a bad escape)
// clears an earlier one, a closing tag closes whatever element is open, and
// text after the root is never looked at.

namespace tarnwick::appkit {

namespace {

using juce::juce_wchar;

// The framework's element takes attributes only through setAttribute, which
// walks the whole list for the name each time (a square of the attribute
// count) and folds a repeated name into one; its own reader appends to the
// list instead, repeats kept. To build the same element in the same time this
// reader appends to that list too, reaching it the one way the language
// leaves open to a member that is not public: an explicit instantiation.
template <auto Member, typename Tag>
struct MemberOf {
    friend constexpr auto memberOf(Tag) noexcept { return Member; }
};
struct AttributeList {
    friend constexpr auto memberOf(AttributeList) noexcept;
};
template struct MemberOf<&juce::XmlElement::attributes, AttributeList>;

class AttributeAppender {
public:
    explicit AttributeAppender(juce::XmlElement& element) : appender(element.*memberOf(AttributeList{})) {}

    void append(const juce::Identifier& name, const juce::String& value) {
        appender.append(new Node(name, value));
    }

private:
    using List =
        std::remove_reference_t<decltype(std::declval<juce::XmlElement&>().*memberOf(AttributeList{}))>;
    using Node = std::remove_pointer_t<decltype(std::declval<List&>().get())>;
    typename List::Appender appender;
};

juce::String stringOf(const char* begin, const char* end) {
    if (begin == end) return {};
    return juce::String(juce::CharPointer_UTF8(begin), juce::CharPointer_UTF8(end));
}

juce::String stringOf(const std::string& bytes) {
    return stringOf(bytes.data(), bytes.data() + bytes.size());
}

bool isSpace(juce_wchar c) noexcept {
    if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13);
    return juce::CharacterFunctions::isWhitespace(c);
}

// The framework's table for characters below 160, its letter-or-digit test
// above.
bool isIdentifierChar(juce_wchar c) noexcept {
    static const juce::uint32 legalChars[] = {0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0};
    if (static_cast<juce::uint32>(c) < 160) return (legalChars[c >> 5] & (1u << (c & 31))) != 0;
    return juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
}

// A character as the framework appends one to a string: nothing for zero,
// else its UTF-8 writer's bytes, whatever the number.
void appendChar(std::string& out, juce_wchar c) {
    if (c == 0) return;
    char bytes[8] = {};
    juce::CharPointer_UTF8 writer(bytes);
    writer.write(c);
    out.append(bytes, static_cast<std::size_t>(writer.getAddress() - bytes));
}

// Where a search for a fixed text next finds it, kept: the reader searches
// from places that only move forward, and a search that finds nothing (an
// unknown entity with no ";" anywhere after it) would otherwise go to the end
// once for every "&".
class Finder {
public:
    explicit Finder(std::string_view needle) : needle(needle) {}

    std::size_t size() const noexcept { return needle.size(); }

    // The first match at or after `from`, or null.
    const char* find(const char* from, const char* end) {
        if (searched && from >= searchedFrom && (found == nullptr || from <= found)) return found;
        searched = true;
        searchedFrom = from;
        found = nullptr;
        const auto n = needle.size();
        for (const char* p = from; end - p >= static_cast<std::ptrdiff_t>(n);) {
            const auto* hit =
                static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(end - p)));
            if (hit == nullptr || end - hit < static_cast<std::ptrdiff_t>(n)) break;
            if (std::memcmp(hit, needle.data(), n) == 0) {
                found = hit;
                break;
            }
            p = hit + 1;
        }
        return found;
    }

private:
    std::string_view needle;
    bool searched = false;
    const char* searchedFrom = nullptr;
    const char* found = nullptr;
};

// One text being read: the document, or an entity's text read as elements.
struct Input {
    const char* begin = nullptr;
    const char* p = nullptr;
    const char* end = nullptr;
    Finder semicolon{";"}, closeAngle{">"}, commentEnd{"-->"}, instructionEnd{"?>"};

    Input(const char* b, const char* e) : begin(b), p(b), end(e) {}

    // Moves past the next match of `close`; false, where there is none, with
    // the place unmoved.
    bool skipPast(Finder& close) {
        const char* at = close.find(p, end);
        if (at == nullptr) return false;
        p = at + close.size();
        return true;
    }

    // The character at q as the framework's pointer reads it, zero at the end.
    juce_wchar at(const char* q) const noexcept {
        if (q >= end) return 0;
        const auto lead = static_cast<unsigned char>(*q);
        if (lead < 0x80) return lead;
        return juce::CharPointer_UTF8(sequence(q)).operator*();
    }
    const char* after(const char* q) const noexcept {
        if (q >= end) return end;
        const auto lead = static_cast<unsigned char>(*q);
        int length = 1;
        if (lead >= 0xf0)
            length = 4;
        else if (lead >= 0xe0)
            length = 3;
        else if (lead >= 0xc0)
            length = 2;
        return end - q < length ? end : q + length;
    }
    const char* before(const char* q) const noexcept {
        if (q <= begin) return begin;
        --q;
        while (q > begin && (static_cast<unsigned char>(*q) & 0xc0) == 0x80) --q;
        return q;
    }
    char byte(const char* q) const noexcept { return q < end ? *q : 0; }

private:
    // A sequence copied out with its zero, so that a cut one at the end is
    // never read past.
    const char* sequence(const char* q) const noexcept {
        thread_local char copy[8];
        const auto n = std::min<std::ptrdiff_t>(end - q, 4);
        std::memcpy(copy, q, static_cast<std::size_t>(n));
        std::memset(copy + n, 0, static_cast<std::size_t>(8 - n));
        return copy;
    }
};

class Reader {
public:
    Reader(const char* text, std::size_t size, bool ignoreEmpty, XmlLimits limits)
        : document(text, text + size), in(&document), ignoreEmptyText(ignoreEmpty), limits(limits) {}

    XmlRead read() {
        XmlRead result;
        if (document.p == document.end) {
            result.failure = XmlRead::Failure::notADocument;
            return result;
        }
        skipNextWhiteSpace();
        // The framework then looks for "<?xml" once more; what the skip above
        // leaves can never begin so.
        if (startsWith(in->p, "<!DOCTYPE")) {
            result.failure = XmlRead::Failure::documentType;
            return result;
        }
        std::unique_ptr<juce::XmlElement> root(readElementTree());
        if (stopped != XmlRead::Failure::none) {
            result.failure = stopped;
        } else if (errorOccurred || root == nullptr) {
            result.failure = XmlRead::Failure::notADocument;
        } else {
            result.element = std::move(root);
        }
        return result;
    }

private:
    struct Frame {
        juce::XmlElement* element;
        std::vector<juce::XmlElement*> children;
    };

    // Counts one more element, attribute or text; false (and reading stops)
    // where it would be one more than the limits allow.
    bool countNode() noexcept {
        if (nodes >= limits.nodes) {
            stopped = XmlRead::Failure::tooManyNodes;
            return false;
        }
        ++nodes;
        return true;
    }

    // The framework's setLastError: an error it carries on after clears the
    // one before.
    void setError(bool carryOn) noexcept { errorOccurred = !carryOn; }

    bool startsWith(const char* q, std::string_view word) const noexcept {
        return in->end - q >= static_cast<std::ptrdiff_t>(word.size()) &&
               std::memcmp(q, word.data(), word.size()) == 0;
    }

    juce_wchar readNextChar() noexcept {
        const auto c = in->at(in->p);
        if (c == 0)
            outOfData = true;
        else
            in->p = in->after(in->p);
        return c;
    }

    const char* endOfToken(const char* q) const noexcept {
        while (isIdentifierChar(in->at(q))) q = in->after(q);
        return q;
    }

    void skipNextWhiteSpace() {
        for (;;) {
            while (isSpace(in->at(in->p))) in->p = in->after(in->p);
            if (in->p >= in->end) {
                outOfData = true;
                break;
            }
            if (*in->p == '<') {
                if (startsWith(in->p, "<!--")) {
                    in->p += 4;
                    if (!in->skipPast(in->commentEnd)) {
                        outOfData = true;
                        break;
                    }
                    continue;
                }
                if (in->byte(in->p + 1) == '?') {
                    in->p += 2;
                    if (!in->skipPast(in->instructionEnd)) {
                        outOfData = true;
                        break;
                    }
                    continue;
                }
            }
            break;
        }
    }

    static std::array<juce_wchar, 128> makeUnasked() noexcept {
        std::array<juce_wchar, 128> unasked{};
        unasked.fill(-1);
        return unasked;
    }

    // The framework's toUpperCase (towupper, so under the same locale), asked
    // once a read for each character below 128: matching an unknown entity's
    // name against the five known ones asks it ten times, which had taken
    // most of the time of a text of them.
    juce_wchar upperCase(juce_wchar c) noexcept {
        if (static_cast<juce::uint32>(c) >= asciiUpperCase.size())
            return juce::CharacterFunctions::toUpperCase(c);
        auto& upper = asciiUpperCase[static_cast<std::size_t>(c)];
        if (upper < 0) upper = juce::CharacterFunctions::toUpperCase(c);
        return upper;
    }

    // The framework's case-blind match of an entity's name (its towupper on
    // each character), moving past it on a match.
    bool matchIgnoringCase(std::string_view word) noexcept {
        const char* q = in->p;
        for (const char w : word) {
            const auto c = in->at(q);
            const auto expected = static_cast<juce_wchar>(w);
            if (c != expected && upperCase(c) != upperCase(expected)) return false;
            q = in->after(q);
        }
        in->p = q;
        return true;
    }

    // The entity at the input into `result`, except an unknown one: its name,
    // which stands for it, is returned as a run of the input instead (left
    // for the caller to append, or to pass over), so that a text of them is
    // not built character by character where it is not kept.
    std::string_view readEntity(std::string& result) {
        in->p = in->after(in->p);  // the ampersand
        if (matchIgnoringCase("amp;")) {
            result += '&';
        } else if (matchIgnoringCase("quot;")) {
            result += '"';
        } else if (matchIgnoringCase("apos;")) {
            result += '\'';
        } else if (matchIgnoringCase("lt;")) {
            result += '<';
        } else if (matchIgnoringCase("gt;")) {
            result += '>';
        } else if (in->at(in->p) == '#') {
            juce::int64 charCode = 0;
            in->p = in->after(in->p);
            const auto first = in->at(in->p);
            if (first == 'x' || first == 'X') {
                in->p = in->after(in->p);
                int numChars = 0;
                while (in->at(in->p) != ';') {
                    const auto hexValue = juce::CharacterFunctions::getHexDigitValue(in->at(in->p));
                    if (hexValue < 0 || ++numChars > 8) {
                        setError(true);
                        break;
                    }
                    charCode = (charCode << 4) | hexValue;
                    in->p = in->after(in->p);
                }
                // The framework steps over the character that ended the
                // number even when it is the text's end, and reads on past
                // it; this one stays at the end.
                in->p = in->after(in->p);
            } else if (first >= '0' && first <= '9') {
                int numChars = 0;
                for (;;) {
                    const auto c = in->at(in->p);
                    if (c == 0) {
                        setError(true);
                        return {};
                    }
                    if (c == ';') break;
                    if (++numChars > 12) {
                        setError(true);
                        break;
                    }
                    charCode = charCode * 10 + (static_cast<int>(c) - '0');
                    in->p = in->after(in->p);
                }
                in->p = in->after(in->p);
            } else {
                setError(true);
                result += '&';
                return {};
            }
            appendChar(result, static_cast<juce_wchar>(charCode));
        } else {
            const char* nameStart = in->p;
            const char* semicolon = in->semicolon.find(in->p, in->end);
            if (semicolon == nullptr) {
                outOfData = true;
                result += '&';
            } else {
                in->p = semicolon + 1;
                // Unknown without a document type: its name stands for it.
                setError(true);
                return {nameStart, static_cast<std::size_t>(semicolon - nameStart)};
            }
        }
        return {};
    }

    // A quoted value into `result`; where the whole value is one run of the
    // text itself (no entity in it), that run instead, `result` left empty,
    // so that a long plain value is copied once, into its string.
    std::string_view readQuotedString(std::string& result) {
        const auto quote = readNextChar();
        bool entityMet = false;
        while (!outOfData) {
            const auto c = readNextChar();
            if (c == quote) break;
            // As the framework steps back, also after the end, where it had
            // not stepped on.
            in->p = in->before(in->p);
            if (c == '&') {
                result.append(readEntity(result));
                entityMet = true;
                continue;
            }
            const char* start = in->p;
            for (;;) {
                const auto character = in->at(in->p);
                if (character == quote) {
                    const std::string_view run(start, static_cast<std::size_t>(in->p - start));
                    in->p = in->after(in->p);
                    if (!entityMet) return run;
                    result.append(run);
                    return {};
                }
                if (character == '&') {
                    result.append(start, in->p);
                    break;
                }
                if (character == 0) {
                    setError(false);
                    outOfData = true;
                    break;
                }
                in->p = in->after(in->p);
            }
        }
        return {};
    }

    // The pooled name of these bytes, or null (and reading stops) when it
    // would be one too many.
    const juce::Identifier* nameOf(const char* begin, const char* end) {
        std::string key(begin, end);
        if (const auto known = names.find(key); known != names.end()) return &known->second;
        if (names.size() >= xmlNameLimit) {
            stopped = XmlRead::Failure::tooManyNames;
            return nullptr;
        }
        const juce::Identifier name(stringOf(begin, end));
        return &names.emplace(std::move(key), name).first->second;
    }

    // The framework's readNextElement up to the end of the start tag: the
    // element, with `open` set when its content follows, or null.
    juce::XmlElement* readStartTag(bool& open) {
        open = false;
        skipNextWhiteSpace();
        if (outOfData || in->at(in->p) != '<') return nullptr;
        in->p = in->after(in->p);
        const char* tagEnd = endOfToken(in->p);
        if (tagEnd == in->p) {
            skipNextWhiteSpace();
            tagEnd = endOfToken(in->p);
            if (tagEnd == in->p) {
                setError(false);
                return nullptr;
            }
        }
        const auto* tag = nameOf(in->p, tagEnd);
        if (tag == nullptr || !countNode()) return nullptr;
        auto* node = new juce::XmlElement(*tag);
        in->p = tagEnd;
        AttributeAppender attributes(*node);
        std::size_t count = 0;
        for (;;) {
            skipNextWhiteSpace();
            const auto c = in->at(in->p);
            if (c == '/' && in->at(in->after(in->p)) == '>') {
                in->p = in->after(in->after(in->p));
                break;
            }
            if (c == '>') {
                in->p = in->after(in->p);
                open = true;
                break;
            }
            if (isIdentifierChar(c)) {
                const char* nameStart = in->p;
                const char* nameEnd = endOfToken(in->p);
                in->p = nameEnd;
                skipNextWhiteSpace();
                if (readNextChar() != '=') {
                    setError(false);
                    return node;
                }
                skipNextWhiteSpace();
                const auto quote = in->at(in->p);
                if (quote == '"' || quote == '\'') {
                    value.clear();
                    const auto run = readQuotedString(value);
                    const auto* name = nameOf(nameStart, nameEnd);
                    if (name == nullptr) return node;
                    if (++count > xmlAttributeLimit) {
                        stopped = XmlRead::Failure::tooManyAttributes;
                        return node;
                    }
                    if (!countNode()) return node;
                    attributes.append(
                        *name, run.empty() ? stringOf(value) : stringOf(run.data(), run.data() + run.size()));
                    continue;
                }
            } else if (!outOfData) {
                setError(false);
            }
            break;
        }
        return node;
    }

    // Puts the frame's children into its element and the element into its
    // parent's frame (or returns it when it is the outermost).
    juce::XmlElement* close(std::vector<Frame>& stack) {
        auto frame = std::move(stack.back());
        stack.pop_back();
        // Prepended from the last, so each child is one step (appending walks
        // the list).
        for (auto child = frame.children.rbegin(); child != frame.children.rend(); ++child)
            frame.element->prependChildElement(*child);
        if (stack.empty()) return frame.element;
        stack.back().children.push_back(frame.element);
        return nullptr;
    }

    // The framework's readNextElement with its sub-elements: the element at
    // the input, its whole tree read, or null. An element's children are
    // read as the framework's readChildElements reads them, one turn of its
    // loop per turn here, with the open elements kept in `stack`.
    juce::XmlElement* readElementTree() {
        bool open = false;
        auto* node = readStartTag(open);
        if (node == nullptr || !open) return node;
        std::vector<Frame> stack;
        stack.push_back({node, {}});
        for (;;) {
            if (stopped != XmlRead::Failure::none) {
                while (stack.size() > 1) close(stack);
                return close(stack);
            }
            auto& children = stack.back().children;
            const char* beforeWhitespace = in->p;
            skipNextWhiteSpace();
            if (outOfData) {
                setError(false);
                if (auto* done = close(stack)) return done;
                continue;
            }
            if (in->at(in->p) == '<') {
                const char next = in->byte(in->p + 1);
                if (next == '/') {
                    // Whatever its name, the closing tag closes this element.
                    in->skipPast(in->closeAngle);
                    if (auto* done = close(stack)) return done;
                    continue;
                }
                if (next == '!' && startsWith(in->p + 2, "[CDATA[")) {
                    in->p += 9;
                    const char* start = in->p;
                    const char* cdataEnd = nullptr;
                    for (const char* q = start; in->end - q >= 3; ++q)
                        if (q[0] == ']' && q[1] == ']' && q[2] == '>') {
                            cdataEnd = q;
                            break;
                        }
                    if (cdataEnd == nullptr) {
                        setError(false);
                        outOfData = true;
                        in->p = in->end;
                    } else {
                        in->p = cdataEnd + 3;
                        if (countNode() && limits.texts)
                            children.push_back(
                                juce::XmlElement::createTextElement(stringOf(start, cdataEnd)));
                    }
                    continue;
                }
                bool childOpen = false;
                auto* child = readStartTag(childOpen);
                if (child == nullptr) {
                    if (auto* done = close(stack)) return done;
                    continue;
                }
                if (childOpen)
                    stack.push_back({child, {}});
                else
                    children.push_back(child);
                continue;
            }
            in->p = beforeWhitespace;
            if (!readText(children)) {
                if (auto* done = close(stack)) return done;
            }
        }
    }

    // A block of character data up to the next tag, as a text element when it
    // is kept; false where the framework returns from the element's content.
    bool readText(std::vector<juce::XmlElement*>& children) {
        const char* start = in->p;
        std::string content;
        bool used = !ignoreEmptyText;
        for (;;) {
            const auto c = in->at(in->p);
            if (c == '<') {
                if (startsWith(in->p, "<!--")) {
                    in->p += 4;
                    if (!in->skipPast(in->commentEnd)) {
                        setError(false);
                        outOfData = true;
                        return false;
                    }
                    continue;
                }
                break;
            }
            if (c == 0) {
                setError(false);
                outOfData = true;
                return false;
            }
            if (c == '&') {
                std::string known;  // a known entity's character
                const auto name = readEntity(known);
                const std::string_view stands = name.data() != nullptr ? name : std::string_view(known);
                if (stands.size() > 1 && stands[0] == '<') {
                    readElementsOf(stands, children);
                    // Stopped inside: the rest of the text is never looked at.
                    if (stopped != XmlRead::Failure::none) return true;
                } else if (limits.texts) {
                    // The framework writes as many of its bytes as its
                    // characters take when written again: a character beyond
                    // Unicode reads back as a shorter one, and loses bytes.
                    const auto text = stringOf(stands.data(), stands.data() + stands.size());
                    content.append(stands.data(), std::min(stands.size(), text.getNumBytesAsUTF8()));
                    used = used || text.containsNonWhitespaceChars();
                } else if (!used) {
                    // Counted only: whether it holds more than whitespace is
                    // all that matters, and an unknown one's name is a run of
                    // the text itself, read as the text is.
                    if (name.data() != nullptr) {
                        const Input run(name.data(), name.data() + name.size());
                        for (const char* q = run.begin; q < run.end && !used; q = run.after(q))
                            used = !isSpace(run.at(q));
                    } else {
                        used = stringOf(known).containsNonWhitespaceChars();
                    }
                }
                continue;
            }
            for (;; in->p = in->after(in->p)) {
                auto next = in->at(in->p);
                if (next == '\r') {
                    next = '\n';
                    if (in->at(in->after(in->p)) == '\n') continue;
                }
                if (next == '<' || next == '&') break;
                if (next == 0) {
                    setError(false);
                    outOfData = true;
                    return false;
                }
                if (limits.texts) {
                    if (next < 0x80)
                        content += static_cast<char>(next);
                    else
                        content.append(in->p, in->after(in->p));
                }
                used = used || !isSpace(next);
            }
        }
        // A processing instruction where the text begins: the framework skips
        // it to find text, steps back to read that text from before it, meets
        // it again and so never moves on.
        if (in->p == start) {
            stopped = XmlRead::Failure::instructionBeforeText;
            return true;
        }
        if (used && countNode() && limits.texts)
            children.push_back(juce::XmlElement::createTextElement(stringOf(content)));
        return true;
    }

    // The framework reads an entity that stands for text beginning with "<"
    // as elements of their own, in its place.
    void readElementsOf(std::string_view text, std::vector<juce::XmlElement*>& children) {
        Input elements(text.data(), text.data() + text.size());
        auto* const outer = in;
        const bool outerOutOfData = outOfData;
        in = &elements;
        outOfData = false;
        while (auto* element = readElementTree()) {
            children.push_back(element);
            if (stopped != XmlRead::Failure::none) break;
        }
        in = outer;
        outOfData = outerOutOfData;
    }

    Input document;
    Input* in;
    const bool ignoreEmptyText;
    const XmlLimits limits;
    std::size_t nodes = 0;  // elements, attributes and texts read so far
    bool outOfData = false, errorOccurred = false;
    // Where reading stopped short of what the framework does (none: it did not).
    XmlRead::Failure stopped = XmlRead::Failure::none;
    // Every name met so far, once, as the framework pools it.
    std::unordered_map<std::string, juce::Identifier> names;
    std::array<juce_wchar, 128> asciiUpperCase = makeUnasked();
    std::string value;  // an attribute's, reused
};

}  // namespace

XmlRead readXml(const char* text, std::size_t size, bool ignoreEmptyText, XmlLimits limits) {
    return Reader(text, size, ignoreEmptyText, limits).read();
}

void forEachAttribute(const juce::XmlElement& element,
                      const std::function<void(const juce::Identifier&, const juce::String&)>& visit) {
    for (const auto* node = (element.*memberOf(AttributeList{})).get(); node != nullptr;
         node = node->nextListItem.get())
        visit(node->name, node->value);
}

}  // namespace tarnwick::appkit
