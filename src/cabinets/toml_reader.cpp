/*
 * Parses a TOML subset in one forward pass over a byte cursor, building nested tables directly and
 * stopping at the first failure. A prescan finds the first unacceptable byte and the parser sees
 * only the text before it; the earlier of the two errors is then reported. Each line is either a
 * header, which selects the current table, or a key with a value, which is stored below that
 * table. Helpers signal failure through the shared failed flag and return empty results, so
 * callers must test the flag before using what they got. Depth and node limits bound nesting and
 * growth.
 */
#include "cabinets/toml_reader.h"

#include <limits>
#include <utility>

#include "cabinets/toml_writer.h"

namespace velomamp::toml {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Ends a number or boolean token. Other bytes stay in the token, so 12x is read whole and then
// refused as a bad number.
bool endsToken(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ',' || c == ']' || c == '}';
}

// This is 2^63 - 1. Accumulation goes one further because the lowest int64 has a magnitude of
// 2^63.
constexpr uint64_t int64Limit = 9223372036854775807ull;
// Digits beyond this make every number too large for any of our ranges; we
// stop accumulating there and only remember the overflow.
constexpr uint64_t accumulateLimit = int64Limit + 1;

// Adds one digit to a magnitude that saturates above the int64 range.
void accumulate(uint64_t& magnitude, bool& overflow, char digit) {
    if (overflow) return;
    const uint64_t d = static_cast<uint64_t>(digit - '0');
    // Tests before multiplying, so the sum cannot wrap. After 922337203685477580 a digit 8 still
    // fits, reaching 2^63 exactly, while a 9 sets the overflow flag.
    if (magnitude > (accumulateLimit - d) / 10) {
        overflow = true;
        return;
    }
    magnitude = magnitude * 10 + d;
}

}  // namespace

ParseResult parse(const char* text, size_t length) {
    // With a zero length the given pointer is not used, so it may be null.
    Parser parser(length == 0 ? "" : text, length);
    return parser.run();
}

Parser::Parser(const char* t, size_t n) : text(t), length(n), fullLength(n) {}

// Resumes from the last offset asked for, which keeps mostly ascending queries cheap; an earlier
// offset restarts from the top. It scans against fullLength, not the shortened length, so that
// prescan errors can be located too.
Position Parser::positionOf(size_t offset) {
    if (offset < trackerOffset) {
        trackerOffset = 0;
        trackerLine = 1;
        trackerColumn = 1;
    }
    for (; trackerOffset < offset && trackerOffset < fullLength; ++trackerOffset) {
        const auto c = static_cast<unsigned char>(text[trackerOffset]);
        if (c == '\n') {
            ++trackerLine;
            // UTF-8 continuation bytes do not advance the column: in é=1 the equals sign is at
            // byte offset 2 but in column 2, not 3.
            trackerColumn = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++trackerColumn;
        }
    }
    return {trackerLine, trackerColumn};
}

void Parser::fail(int32_t code, size_t offset) {
    // The first failure wins, so callers may unwind through further checks without replacing the
    // original code and offset.
    if (failed) return;
    failed = true;
    errorCode = code;
    errorOffset = offset;
}

// Returns the offset of the first unacceptable byte with its code, or the full length with code 0.
// A byte order mark yields offset 0, so nothing is parsed then.
size_t Parser::prescan(int32_t& code) const {
    const std::string_view all(text, fullLength);
    code = 0;
    if (fullLength >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        code = errByteOrderMark;
        return 0;
    }
    for (size_t i = 0; i < fullLength;) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            if (i + 1 >= fullLength || text[i + 1] != '\n') {
                code = errLoneCarriageReturn;
                return i;
            }
            // Only the carriage return is skipped; the next round accepts its line feed. A CR LF
            // pair is therefore never split by the shortened length.
            ++i;
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            code = errControlChar;
            return i;
        }
        const size_t n = utf8SequenceLength(all, i);
        if (n == 0) {
            code = errInvalidUtf8;
            return i;
        }
        i += n;
    }
    return fullLength;
}

