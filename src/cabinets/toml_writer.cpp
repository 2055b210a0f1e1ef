/*
 * Serialises a table tree as TOML text, or works out the length of that text without building it.
 * The emit templates do the walk for both, and TextOut or CountOut decides what a put does. Both
 * adapters only refer to the caller's Writer or SizeCounter, so size, entry count and the failed
 * flag carry across recursive calls. A failure sets that flag and the walk unwinds, leaving
 * partial output behind. Limits checked in the templates hold for both results, but escapedLength
 * and keyLength must be kept in step with escapeChar and writeKey by hand.
 */
#include "cabinets/toml_writer.h"

#include <array>

namespace velomamp::toml {

namespace {

// An empty key is not bare, so writeKey gives it a pair of quotes.
bool isBareKey(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key)
        if (!isBareKeyByte(static_cast<unsigned char>(c))) return false;
    return true;
}

// How many bytes escapeChar appends for a byte.
uint64_t escapedLength(unsigned char c) {
    switch (c) {
        case 0x08:
        case 0x0A:
        case 0x0C:
        case 0x0D:
        case 0x22:
        case 0x5C:
            return 2;
        default:
            return ((c < 0x20 && c != 0x09) || c == 0x7F) ? 6 : 1;
    }
}

// Starts at 2 for the quotes, so the key a b counts as 2 + 3 = 5 bytes.
uint64_t keyLength(std::string_view key) {
    if (isBareKey(key)) return key.size();
    uint64_t n = 2;
    for (const char c : key) n += escapedLength(static_cast<unsigned char>(c));
    return n;
}

// The writer and the counter share one walk; these adapters are the only
// place where they differ: one appends bytes, the other adds up their number.
struct TextOut {
    Writer& w;
    using Path = std::string;
    uint64_t size() const { return w.text.size(); }
    void put(std::string_view s) { w.text += s; }
    void putEscaped(unsigned char c) { escapeChar(w.text, c); }
    void putKey(std::string_view key) { writeKey(w.text, key); }
    void putPath(const Path& p) { w.text += p; }
    // At depth 0 the parent is the root, which has no name, so no dot is put before the key.
    Path childPath(const Path& parent, int depth, std::string_view key) const {
        Path p = parent;
        if (depth > 0) p += '.';
        writeKey(p, key);
        return p;
    }
    uint64_t& count() { return w.count; }
    bool& failed() { return w.failed; }
};

// Here a path is only its length, since the walk does nothing with a path but extend it and print
// it. Below the root, a parent of 3 bytes and the bare key cd give 3 + 1 + 2 = 6.
struct CountOut {
    SizeCounter& c;
    using Path = uint64_t;
    uint64_t size() const { return c.length; }
    void put(std::string_view s) { c.length += s.size(); }
    void putEscaped(unsigned char b) { c.length += escapedLength(b); }
    void putKey(std::string_view key) { c.length += keyLength(key); }
    void putPath(const Path& p) { c.length += p; }
    Path childPath(const Path& parent, int depth, std::string_view key) const {
        return parent + (depth > 0 ? 1 : 0) + keyLength(key);
    }
    uint64_t& count() { return c.count; }
    bool& failed() { return c.failed; }
};

// Returns false so that a check can set the flag and report the failure in one return statement.
template <class Out>
bool fail(Out& out) {
    out.failed() = true;
    return false;
}

// Output longer than the limit fails the document.
template <class Out>
bool checkSize(Out& out) {
    if (out.size() > limits::maxTextBytes) return fail(out);
    return true;
}

// Counts before comparing, so entry number 65536 passes and the next one fails. The total covers
// the whole document, not one table.
template <class Out>
bool countEntry(Out& out) {
    if (++out.count() > limits::maxEntries) return fail(out);
    return true;
}

// The limit applies to the raw key; quotes and escapes added later count only towards the text
// size.
template <class Out>
bool checkKey(Out& out, std::string_view key) {
    if (key.size() > limits::maxKeyBytes || !isValidUtf8(key)) return fail(out);
    return true;
}

// Digits come out lowest first and are appended in reverse. The do loop makes zero yield one
// digit, and 24 places are enough for the 20 digits of the largest uint64_t.
void putDigits(std::string& digits, uint64_t magnitude) {
    std::array<char, 24> buffer{};
    size_t n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) digits += buffer[--n];
}

