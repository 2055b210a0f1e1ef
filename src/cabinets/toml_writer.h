#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cabinets/toml_document.h"

// Turns a table tree into text, all or nothing: a writer that fails sets
// `failed` and its caller throws the partial text away. SizeCounter walks the
// same tree with the same checks and only counts the bytes, so the reader can
// prove a parsed document could be written back without building the text.
namespace velomamp::toml {

namespace limits {
constexpr int maxDepth = 16;
constexpr uint64_t maxEntries = 65536;
constexpr size_t maxKeyBytes = 256;
constexpr size_t maxStringBytes = 65536;
constexpr size_t maxArrayElements = 65536;
constexpr uint64_t maxTextBytes = 1048576;
}  // namespace limits

struct Writer {
    std::string text;
    uint64_t count = 0;
    bool failed = false;

    // Section form. Start with an empty writer, the root, an empty path and depth 0.
    void writeTable(const Table& table, const std::string& path, int depth);
    void writeHeader(const std::string& path, bool isArray);
    // A value after " = ".
    void writeItem(const Value& value, int depth, bool multiline);
    void writeInlineTable(const Table& table, int depth);
};

struct SizeCounter {
    uint64_t length = 0;
    uint64_t count = 0;
    bool failed = false;

    void countTable(const Table& table, uint64_t pathLength, int depth);
    void countItem(const Value& value, int depth, bool multiline);
    void countInlineTable(const Table& table, int depth);
};

// A scalar; arrays and tables fail here.
void writeValue(Writer& writer, const Value& value, bool multiline);
void countValue(SizeCounter& counter, const Value& value, bool multiline);

// Appends a key bare when it is made of A-Z a-z 0-9 _ - only, quoted otherwise.
void writeKey(std::string& text, std::string_view key);

// Appends one byte of a quoted string or key.
void escapeChar(std::string& text, unsigned char byte);

// The whole document as text, or an empty text when the writer fails.
std::string writeDocument(const Table& root);

}  // namespace velomamp::toml