ParseResult Parser::run() {
    ParseResult result;
    // Checked before the prescan, so an oversized text costs no more than finding the position of
    // the limit.
    if (fullLength > limits::maxTextBytes) {
        const Position p = positionOf(limits::maxTextBytes);
        result.error = {errTooLong, p.line, p.column};
        return result;
    }

    int32_t prescanCode = 0;
    const size_t prescanOffset = prescan(prescanCode);
    // Everything before the first offending byte is parsed, so an error that
    // comes earlier in the text still wins over the prescan's.
    length = prescanOffset;

    Table root;
    root.position = {1, 1};
    // Points into the tree. It stays valid while keys are added because those inserts grow this
    // table's own entries or deeper ones, not the vector that holds it; a header replaces it.
    Table* current = &root;
    // Key parts in the current header. They count towards the depth of the keys below it: a.b
    // under [x] reaches depth 3.
    size_t currentParts = 0;

    while (!failed) {
        skipBlanks();
        if (atEnd()) break;
        const unsigned char c = peek();
        if (c == '#' || c == '\n' || c == '\r') {
            finishLine();
            continue;
        }
        if (c == '[') {
            const size_t open = cursor;
            const Position pos = positionOf(open);
            ++cursor;
            bool isArray = false;
            // The second bracket must follow at once; in "[ [a]]" the key parser meets a bracket
            // and reports an empty key.
            if (!atEnd() && peek() == '[') {
                isArray = true;
                ++cursor;
            }
            const std::vector<KeyPart> parts = parseKey(0, false);
            if (failed) break;
            if (isArray) {
                if (hasAhead(1) && peek() == ']' && peek(1) == ']')
                    cursor += 2;
                else
                    fail(errHeaderUnclosed, cursor);
            } else {
                if (!atEnd() && peek() == ']')
                    ++cursor;
                else
                    fail(errHeaderUnclosed, cursor);
            }
            // The rest of the line is checked before the tree is touched, so trailing text is
            // reported ahead of a table conflict on the same line.
            if (failed || !finishLine()) break;
            Table* t = openHeaderTable(root, parts, isArray, open, pos);
            if (failed) break;
            current = t;
            currentParts = parts.size();
            continue;
        }
        const std::vector<KeyPart> parts = parseKey(currentParts, false);
        if (failed) break;
        if (atEnd() || peek() != '=') {
            fail(errMissingEquals, cursor);
            break;
        }
        ++cursor;
        skipBlanks();
        Value value = parseValue(currentParts + parts.size());
        // The value is stored only once its line has ended properly.
        if (failed || !finishLine()) break;
        assignKeyValue(*current, parts, std::move(value));
    }

    // A document the counter refuses gets the same code as an overlong text, placed at the end of
    // the parsed part.
    if (!failed) {
        SizeCounter counter;
        counter.countTable(root, 0, 0);
        if (counter.failed) fail(errTooLong, length);
    }

    size_t offset = 0;
    int32_t code = 0;
    // A parse error counts only if it lies before the prescan's offset. When a string is cut off
    // by a bad byte at offset 6, the parser also fails at 6, merely because its text ended there,
    // so the prescan's code is reported.
    if (failed && (errorOffset < prescanOffset || prescanCode == 0)) {
        code = errorCode;
        offset = errorOffset;
    } else if (prescanCode != 0) {
        code = prescanCode;
        offset = prescanOffset;
    }
    // On error the result keeps its default document; the partly built tree is dropped.
    if (code != 0) {
        const Position p = positionOf(offset);
        result.error = {code, p.line, p.column};
        return result;
    }
    result.document = std::move(root);
    return result;
}

bool Parser::atLineEnd() const {
    return !atEnd() && (peek() == '\n' || peek() == '\r');
}

void Parser::skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t')) ++cursor;
}

// Between array elements: blanks, comments and line ends.
void Parser::skipArrayFiller() {
    while (!atEnd()) {
        const unsigned char c = peek();
        if (c == ' ' || c == '\t' || c == '\n') {
            ++cursor;
        } else if (c == '\r' && peek(1) == '\n' && hasAhead(1)) {
            cursor += 2;
        } else if (c == '#') {
            while (!atEnd() && !atLineEnd()) ++cursor;
        } else {
            return;
        }
    }
}

// Blanks, an optional comment and the end of the line (or of the text).
bool Parser::finishLine() {
    skipBlanks();
    if (!atEnd() && peek() == '#')
        while (!atEnd() && !atLineEnd()) ++cursor;
    // A last line without a line break is complete too.
    if (atEnd()) return true;
    if (peek() == '\n') {
        ++cursor;
        return true;
    }
    if (peek() == '\r' && hasAhead(1) && peek(1) == '\n') {
        cursor += 2;
        return true;
    }
    fail(errTrailingText, cursor);
    return false;
}

