/*
 * Pins down a TOML subset by example: which texts parse refuses and at what position, what it
 * builds from the others, and how writeDocument turns a Table back into text. The writer tests
 * build their tables by hand, compare the text, and hold it against two other paths: a SizeCounter
 * dry run must agree on length or failure, and parse must read the text back. The last test looks
 * inside the key index of Table. No test depends on another, so they can run in any order.
 */
#include <string>

// GCC 12 warns falsely about a literal plus a temporary string inside
// std::string itself (its bug 105329); the test builds many such texts.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <gtest/gtest.h>

#include "cabinets/toml_reader.h"
#include "cabinets/toml_writer.h"

namespace {

using namespace velomamp::toml;

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string numbered(const char* prefix, int i) {
    return prefix + std::to_string(i);
}

// n dotted parts a.a.a...
std::string path(size_t n) {
    // n parts take 2n - 1 characters, so in "[" + path(17) + "]" the last part sits at column 34,
    // where the refusal is expected. path(0) gives one part, like path(1).
    std::string p = "a";
    for (size_t i = 1; i < n; ++i) p += ".a";
    return p;
}

// A text with the first error it must give. The position is where the fault shows, which may be
// the end of the text, or the start of the value for an overlong string or an integer out of
// range.
struct Refused {
    const char* name;
    // Not a plain pointer, because the nul byte case is built with an explicit length of 7 and
    // would otherwise end after "a = 1".
    std::string text;
    int code;
    uint32_t line;
    uint32_t column;
};

TEST(TomlReader, RefusesMalformedDocumentsWithCodeAndPosition) {
    // One byte over 1 MiB. A line of '#' is a valid comment, so size is the only objection,
    // reported at the first byte too many.
    const std::string big(1048577, '#');
    // Many cases are one step past a limit: 9007199254.740993 has the mantissa 2^53 + 1, and
    // 0.1234567890 is refused at column 16, its tenth place. Conflicts between keys and tables
    // point at the later definition, at the part that clashes: [a.b] after a.b.c = 1 is refused at
    // column 4, the b.
    const Refused cases[] = {
        {"longer than 1 MiB", big, 1, 1, 1048577},
        {"byte order mark", "\xEF\xBB\xBFx = 1\n", 2, 1, 1},
        {"broken utf-8 in a string", "a = 1\nb = \"\xC3(\"\n", 3, 2, 6},
        {"overlong utf-8", "a = \"\xC0\xAF\"\n", 3, 1, 6},
        {"surrogate in utf-8", "# \xED\xA0\x80\n", 3, 1, 3},
        {"utf-8 above U+10FFFF", "a = \"\xF4\x90\x80\x80\"\n", 3, 1, 6},
        {"utf-8 cut by the end", "a = \"\xE2\x82", 3, 1, 6},
        {"control character", "a = \"x\x01y\"\n", 4, 1, 7},
        {"delete in a comment", "# \x7F\n", 4, 1, 3},
        {"nul byte", std::string("a = 1\0\n", 7), 4, 1, 6},
        {"lone carriage return", "a = 1\rb = 2\n", 5, 1, 6},
        {"lone carriage return after a valid line", "a = 1\nb = 2\r", 5, 2, 6},
        {"empty key part", "a..b = 1\n", 6, 1, 3},
        {"comma before closing brace", "t = { a = 1, }\n", 6, 1, 14},
        {"bare key of 257 bytes", std::string(257, 'k') + " = 1\n", 7, 1, 257},
        {"header of 17 parts", "[" + path(17) + "]\n", 8, 1, 34},
        {"two parts under fifteen", "[" + path(15) + "]\nb.c = 1\n", 8, 2, 3},
        {"missing equals", "a 1\n", 9, 1, 3},
        {"missing value", "a =\n", 10, 1, 4},
        {"double comma", "a = [1,,2]\n", 10, 1, 8},
        {"literal string", "a = 'x'\n", 11, 1, 5},
        {"nested array", "a = [[1]]\n", 11, 1, 6},
        {"inf", "a = inf\n", 11, 1, 5},
        {"unterminated string", "a = \"abc\n", 12, 1, 9},
        {"unterminated at the end", "a = \"abc", 12, 1, 9},
        {"unterminated multi-line", "a = \"\"\"abc\n", 12, 2, 1},
        {"string of 65537 bytes", "a = \"" + std::string(65537, 's') + "\"\n", 13, 1, 5},
        {"bad escape", "a = \"\\q\"\n", 14, 1, 6},
        {"backslash and spaces before text", "a = \"\"\"x\\  y\"\"\"\n", 14, 1, 9},
        {"short unicode escape", "a = \"\\u12\"\n", 15, 1, 6},
        {"surrogate escape", "a = \"\\uD800\"\n", 15, 1, 6},
        {"escape above U+10FFFF", "a = \"\\U00110000\"\n", 15, 1, 6},
        {"leading zero", "a = 01\n", 16, 1, 5},
        {"exponent", "a = 1e3\n", 16, 1, 6},
        {"double underscore", "a = 1__000\n", 16, 1, 6},
        {"trailing dot", "a = 1.\n", 16, 1, 7},
        {"hexadecimal", "a = 0x1F\n", 16, 1, 6},
        {"word", "a = tru\n", 16, 1, 5},
        {"integer above int64", "a = 9223372036854775808\n", 17, 1, 5},
        {"integer below int64", "a = -9223372036854775809\n", 17, 1, 5},
        {"ten places", "a = 0.1234567890\n", 18, 1, 16},
        {"mantissa above 2^53", "a = 9007199254.740993\n", 19, 1, 5},
        {"garbage in an array", "a = [1 2]\n", 20, 1, 8},
        {"array not closed", "a = [1, 2\n", 21, 2, 1},
        {"integer and string", "a = [1, \"x\"]\n", 22, 1, 9},
        {"integer and decimal", "a = [1, 1.5]\n", 22, 1, 9},
        {"inline table and integer", "a = [{}, 1]\n", 22, 1, 10},
        {"header not closed", "[a\n", 24, 1, 3},
        {"array header with a gap", "[[a] ]\n", 24, 1, 4},
        {"text after a value", "a = 1 b = 2\n", 25, 1, 7},
        {"text after a header", "[a] x\n", 25, 1, 5},
        {"duplicate key", "a = 1\na = 2\n", 26, 2, 1},
        {"duplicate inline table key", "a = {}\na = 2\n", 26, 2, 1},
        {"table twice", "[a]\n[a]\n", 27, 2, 2},
        {"dotted then header", "a.b.c = 1\n[a.b]\n", 27, 2, 4},
        {"header over a dotted value", "a.b = 1\n[a.b]\n", 28, 2, 4},
        {"dotted into a header table", "[a.b]\n[a]\nb.c = 1\n", 27, 3, 1},
        {"header over a plain key", "a = 1\n[a]\n", 28, 2, 2},
        {"header over an inline table", "a = {}\n[a]\n", 28, 2, 2},
        {"extend an inline table", "a = {b = 1}\n[a.c]\n", 28, 2, 2},
        {"array header over a table", "[a]\n[[a]]\n", 28, 2, 3},
        {"key over a table", "[a.b]\n[a]\nb = 1\n", 28, 3, 1},
        {"inline table over two lines", "a = { b = 1,\n c = 2 }\n", 30, 1, 13},
        {"inline table missing comma", "a = { b = 1 c = 2 }\n", 31, 1, 13},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = parse(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error.code, c.code);
        EXPECT_EQ(r.error.line, c.line);
        EXPECT_EQ(r.error.column, c.column);
    }
}

TEST(TomlReader, CountsColumnsInCharacters) {
    // Three two-byte characters before the offending byte count three columns.
    const ParseResult r = parse("k = \"\xC3\xA9\xC3\xA9\xC3\xA9\x01\"\n");
    EXPECT_EQ(r.error.code, 4);
    // The opening quote is column 5 and the three characters take 6 to 8. Counting bytes would
    // give 12.
    EXPECT_EQ(r.error.column, 9u);
}

TEST(TomlReader, LimitsOfTheDocument) {
    // 65536 nodes pass, the 65537th is refused.
    std::string keys;
    // These lines come to 578714 bytes, so the size limit cannot step in before the node limit.
    for (int i = 0; i < 65536; ++i) keys += numbered("k", i) + "=1\n";
    EXPECT_TRUE(parse(keys).ok());
    const ParseResult tooMany = parse(keys + "z=1\n");
    EXPECT_EQ(tooMany.error.code, 29);
    EXPECT_EQ(tooMany.error.line, 65537u);

    // A document under 1 MiB whose written form would be longer: every ",1"
    // of an array is written ", 1".
    std::string arrays;
    // Each line has 60000 elements in 120005 bytes, 960040 for all eight. Written with the added
    // spaces a line takes 180006 bytes, 1440048 in all, which is over the limit.
    for (int i = 0; i < 8; ++i) arrays += numbered("a", i) + "=[1" + repeat(",1", 59999) + "]\n";
    ASSERT_LT(arrays.size(), 1048576u);
    const ParseResult grows = parse(arrays);
    EXPECT_EQ(grows.error.code, 1);
    EXPECT_EQ(grows.error.line, 9u);  // at the end of the text
    EXPECT_EQ(grows.error.column, 1u);
    // Half of the text is exactly four complete lines, so it is still well formed, and its written
    // form of 720024 bytes fits. Its 240000 elements also show that plain array elements do not
    // count as nodes.
    EXPECT_TRUE(parse(arrays.substr(0, arrays.size() / 2)).ok());

    // 16 parts are allowed, including those of enclosing inline tables.
    EXPECT_TRUE(parse("[" + path(16) + "]\n").ok());
    EXPECT_TRUE(parse("[" + path(14) + "]\nb.c = 1\n").ok());
    // The key a and sixteen nested b make 17 parts; with fifteen the innermost b is part 16 and
    // passes.
    EXPECT_EQ(parse("a = " + repeat("{b = ", 16) + "1" + repeat("}", 16) + "\n").error.code, 8);
    EXPECT_TRUE(parse("a = " + repeat("{b = ", 15) + "1" + repeat("}", 15) + "\n").ok());
    EXPECT_TRUE(parse(std::string(256, 'k') + " = 1\n").ok());
}

TEST(TomlReader, ParsesValuesOfTheSubset) {
    const ParseResult r = parse(
        "# comment\n\n"
        "int = 1_000\nzero = -0\nplus = +7\nmin = -9223372036854775808\n"
        "dec = 1.50\nnz = -0.0\nbig = 9007199254.740992\n"
        "t = true\nf = false\n"
        "s = \"a\\tb\\u00e9\\U0001F600\"\n"
        "m = \"\"\"\nline\\\n    joined \"\"quoted\"\" \"\"\"\"\n"
        "q = \"\"\"ends in a quote\"\"\"\"\n"
        "\"\" = 1\n"
        "arr = [\n  1, # one\n  2,\n]\n"
        "empty = []\n"
        "tabs = [{a = 1}, {a = 2}]\n"
        "crlf = 1\r\n");
    ASSERT_TRUE(r.ok()) << r.error.code << " " << r.error.line << ":" << r.error.column;
    const Table& t = *r.document;
    EXPECT_EQ(t.position, (Position{1, 1}));
    EXPECT_EQ(t.find("int")->integer, 1000);
    EXPECT_EQ(t.find("zero")->kind, Kind::integer);
    EXPECT_EQ(t.find("zero")->integer, 0);
    EXPECT_EQ(t.find("plus")->integer, 7);
    EXPECT_EQ(t.find("min")->integer, INT64_MIN);
    // A decimal is kept as mantissa and places, so the trailing zero of 1.50 survives. The third
    // member is set for -0.0, whose sign an integer mantissa of 0 cannot hold.
    EXPECT_EQ(t.find("dec")->decimal, (Decimal{150, 2, 0}));
    EXPECT_EQ(t.find("nz")->decimal, (Decimal{0, 1, 1}));
    EXPECT_EQ(t.find("big")->decimal.mantissa, 9007199254740992);
    EXPECT_TRUE(t.find("t")->boolean);
    EXPECT_FALSE(t.find("f")->boolean);
    EXPECT_EQ(t.find("s")->text, "a\tb\xC3\xA9\xF0\x9F\x98\x80");
    // The newline after the opening quotes is dropped, and a backslash at the line end swallows
    // the break and the indentation after it. Of the four quotes at the end the first is text and
    // the other three close the string.
    EXPECT_EQ(t.find("m")->text, "linejoined \"\"quoted\"\" \"");
    EXPECT_EQ(t.find("q")->text, "ends in a quote\"");
    EXPECT_EQ(t.find("")->integer, 1);
    EXPECT_EQ(t.find("arr")->values.size(), 2u);
    EXPECT_EQ(t.find("empty")->kind, Kind::array);
    EXPECT_EQ(t.find("tabs")->kind, Kind::tableArray);
    EXPECT_EQ(t.find("tabs")->tables[1].find("a")->integer, 2);
    EXPECT_EQ(t.find("crlf")->integer, 1);
    // Positions: the value of "int" on line 3 starts at column 7.
    EXPECT_EQ(t.find("int")->position, (Position{3, 7}));
    EXPECT_EQ(t.entry(t.findEntry("int")).keyPosition, (Position{3, 1}));

    EXPECT_TRUE(parse("").ok());
    EXPECT_TRUE(parse("# only\n\n   \n# comments\n").document->empty());
}

TEST(TomlReader, TableStructure) {
    const ParseResult r =
        parse("[a]\nx = 1\n[a.b]\ny = 2\n[[arr]]\nn = 1\n[[arr]]\nn = 2\n[arr.sub]\nz = 3\n[c.d]\n[c]\n");
    ASSERT_TRUE(r.ok()) << r.error.code;
    const Table& t = *r.document;
    EXPECT_EQ(t.find("a")->table.find("b")->table.find("y")->integer, 2);
    const Value* arr = t.find("arr");
    ASSERT_EQ(arr->tables.size(), 2u);
    // [arr.sub] goes into the newest element of arr, so the second table has it and the first does
    // not.
    EXPECT_EQ(arr->tables[1].find("sub")->table.find("z")->integer, 3);
    EXPECT_EQ(arr->tables[0].find("sub"), nullptr);
    // [c.d] brings c into being without a header of its own. The later [c] then defines it, and
    // origin and position are those of that header, not of the first mention.
    EXPECT_EQ(t.find("c")->table.origin, Origin::header);
    EXPECT_EQ(t.find("c")->table.position, (Position{12, 1}));
}

TEST(TomlReader, PrescanErrorLosesToAnEarlierParseError) {
    // The parse stops at the duplicate before the control character further on.
    const ParseResult r = parse("a = 1\na = 2\nb = \"\x01\"\n");
    EXPECT_EQ(r.error.code, 26);
    EXPECT_EQ(r.error.line, 2u);
}

// --- writer

Table rootWith(std::initializer_list<std::pair<const char*, Value>> entries) {
    Table t;
    // A key given twice keeps its first value, since insert leaves an existing entry alone and its
    // result is not looked at here.
    for (const auto& [k, v] : entries) t.insert(k, v);
    return t;
}

TEST(TomlWriter, WritesSectionsInTheirFixedOrder) {
    Table inner = rootWith({{"k", Value::ofInteger(1)}});
    Table sub;
    sub.insert("deep", Value::ofTable(inner));
    Value arr;
    arr.kind = Kind::tableArray;
    arr.tables = {inner, Table{}};
    Table root;
    root.insert("t", Value::ofTable(sub));
    root.insert("list", arr);
    root.insert("plain key", Value::ofString("x\"y"));
    root.insert("", Value::ofBoolean(false));
    // Plain keys come before headers whatever the insertion order, since a key written after [t]
    // would be read as part of t. A table with nothing but a sub-table still gets its header, and
    // the empty second element stays as a bare [[list]].
    EXPECT_EQ(writeDocument(root),
              "\"plain key\" = \"x\\\"y\"\n"
              "\"\" = false\n"
              "\n[t]\n"
              "\n[t.deep]\nk = 1\n"
              "\n[[list]]\nk = 1\n"
              "\n[[list]]\n");
    EXPECT_EQ(writeDocument(Table{}), "");
    EXPECT_EQ(writeDocument(rootWith({{"a b", Value::ofTable(inner)}})), "[\"a b\"]\nk = 1\n");
}

TEST(TomlWriter, ScalarsAndStrings) {
    // The two forms differ for text with a line break: a key's value becomes a multi-line string,
    // an array element stays on one line with \n escapes. In the multi-line form a quote is
    // escaped when another quote or the end follows, so three bare quotes cannot close the string
    // early.
    struct Case {
        Value value;
        const char* inSection;  // as a plain key's value
        const char* inArray;    // on one line
    };
    Value dec = Value::ofDecimal({500, 3, 0});
    const Case cases[] = {
        {Value::ofInteger(INT64_MIN), "-9223372036854775808", "-9223372036854775808"},
        {dec, "0.500", "0.500"},
        {Value::ofDecimal({-5, 2, 0}), "-0.05", "-0.05"},
        {Value::ofDecimal({0, 1, 1}), "-0.0", "-0.0"},
        {Value::ofDecimal({-9007199254740992, 9, 0}), "-9007199.254740992", "-9007199.254740992"},
        {Value::ofString("two\nlines"), "\"\"\"\ntwo\nlines\"\"\"", "\"two\\nlines\""},
        {Value::ofString("q\"\n\"\"end\""), "\"\"\"\nq\"\n\\\"\"end\\\"\"\"\"",
         "\"q\\\"\\n\\\"\\\"end\\\"\""},
        {Value::ofString("\b\t\f\r\x01\x7F\\\xC3\xA9"), "\"\\b\t\\f\\r\\u0001\\u007F\\\\\xC3\xA9\"",
         "\"\\b\t\\f\\r\\u0001\\u007F\\\\\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inSection);
        EXPECT_EQ(writeDocument(rootWith({{"v", c.value}})), std::string("v = ") + c.inSection + "\n");
        Value arr;
        arr.kind = Kind::array;
        arr.values = {c.value};
        EXPECT_EQ(writeDocument(rootWith({{"v", arr}})), std::string("v = [") + c.inArray + "]\n");
        // The dry run counts exactly what the writer writes.
        SizeCounter counter;
        counter.countTable(rootWith({{"v", c.value}}), 0, 0);
        EXPECT_EQ(counter.length, writeDocument(rootWith({{"v", c.value}})).size());
        // And the reader reads the text back to the same value.
        const ParseResult back = parse(writeDocument(rootWith({{"v", c.value}})));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(writeDocument(*back.document), writeDocument(rootWith({{"v", c.value}})));
    }
}

TEST(TomlWriter, FailsWholeOnWhatItCannotWrite) {
    Value mixed;
    mixed.kind = Kind::array;
    mixed.values = {Value::ofInteger(1), Value::ofString("x")};
    Value nested;
    nested.kind = Kind::array;
    nested.values = {mixed};
    Value emptyTables;
    emptyTables.kind = Kind::tableArray;
    Value emptyValues;
    emptyValues.kind = Kind::array;

    EXPECT_EQ(writeDocument(rootWith({{"a", emptyValues}})), "a = []\n");
    // Places run from 1 to 9, the mantissa goes up to 2^53, and the third member is refused beside
    // a non-zero mantissa. An empty array of tables is refused too, though an empty array of
    // values is written as [].
    for (const Value& bad :
         {mixed, nested, emptyTables, Value::ofDecimal({1, 0, 0}), Value::ofDecimal({1, 10, 0}),
          Value::ofDecimal({9007199254740993, 1, 0}), Value::ofDecimal({1, 1, 1}), Value::ofString("\xFF"),
          Value::ofString(std::string(65537, 'x'))}) {
        // The good entry comes first, so partial output would leave "ok = 1" behind. The failed
        // flag is checked as well, because an empty text is also the right result for an empty
        // table.
        Writer w;
        w.writeTable(rootWith({{"ok", Value::ofInteger(1)}, {"bad", bad}}), "", 0);
        EXPECT_TRUE(w.failed);
        EXPECT_EQ(writeDocument(rootWith({{"ok", Value::ofInteger(1)}, {"bad", bad}})), "");
        SizeCounter c;
        c.countTable(rootWith({{"ok", Value::ofInteger(1)}, {"bad", bad}}), 0, 0);
        EXPECT_TRUE(c.failed);
    }
    // The temporary string lives until the end of the full expression, long enough for rootWith to
    // copy the key from its pointer.
    EXPECT_EQ(writeDocument(rootWith({{std::string(257, 'k').c_str(), Value::ofInteger(1)}})), "");
    EXPECT_NE(writeDocument(rootWith({{std::string(256, 'k').c_str(), Value::ofInteger(1)}})), "");

    // A table at depth 15 may hold a key, one at depth 16 may not.
    Table leaf = rootWith({{"k", Value::ofInteger(1)}});
    Table at16 = leaf;
    // Sixteen wrappings put k at part 17 of its path, one more than the reader accepts; the
    // fifteen further down put it at part 16.
    for (int i = 0; i < 16; ++i) {
        Table up;
        up.insert("t", Value::ofTable(at16));
        at16 = up;
    }
    Table at15 = leaf;
    for (int i = 0; i < 15; ++i) {
        Table up;
        up.insert("t", Value::ofTable(at15));
        at15 = up;
    }
    EXPECT_NE(writeDocument(at15), "");
    EXPECT_EQ(writeDocument(at16), "");

    // 65536 entries pass; the 65537th fails the document.
    Table many;
    // Keys and values together write 960820 bytes, still under 1 MiB, so the extra entry can fail
    // on the count alone.
    for (int i = 0; i < 65536; ++i) many.insert(numbered("k", i), Value::ofInteger(i));
    EXPECT_NE(writeDocument(many), "");
    many.insert("one-more", Value::ofInteger(0));
    EXPECT_EQ(writeDocument(many), "");

    // Output beyond 1 MiB fails.
    Table wide;
    // Each string has the largest allowed size, and 16 * 65536 is already 1048576, so keys and
    // quotes push the text over.
    for (int i = 0; i < 16; ++i) wide.insert(numbered("s", i), Value::ofString(std::string(65536, 'x')));
    EXPECT_EQ(writeDocument(wide), "");
}

TEST(TomlWriter, InlineTablesAndTheirArrays) {
    Table in;
    in.isInline = true;
    in.insert("a", Value::ofInteger(1));
    in.insert("s", Value::ofString("x\ny"));
    Table sub;  // not flagged inline, written inline inside one anyway
    sub.insert("b", Value::ofBoolean(true));
    in.insert("sub", Value::ofTable(sub));
    Value arr;
    arr.kind = Kind::tableArray;
    arr.tables = {in, in};
    // Inline tables are values, so the array is written as a list after its key, not as [[list]]
    // sections. Strings inside keep the single-line form, as an inline table may not span lines.
    EXPECT_EQ(writeDocument(rootWith({{"t", Value::ofTable(in)}, {"list", arr}})),
              "t = { a = 1, s = \"x\\ny\", sub = { b = true } }\n"
              "list = [\n    { a = 1, s = \"x\\ny\", sub = { b = true } },\n"
              "    { a = 1, s = \"x\\ny\", sub = { b = true } },\n]\n");
    Table empty;
    empty.isInline = true;
    EXPECT_EQ(writeDocument(rootWith({{"e", Value::ofTable(empty)}})), "e = {}\n");
}

TEST(TomlTable, IndexStaysBalancedAndOrdered) {
    Table t;
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(t.insert(numbered("k", i), Value::ofInteger(i)).added);
    // An existing key changes nothing: entry leads to the old value 500, and no new entry is
    // appended, so k999 is still last below.
    const Table::Inserted again = t.insert("k500", Value::ofInteger(-1));
    EXPECT_FALSE(again.added);
    EXPECT_EQ(t.entry(again.entry).value.integer, 500);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(t.find(numbered("k", i))->integer, i);
    EXPECT_EQ(t.find("k1000"), nullptr);
    EXPECT_EQ(t.find("k"), nullptr);
    // An AVL tree of 1000 nodes is at most 1.44 log2(1002) high.
    EXPECT_LE(t.index[t.root - 1].height, 14);
    EXPECT_EQ(t.entries.front().key, "k0");
    EXPECT_EQ(t.entries.back().key, "k999");
    EXPECT_LT(compareKeys("ab", "abc"), 0);
    EXPECT_GT(compareKeys("b", "abc"), 0);
    EXPECT_LT(compareKeys("", "a"), 0);
    EXPECT_LT(compareKeys("a", "\xC3\xA9"), 0);  // bytes compare unsigned
}

}  // namespace
