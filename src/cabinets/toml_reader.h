#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cabinets/toml_document.h"

// The strict reader of our TOML subset: the first problem ends the parse and
// the caller gets its code, line and column instead of a document. Anything the
// reader accepts fits the writer's limits, so it can be written back.
namespace velomamp::toml {

enum ErrorCode : int32_t {
    errTooLong = 1,
    errByteOrderMark = 2,
    errInvalidUtf8 = 3,
    errControlChar = 4,
    errLoneCarriageReturn = 5,
    errEmptyKey = 6,
    errKeyTooLong = 7,
    errKeyTooDeep = 8,
    errMissingEquals = 9,
    errMissingValue = 10,
    errUnsupportedValue = 11,
    errUnclosedString = 12,
    errStringTooLong = 13,
    errBadEscape = 14,
    errBadUnicodeEscape = 15,
    errBadNumber = 16,
    errIntegerRange = 17,
    errTooManyPlaces = 18,
    errMantissaRange = 19,
    errArrayUnexpected = 20,
    errArrayUnclosed = 21,
    errArrayMixed = 22,
    errArrayTooLong = 23,
    errHeaderUnclosed = 24,
    errTrailingText = 25,
    errDuplicateKey = 26,
    errTableRedefined = 27,
    errKeyConflict = 28,
    errTooManyNodes = 29,
    errInlineLineEnd = 30,
    errInlineExpected = 31,
};

struct ParseError {
    int32_t code = 0;
    uint32_t line = 0;
    uint32_t column = 0;
};

// Either a document (error.code 0) or the first error.
struct ParseResult {
    std::optional<Table> document;
    ParseError error;

    bool ok() const { return document.has_value(); }
};

struct KeyPart {
    std::string text;
    size_t offset = 0;
    Position position;
};

ParseResult parse(const char* text, size_t length);
inline ParseResult parse(std::string_view text) {
    return parse(text.data(), text.size());
}

// The parser's working state; `parse` is the way in. Any thread may run its own
// parser; nothing is shared.
class Parser {
public:
    Parser(const char* text, size_t length);

    ParseResult run();

    std::vector<KeyPart> parseKey(size_t partsSoFar, bool inlineMode);
    Value parseValue(size_t depth);
    Value parseScalar();
    std::string parseString(bool keyMode);
    Value parseInlineTable(size_t depth, Position position);
    Table* openHeaderTable(Table& root, const std::vector<KeyPart>& parts, bool isArray, size_t offset,
                           Position position);
    void assignKeyValue(Table& table, const std::vector<KeyPart>& parts, Value value);
    Table* descend(Table& table, const KeyPart& part, bool dottedMode);
    Value* insertNew(Table& table, const KeyPart& part, Value value);

private:
    const char* text;
    size_t length;
    size_t fullLength;
    size_t cursor = 0;
    uint64_t nodes = 0;
    bool failed = false;
    int32_t errorCode = 0;
    size_t errorOffset = 0;

    // Line and column of an offset, advanced from the last offset asked for.
    size_t trackerOffset = 0;
    uint32_t trackerLine = 1;
    uint32_t trackerColumn = 1;

    Position positionOf(size_t offset);
    void fail(int32_t code, size_t offset);
    bool atEnd() const { return cursor >= length; }
    unsigned char peek(size_t ahead = 0) const {
        return cursor + ahead < length ? static_cast<unsigned char>(text[cursor + ahead]) : 0;
    }
    bool hasAhead(size_t ahead) const { return cursor + ahead < length; }
    bool atLineEnd() const;
    void skipBlanks();
    void skipArrayFiller();
    bool finishLine();
    bool countNode(size_t offset);
    void parseFraction(std::string_view token, size_t& i, uint64_t& mantissa, int& places, size_t tokenOffset,
                       bool& overflow);
    Value parseNumber(std::string_view token, size_t tokenOffset);
    bool parseEscape(std::string& out, bool multiline, size_t& contentLength);
    size_t prescan(int32_t& code) const;
};

}  // namespace velomamp::toml