// Charges one unit of the document-wide budget. Table entries and elements of table arrays are
// charged; plain array elements are not, being bounded per array instead.
bool Parser::countNode(size_t offset) {
    if (nodes >= limits::maxEntries) {
        fail(errTooManyNodes, offset);
        return false;
    }
    ++nodes;
    return true;
}

// Reads a dotted key and leaves the cursor on the first non-blank after it. Blanks around dots are
// allowed, and quoted dots do not split: a . "b.c" gives the two parts a and b.c. A successful
// result has at least one part, which callers rely on when they take the last.
std::vector<KeyPart> Parser::parseKey(size_t partsSoFar, bool inlineMode) {
    std::vector<KeyPart> parts;
    for (;;) {
        skipBlanks();
        // Checked before a part is read, so the parts already leading here plus this key's cannot
        // exceed maxDepth. Since inline tables recurse only below a key, this also bounds the
        // recursion.
        if (partsSoFar + parts.size() >= static_cast<size_t>(limits::maxDepth)) {
            fail(errKeyTooDeep, cursor);
            return {};
        }
        // Inside braces a line end gets its own code rather than being reported as an empty key.
        if (inlineMode && (atEnd() || atLineEnd() || peek() == '#')) {
            fail(errInlineLineEnd, cursor);
            return {};
        }
        KeyPart part;
        part.offset = cursor;
        part.position = positionOf(cursor);
        // A quoted part may be empty; a bare one may not.
        if (!atEnd() && peek() == '"') {
            part.text = parseString(true);
            if (failed) return {};
        } else {
            const size_t start = cursor;
            while (!atEnd() && isBareKeyByte(peek())) {
                // Tested before the next byte is taken, so a bare key of exactly maxKeyBytes
                // passes.
                if (cursor - start == limits::maxKeyBytes) {
                    fail(errKeyTooLong, cursor);
                    return {};
                }
                ++cursor;
            }
            if (cursor == start) {
                fail(errEmptyKey, cursor);
                return {};
            }
            part.text.assign(text + start, cursor - start);
        }
        parts.push_back(std::move(part));
        skipBlanks();
        if (!atEnd() && peek() == '.') {
            ++cursor;
            continue;
        }
        return parts;
    }
}

// The depth is the number of key parts leading to this value. Arrays add nothing to it, but pass
// it on so that keys in their inline tables keep counting.
Value Parser::parseValue(size_t depth) {
    if (!atEnd() && peek() == '{') return parseInlineTable(depth, positionOf(cursor));
    if (atEnd() || peek() != '[') return parseScalar();

    Value array;
    array.kind = Kind::array;
    array.position = positionOf(cursor);
    ++cursor;
    bool haveKind = false;
    bool ofTables = false;
    Kind elementKind = Kind::string;
    for (;;) {
        skipArrayFiller();
        if (atEnd()) {
            fail(errArrayUnclosed, cursor);
            return {};
        }
        // Reached for an empty array and after a trailing comma, both of which are accepted.
        if (peek() == ']') {
            ++cursor;
            break;
        }
        const size_t held = ofTables ? array.tables.size() : array.values.size();
        if (held == limits::maxArrayElements) {
            fail(errArrayTooLong, cursor);
            return {};
        }
        const size_t elementOffset = cursor;
        if (peek() == '{') {
            Value element = parseInlineTable(depth, positionOf(cursor));
            if (failed) return {};
            // The mix check follows the element's own parsing, so an error inside the element is
            // reported first.
            if (haveKind && !ofTables) {
                fail(errArrayMixed, elementOffset);
                return {};
            }
            if (!countNode(elementOffset)) return {};
            haveKind = ofTables = true;
            // Only the table is kept; it already carries the position of its opening brace.
            array.tables.push_back(std::move(element.table));
        } else {
            // Elements go to the scalar parser, which refuses a bracket, so arrays do not nest
            // directly.
            Value element = parseScalar();
            if (failed) return {};
            // Kinds must match exactly: [1, 2.5] fails at 2.5 because an integer and a decimal are
            // different kinds.
            if (haveKind && (ofTables || element.kind != elementKind)) {
                fail(errArrayMixed, elementOffset);
                return {};
            }
            haveKind = true;
            elementKind = element.kind;
            array.values.push_back(std::move(element));
        }
        skipArrayFiller();
        if (atEnd()) {
            fail(errArrayUnclosed, cursor);
            return {};
        }
        if (peek() == ',') {
            ++cursor;
            continue;
        }
        if (peek() == ']') {
            ++cursor;
            break;
        }
        fail(errArrayUnexpected, cursor);
        return {};
    }
    // An empty array stays a plain array, so a later [[name]] header cannot extend it.
    if (ofTables) array.kind = Kind::tableArray;
    return array;
}

