#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The document model of the TOML subset our cabinet definitions are written in.
// Plain values, no shared or static state: any thread may build, read or copy
// documents.
namespace velomamp::toml {

// Where something stood in its text. Columns count characters, not bytes.
// Values and tables built in code carry 0, 0.
struct Position {
    uint32_t line = 0;
    uint32_t column = 0;

    bool operator==(const Position&) const = default;
};

// A fixed-point number: mantissa / 10^places. We keep decimals exact so that a
// definition reads back to the very text it was written as.
struct Decimal {
    int64_t mantissa = 0;
    uint8_t places = 0;
    uint8_t negativeZero = 0;

    static constexpr int64_t maxMantissa = 9007199254740992;  // 2^53

    bool isValid() const;
    bool operator==(const Decimal&) const = default;
};

enum class Kind : int32_t {
    string = 0,
    integer = 1,
    decimal = 2,
    boolean = 3,
    array = 4,
    table = 5,
    tableArray = 6
};

enum class Origin : int32_t { implicit = 0, dotted = 1, header = 2, inlineTable = 3 };

struct Entry;
struct Value;

struct IndexNode {
    uint64_t left = 0;
    uint64_t right = 0;
    int32_t height = 1;
};

// A table keeps its entries in insertion order (the order we write them in)
// and an AVL index over the keys that refers to entries by number (from 1).
struct Table {
    bool isInline = false;
    Position position;
    std::vector<Entry> entries;
    std::vector<IndexNode> index;
    uint64_t root = 0;
    Origin origin = Origin::implicit;

    struct Inserted {
        uint64_t entry = 0;  // number of the entry holding the key
        bool added = false;  // false: the key existed and nothing changed
    };

    // Appends the key unless it exists; an existing key keeps its value.
    Inserted insert(std::string key, Value value, Position keyPosition = {});

    // Entry number of the key, 0 when it is absent.
    uint64_t findEntry(std::string_view key) const;

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    Entry& entry(uint64_t number);
    const Entry& entry(uint64_t number) const;

    bool empty() const { return entries.empty(); }

    // Adds an appended entry to the index below the subtree `subtree`, returning
    // the subtree's new root.
    uint64_t indexInsert(uint64_t subtree, uint64_t newEntry);

private:
    int32_t heightOf(uint64_t node) const { return node == 0 ? 0 : index[node - 1].height; }
    void updateHeight(uint64_t node);
    uint64_t rotateLeft(uint64_t node);
    uint64_t rotateRight(uint64_t node);
};

struct Value {
    Kind kind = Kind::string;
    std::string text;           // string
    int64_t integer = 0;        // integer
    Decimal decimal;            // decimal
    bool boolean = false;       // boolean
    std::vector<Value> values;  // array of values
    Table table;                // table
    std::vector<Table> tables;  // array of tables
    Position position;

    static Value ofString(std::string s);
    static Value ofInteger(int64_t v);
    static Value ofDecimal(Decimal d);
    static Value ofBoolean(bool b);
    static Value ofTable(Table t);
};

struct Entry {
    std::string key;
    Value value;
    Position keyPosition;
};

// Keys compare byte by byte over the shorter length; on a tie the shorter key is
// smaller.
int compareKeys(std::string_view a, std::string_view b);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence starting at bytes[at], or 0 when the
// sequence there is broken or cut off.
size_t utf8SequenceLength(std::string_view bytes, size_t at);

// The bytes a bare key is made of: A-Z a-z 0-9 _ -.
inline bool isBareKeyByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Appends a code point as UTF-8. The caller keeps it within the Unicode range.
void appendUtf8(std::string& out, uint32_t codePoint);

}  // namespace velomamp::toml