// Negating in unsigned arithmetic gives 2^63 for the smallest int64_t, whose negation would
// overflow as a signed value.
uint64_t magnitudeOf(int64_t v) {
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

template <class Out>
void emitValue(Out& out, const Value& value, bool multiline) {
    if (out.failed()) return;
    switch (value.kind) {
        case Kind::boolean:
            out.put(value.boolean ? "true" : "false");
            break;
        case Kind::integer: {
            std::string s;
            if (value.integer < 0) s += '-';
            putDigits(s, magnitudeOf(value.integer));
            out.put(s);
            break;
        }
        case Kind::decimal: {
            const Decimal& d = value.decimal;
            // Checked first because the scale loop and the padding below depend on the number of
            // places.
            if (!d.isValid()) {
                fail(out);
                return;
            }
            uint64_t scale = 1;
            for (int i = 0; i < d.places; ++i) scale *= 10;
            const uint64_t magnitude = magnitudeOf(d.mantissa);
            std::string s;
            // The sign is written separately because the whole part can lose it: mantissa -5 with
            // 2 places has whole part 0 and must become -0.05.
            if (d.negativeZero != 0 || d.mantissa < 0) s += '-';
            putDigits(s, magnitude / scale);
            s += '.';
            std::string fraction;
            putDigits(fraction, magnitude % scale);
            // Restores the leading zeros that the remainder drops. Mantissa 1005 with 3 places
            // splits into 1 and 5, and two zeros of padding give 1.005. The subtraction needs at
            // least 1 place, since even a zero remainder yields one digit.
            s.append(d.places - fraction.size(), '0');
            s += fraction;
            out.put(s);
            break;
        }
        case Kind::string: {
            const std::string& t = value.text;
            if (t.size() > limits::maxStringBytes || !isValidUtf8(t)) {
                fail(out);
                return;
            }
            if (multiline && t.find('\n') != std::string::npos) {
                // TOML drops a line end directly after the opening quotes, so this one does not
                // become part of the value.
                out.put("\"\"\"\n");
                for (size_t i = 0; i < t.size(); ++i) {
                    const auto c = static_cast<unsigned char>(t[i]);
                    // A quote stays bare only when a byte other than a quote
                    // follows, so the closing quotes can never be mistaken.
                    if (c == '\n' || (c == '"' && i + 1 < t.size() && t[i + 1] != '"'))
                        out.put(std::string_view(&t[i], 1));
                    else
                        out.putEscaped(c);
                }
                out.put("\"\"\"");
            } else {
                out.put("\"");
                for (const char c : t) out.putEscaped(static_cast<unsigned char>(c));
                out.put("\"");
            }
            break;
        }
        default:
            fail(out);
            return;
    }
    // Runs after the scalar has been added, so the output can pass the limit by that one value
    // before the walk stops.
    checkSize(out);
}

template <class Out>
void emitInlineTable(Out& out, const Table& table, int depth);

template <class Out>
void emitItem(Out& out, const Value& value, int depth, bool multiline) {
    if (out.failed()) return;
    switch (value.kind) {
        case Kind::tableArray: {
            // An empty table array fails, unlike an empty plain array, which is written as a pair
            // of brackets.
            if (value.tables.empty() || value.tables.size() > limits::maxArrayElements) {
                fail(out);
                return;
            }
            if (multiline) {
                out.put("[\n");
                for (const Table& t : value.tables) {
                    if (!countEntry(out)) return;
                    out.put("    ");
                    emitInlineTable(out, t, depth);
                    if (out.failed()) return;
                    // The comma after the last element is valid in a TOML array, so the last table
                    // needs no special case.
                    out.put(",\n");
                    if (!checkSize(out)) return;
                }
                out.put("]");
            } else {
                out.put("[");
                for (size_t i = 0; i < value.tables.size(); ++i) {
                    if (!countEntry(out)) return;
                    if (i > 0) out.put(", ");
                    emitInlineTable(out, value.tables[i], depth);
                    if (out.failed()) return;
                }
                out.put("]");
            }
            break;
        }
        case Kind::table:
            emitInlineTable(out, value.table, depth);
            break;
        case Kind::array: {
            if (value.values.size() > limits::maxArrayElements) {
                fail(out);
                return;
            }
            out.put("[");
            for (size_t i = 0; i < value.values.size(); ++i) {
                const Value& element = value.values[i];
                // Each element is compared with the first, so mixed kinds fail, and so do nested
                // arrays and tables. Scalars here do not add to the entry count, while the
                // elements of a table array do.
                if (element.kind != value.values.front().kind || element.kind == Kind::array ||
                    element.kind == Kind::table || element.kind == Kind::tableArray) {
                    fail(out);
                    return;
                }
                if (i > 0) out.put(", ");
                emitValue(out, element, false);
                if (out.failed()) return;
            }
            out.put("]");
            break;
        }
        default:
            emitValue(out, value, multiline);
            break;
    }
}

// Writes the table on one line, which is why its items are emitted with multiline off: a string
// with line ends gets escapes instead of triple quotes.
template <class Out>
void emitInlineTable(Out& out, const Table& table, int depth) {
    if (out.failed()) return;
    if (depth > limits::maxDepth) {
        fail(out);
        return;
    }
    if (table.entries.empty()) {
        out.put("{}");
        return;
    }
    out.put("{ ");
    bool first = true;
    for (const Entry& e : table.entries) {
        // An entry would sit one level below its table, so at depth 16 an empty table still passes
        // and a table with one entry fails.
        if (depth == limits::maxDepth) {
            fail(out);
            return;
        }
        if (!countEntry(out) || !checkKey(out, e.key)) return;
        if (!first) out.put(", ");
        first = false;
        out.putKey(e.key);
        out.put(" = ");
        emitItem(out, e.value, depth + 1, false);
        if (out.failed() || !checkSize(out)) return;
    }
    out.put(" }");
}

template <class Out>
void emitHeader(Out& out, const typename Out::Path& path, bool isArray) {
    if (out.failed()) return;
    // The previous line already ended, so this adds a blank line between sections; a header that
    // opens the text gets none.
    if (out.size() != 0) out.put("\n");
    out.put(isArray ? "[[" : "[");
    out.putPath(path);
    out.put(isArray ? "]]\n" : "]\n");
    checkSize(out);
}

bool isSectionTable(const Value& v) {
    return v.kind == Kind::table && !v.table.isInline;
}

// One table that is not inline is enough to give the whole array section form. An empty array also
// counts as one, which leads to the failure in the last loop of emitTable.
bool isSectionTableArray(const Value& v) {
    if (v.kind != Kind::tableArray) return false;
    if (v.tables.empty()) return true;
    for (const Table& t : v.tables)
        if (!t.isInline) return true;
    return false;
}

// Makes three passes because a key line belongs to the latest header above it: plain keys must
// come before the headers of child tables, or they would be read as part of a child. The first
// pass also counts and checks the keys it skips, so the later passes need not do it again.
template <class Out>
void emitTable(Out& out, const Table& table, const typename Out::Path& path, int depth) {
    if (out.failed()) return;
    if (depth > limits::maxDepth) {
        fail(out);
        return;
    }
    for (const Entry& e : table.entries) {
        if (!countEntry(out)) return;
        if (depth == limits::maxDepth) {
            fail(out);
            return;
        }
        if (!checkKey(out, e.key)) return;
        if (isSectionTable(e.value) || isSectionTableArray(e.value)) continue;
        out.putKey(e.key);
        out.put(" = ");
        emitItem(out, e.value, depth + 1, true);
        if (out.failed()) return;
        out.put("\n");
        if (!checkSize(out)) return;
    }
    for (const Entry& e : table.entries) {
        if (!isSectionTable(e.value)) continue;
        const auto childPath = out.childPath(path, depth, e.key);
        emitHeader(out, childPath, false);
        emitTable(out, e.value.table, childPath, depth + 1);
        if (out.failed()) return;
    }
    for (const Entry& e : table.entries) {
        if (!isSectionTableArray(e.value)) continue;
        const auto childPath = out.childPath(path, depth, e.key);
        if (e.value.tables.empty() || e.value.tables.size() > limits::maxArrayElements) {
            fail(out);
            return;
        }
        for (const Table& element : e.value.tables) {
            // Elements count in addition to the array's own entry. A root holding one array of two
            // tables with one key each comes to 1 + 2 + 2 = 5.
            if (!countEntry(out)) return;
            emitHeader(out, childPath, true);
            emitTable(out, element, childPath, depth + 1);
            if (out.failed()) return;
        }
    }
}

}  // namespace