Value Parser::parseScalar() {
    if (atEnd()) {
        fail(errMissingValue, cursor);
        return {};
    }
    const unsigned char c = peek();
    // These bytes end a value or a line, so the value is absent rather than of an unsupported
    // form.
    if (c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}') {
        fail(errMissingValue, cursor);
        return {};
    }
    const size_t start = cursor;
    const Position pos = positionOf(start);
    Value value;
    if (c == '"') {
        // The false argument allows the triple-quoted form, which keys do not have.
        value = Value::ofString(parseString(false));
    } else if (isDigit(static_cast<char>(c)) || c == '+' || c == '-' || c == 'f' || c == 't') {
        while (!atEnd() && !endsToken(peek())) ++cursor;
        const std::string_view token(text + start, cursor - start);
        if (token == "true" || token == "false")
            value = Value::ofBoolean(token == "true");
        else
            value = parseNumber(token, start);
    } else {
        fail(errUnsupportedValue, cursor);
        return {};
    }
    if (failed) return {};
    value.position = pos;
    return value;
}

// Continues the integer part's magnitude instead of starting a new one: for 1.25 it enters with 1
// and leaves 125 with 2 places. Expects i just past the point, and sets places only on success.
void Parser::parseFraction(std::string_view token, size_t& i, uint64_t& mantissa, int& places,
                           size_t tokenOffset, bool& overflow) {
    int count = 0;
    if (i >= token.size() || !isDigit(token[i])) {
        fail(errBadNumber, tokenOffset + i);
        return;
    }
    while (i < token.size()) {
        if (isDigit(token[i])) {
            // Trailing zeros count as places, which keeps 1.50 distinct from 1.5 as 150 with 2
            // places.
            if (count == 9) {
                fail(errTooManyPlaces, tokenOffset + i);
                return;
            }
            accumulate(mantissa, overflow, token[i]);
            ++count;
            ++i;
        } else if (token[i] == '_') {
            // An underscore needs a digit after it; the checks before and after guarantee one in
            // front.
            if (i + 1 >= token.size() || !isDigit(token[i + 1])) {
                fail(errBadNumber, tokenOffset + i);
                return;
            }
            ++i;
        } else {
            break;
        }
    }
    places = count;
}

Value Parser::parseNumber(std::string_view token, size_t tokenOffset) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    const size_t intStart = i;
    if (i >= token.size() || !isDigit(token[i])) {
        fail(errBadNumber, tokenOffset + i);
        return {};
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    int intDigits = 0;
    while (i < token.size()) {
        if (isDigit(token[i])) {
            accumulate(magnitude, overflow, token[i]);
            ++intDigits;
            ++i;
        } else if (token[i] == '_') {
            if (i + 1 >= token.size() || !isDigit(token[i + 1])) {
                fail(errBadNumber, tokenOffset + i);
                return {};
            }
            ++i;
        } else {
            break;
        }
    }
    // Only integer digits are counted, so 0 and 0.5 pass while 007 and 0_1 are refused.
    if (token[intStart] == '0' && intDigits > 1) {
        fail(errBadNumber, tokenOffset + intStart);
        return {};
    }
    int places = 0;
    if (i < token.size() && token[i] == '.') {
        ++i;
        parseFraction(token, i, magnitude, places, tokenOffset, overflow);
        if (failed) return {};
    }
    if (i < token.size()) {
        fail(errBadNumber, tokenOffset + i);
        return {};
    }
    // A successful fraction has at least one digit, so zero places means there was no point.
    if (places == 0) {
        const uint64_t limit = negative ? int64Limit + 1 : int64Limit;
        if (overflow || magnitude > limit) {
            fail(errIntegerRange, tokenOffset);
            return {};
        }
        // Negating while unsigned is what makes the lowest value work: 0 - 2^63 wraps to 2^63 and
        // converts to the int64 minimum, whereas negating a signed value would overflow.
        const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return Value::ofInteger(v);
    }
    if (overflow || magnitude > static_cast<uint64_t>(Decimal::maxMantissa)) {
        fail(errMantissaRange, tokenOffset);
        return {};
    }
    Decimal d;
    d.mantissa = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    d.places = static_cast<uint8_t>(places);
    // Keeps the sign of -0.0, which the mantissa loses. The integer -0 has no such flag and
    // becomes plain 0.
    d.negativeZero = (negative && magnitude == 0) ? 1 : 0;
    return Value::ofDecimal(d);
}

// Starts on the backslash and, on success, leaves the cursor after the whole escape. Bad escapes
// are reported at the backslash, not at the byte that broke them.
bool Parser::parseEscape(std::string& out, bool multiline, size_t& contentLength) {
    const size_t at = cursor;
    ++cursor;
    if (atEnd()) {
        fail(errUnclosedString, cursor);
        return false;
    }
    const unsigned char c = peek();
    if (multiline && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        size_t k = cursor;
        while (k < length && (text[k] == ' ' || text[k] == '\t')) ++k;
        // Blanks after the backslash are tolerated only if a line end follows them; otherwise this
        // is a bad escape.
        if (k >= length || (text[k] != '\n' && text[k] != '\r')) {
            fail(errBadEscape, at);
            return false;
        }
        // A backslash at a line end joins the lines: the line end and all
        // white space after it go.
        cursor = k;
        while (!atEnd()) {
            const unsigned char w = peek();
            if (w == ' ' || w == '\t' || w == '\n')
                ++cursor;
            else if (w == '\r' && hasAhead(1) && peek(1) == '\n')
                cursor += 2;
            else
                break;
        }
        return true;
    }
    switch (c) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
        case 'U': {
            // Eight hex digits fill the 32-bit code point exactly, so the shifts below lose
            // nothing.
            const int digits = c == 'u' ? 4 : 8;
            ++cursor;
            uint32_t cp = 0;
            for (int k = 0; k < digits; ++k) {
                const int h = atEnd() ? -1 : hexDigit(peek());
                if (h < 0) {
                    fail(errBadUnicodeEscape, at);
                    return false;
                }
                cp = (cp << 4) | static_cast<uint32_t>(h);
                ++cursor;
            }
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                fail(errBadUnicodeEscape, at);
                return false;
            }
            const size_t before = out.size();
            appendUtf8(out, cp);
            contentLength += out.size() - before;
            // The digits are already consumed, so this skips the shared step below that moves past
            // a one-letter escape.
            return true;
        }
        default:
            fail(errBadEscape, at);
            return false;
    }
    ++cursor;
    ++contentLength;
    return true;
}