void escapeChar(std::string& text, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    switch (c) {
        case 0x08:
            text += "\\b";
            return;
        case 0x0A:
            text += "\\n";
            return;
        case 0x0C:
            text += "\\f";
            return;
        case 0x0D:
            text += "\\r";
            return;
        case 0x22:
            text += "\\\"";
            return;
        case 0x5C:
            text += "\\\\";
            return;
        default:
            break;
    }
    if ((c < 0x20 && c != 0x09) || c == 0x7F) {
        text += "\\u00";
        text += hex[c >> 4];
        text += hex[c & 0x0F];
        return;
    }
    text += static_cast<char>(c);
}

// Checks neither length nor UTF-8; the walk calls checkKey before it gets here, and other callers
// get the key as it is.
void writeKey(std::string& text, std::string_view key) {
    if (isBareKey(key)) {
        text += key;
        return;
    }
    text += '"';
    for (const char c : key) escapeChar(text, static_cast<unsigned char>(c));
    text += '"';
}

void Writer::writeTable(const Table& table, const std::string& path, int depth) {
    TextOut out{*this};
    emitTable(out, table, path, depth);
}

void Writer::writeHeader(const std::string& path, bool isArray) {
    TextOut out{*this};
    emitHeader(out, path, isArray);
}

void Writer::writeItem(const Value& value, int depth, bool multiline) {
    TextOut out{*this};
    emitItem(out, value, depth, multiline);
}

void Writer::writeInlineTable(const Table& table, int depth) {
    TextOut out{*this};
    emitInlineTable(out, table, depth);
}

void writeValue(Writer& writer, const Value& value, bool multiline) {
    TextOut out{writer};
    emitValue(out, value, multiline);
}

// The path length stands in for the path text, so the root starts with 0 where the Writer takes an
// empty string.
void SizeCounter::countTable(const Table& table, uint64_t pathLength, int depth) {
    CountOut out{*this};
    emitTable(out, table, pathLength, depth);
}

void SizeCounter::countItem(const Value& value, int depth, bool multiline) {
    CountOut out{*this};
    emitItem(out, value, depth, multiline);
}

void SizeCounter::countInlineTable(const Table& table, int depth) {
    CountOut out{*this};
    emitInlineTable(out, table, depth);
}

void countValue(SizeCounter& counter, const Value& value, bool multiline) {
    CountOut out{counter};
    emitValue(out, value, multiline);
}

// A root without entries succeeds with an empty text too, so the result alone does not tell that
// case from a failure.
std::string writeDocument(const Table& root) {
    Writer w;
    w.writeTable(root, std::string(), 0);
    if (w.failed) return {};
    return std::move(w.text);
}

}  // namespace velomamp::toml