// Starts on the opening quote and returns the decoded text with the cursor past the closing one.
// An empty result may be a valid empty string or a failure; only the failed flag tells them apart.
std::string Parser::parseString(bool keyMode) {
    const size_t open = cursor;
    const std::string_view view(text, length);
    const bool multiline = !keyMode && hasAhead(2) && peek(1) == '"' && peek(2) == '"';
    std::string out;
    size_t contentLength = 0;
    // Measures decoded bytes after each append, so escapes count by what they produce, and reports
    // the excess at the opening quote.
    const auto tooLong = [&] {
        if (keyMode && out.size() > limits::maxKeyBytes) {
            fail(errKeyTooLong, open);
            return true;
        }
        if (!keyMode && out.size() > limits::maxStringBytes) {
            fail(errStringTooLong, open);
            return true;
        }
        return false;
    };
    const auto copySequence = [&] {
        const size_t n = utf8SequenceLength(view, cursor);
        if (n == 0) {
            fail(errInvalidUtf8, cursor);
            return false;
        }
        out.append(text + cursor, n);
        cursor += n;
        return true;
    };

    if (!multiline) {
        ++cursor;
        for (;;) {
            if (atEnd() || atLineEnd()) {
                fail(errUnclosedString, cursor);
                return {};
            }
            const unsigned char c = peek();
            if (c == '"') {
                ++cursor;
                return out;
            }
            if (c == '\\') {
                if (!parseEscape(out, false, contentLength)) return {};
            } else if (!copySequence()) {
                return {};
            }
            if (tooLong()) return {};
        }
    }

    cursor += 3;
    // A line end directly after the opening quotes is not part of the text; only the first one is
    // dropped.
    if (!atEnd() && peek() == '\n')
        ++cursor;
    else if (hasAhead(1) && peek() == '\r' && peek(1) == '\n')
        cursor += 2;
    for (;;) {
        if (atEnd()) {
            fail(errUnclosedString, cursor);
            return {};
        }
        const unsigned char c = peek();
        if (c == '"') {
            // Measures the whole run before deciding. With four quotes, one is text and three
            // close. With six, two are text, three close and the last is left over for the caller
            // to reject.
            size_t run = 0;
            while (hasAhead(run) && peek(run) == '"') ++run;
            if (run >= 3) {
                // Up to two quotes before the closing three belong to the text.
                const size_t content = (run > 5 ? 5 : run) - 3;
                out.append(content, '"');
                cursor += content + 3;
                // This path returns before the check at the end of the loop, so the added quotes
                // need their own.
                if (tooLong()) return {};
                return out;
            }
            out.append(run, '"');
            cursor += run;
        } else if (c == '\n') {
            out += '\n';
            ++cursor;
        } else if (c == '\r') {
            // CR LF is stored as a single line feed, so the value does not depend on the file's
            // line ends.
            out += '\n';
            cursor += 2;  // the prescan lets a carriage return through only before a line feed
        } else if (c == '\\') {
            if (!parseEscape(out, true, contentLength)) return {};
        } else if (!copySequence()) {
            return {};
        }
        if (tooLong()) return {};
    }
}

Value Parser::parseInlineTable(size_t depth, Position position) {
    Value value;
    value.kind = Kind::table;
    value.position = position;
    Table& table = value.table;
    table.isInline = true;
    table.origin = Origin::inlineTable;
    table.position = position;
    ++cursor;
    skipBlanks();
    // Only an empty table may close here. After a comma a key is required, so {a = 1,} fails with
    // an empty key.
    if (!atEnd() && peek() == '}') {
        ++cursor;
        return value;
    }
    // Applies between the parts of the table itself; a nested array or a triple-quoted string may
    // still span lines.
    const auto lineEndHere = [&] { return atEnd() || atLineEnd() || peek() == '#'; };
    for (;;) {
        const std::vector<KeyPart> parts = parseKey(depth, true);
        if (failed) return {};
        if (lineEndHere()) {
            fail(errInlineLineEnd, cursor);
            return {};
        }
        if (peek() != '=') {
            fail(errMissingEquals, cursor);
            return {};
        }
        ++cursor;
        skipBlanks();
        if (lineEndHere()) {
            fail(errInlineLineEnd, cursor);
            return {};
        }
        // The item's own key parts are added, so nested braces cannot get round the depth limit.
        Value item = parseValue(depth + parts.size());
        if (failed) return {};
        assignKeyValue(table, parts, std::move(item));
        if (failed) return {};
        skipBlanks();
        if (lineEndHere()) {
            fail(errInlineLineEnd, cursor);
            return {};
        }
        if (peek() == ',') {
            ++cursor;
            continue;
        }
        if (peek() == '}') {
            ++cursor;
            return value;
        }
        fail(errInlineExpected, cursor);
        return {};
    }
}

// Adds a key that must be new and charges it to the node budget first. The returned pointer holds
// only until the same table gains another entry.
Value* Parser::insertNew(Table& table, const KeyPart& part, Value value) {
    if (table.findEntry(part.text) != 0) {
        fail(errDuplicateKey, part.offset);
        return nullptr;
    }
    if (!countNode(part.offset)) return nullptr;
    const Table::Inserted r = table.insert(part.text, std::move(value), part.position);
    return &table.entry(r.entry).value;
}

// Takes one step along a path, creating the table if absent. Header paths may pass through
// existing open tables, while dotted keys may only extend tables that no header has opened.
Table* Parser::descend(Table& table, const KeyPart& part, bool dottedMode) {
    Value* v = table.find(part.text);
    if (v == nullptr) {
        Table created;
        created.origin = dottedMode ? Origin::dotted : Origin::implicit;
        created.position = part.position;
        Value nv = Value::ofTable(std::move(created));
        nv.position = part.position;
        Value* inserted = insertNew(table, part, std::move(nv));
        return inserted == nullptr ? nullptr : &inserted->table;
    }
    if (dottedMode) {
        if (v->kind == Kind::table && !v->table.isInline) {
            if (v->table.origin == Origin::implicit || v->table.origin == Origin::dotted) {
                // Marking an implicit table as dotted closes it to headers. After [a.b.c], then
                // [a] with b.d = 1, a later [a.b] is refused as a redefinition.
                v->table.origin = Origin::dotted;
                return &v->table;
            }
            fail(errTableRedefined, part.offset);
            return nullptr;
        }
        fail(errKeyConflict, part.offset);
        return nullptr;
    }
    if (v->kind == Kind::table && !v->table.isInline) return &v->table;
    // A header path through an array of tables means its newest element: after [[a]], [a.b] adds b
    // to the last a. Arrays written inline are closed to this.
    if (v->kind == Kind::tableArray && !v->tables.empty() && !v->tables.back().isInline)
        return &v->tables.back();
    fail(errKeyConflict, part.offset);
    return nullptr;
}

Table* Parser::openHeaderTable(Table& root, const std::vector<KeyPart>& parts, bool isArray, size_t offset,
                               Position position) {
    Table* t = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        t = descend(*t, parts[i], false);
        if (t == nullptr) return nullptr;
    }
    const KeyPart& last = parts.back();
    Value* v = t->find(last.text);
    if (!isArray) {
        if (v == nullptr) {
            Table created;
            created.origin = Origin::header;
            created.position = position;
            Value nv = Value::ofTable(std::move(created));
            nv.position = position;
            Value* inserted = insertNew(*t, last, std::move(nv));
            return inserted == nullptr ? nullptr : &inserted->table;
        }
        if (v->kind == Kind::table && !v->table.isInline) {
            // A table that exists only as a step in a longer header may be opened once: [a.b] then
            // [a] is fine, a second [a] is not. The position moves to the header that defines it.
            if (v->table.origin == Origin::implicit) {
                v->table.origin = Origin::header;
                v->table.position = position;
                return &v->table;
            }
            fail(errTableRedefined, last.offset);
            return nullptr;
        }
        fail(errKeyConflict, last.offset);
        return nullptr;
    }
    if (v == nullptr) {
        Value nv;
        nv.kind = Kind::tableArray;
        nv.position = position;
        v = insertNew(*t, last, std::move(nv));
        if (v == nullptr) return nullptr;
    } else if (v->kind != Kind::tableArray || (!v->tables.empty() && v->tables.back().isInline)) {
        fail(errKeyConflict, last.offset);
        return nullptr;
    }
    if (v->tables.size() >= limits::maxArrayElements) {
        fail(errArrayTooLong, offset);
        return nullptr;
    }
    // The element is charged apart from the array's entry, so the first [[a]] uses two nodes and
    // later ones use one.
    if (!countNode(offset)) return nullptr;
    Table element;
    element.origin = Origin::header;
    element.position = position;
    v->tables.push_back(std::move(element));
    // Valid until the next element is appended, which may move the tables; run takes a fresh
    // pointer from each header.
    return &v->tables.back();
}

void Parser::assignKeyValue(Table& table, const std::vector<KeyPart>& parts, Value value) {
    Table* t = &table;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        t = descend(*t, parts[i], true);
        if (t == nullptr) return;
    }
    const KeyPart& last = parts.back();
    // Looked up before insertNew so that the two clashes get different codes. a = 1 followed by a
    // = 2 is a duplicate key; a.b = 1 followed by a = 2 is a conflict, because a is already an
    // open table.
    if (const Value* existing = t->find(last.text)) {
        const bool plain = (existing->kind != Kind::table && existing->kind != Kind::tableArray) ||
                           (existing->kind == Kind::table && existing->table.isInline) ||
                           (existing->kind == Kind::tableArray &&
                            (existing->tables.empty() || existing->tables.back().isInline));
        fail(plain ? errDuplicateKey : errKeyConflict, last.offset);
        return;
    }
    insertNew(*t, last, std::move(value));
}

}  // namespace velomamp::toml
