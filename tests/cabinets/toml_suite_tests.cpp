// The public TOML conformance cases, sorted against our subset: every accepted
// case must give its expected document, every refused one a parse error (with
// its code where the sorting fixed one).
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cabinets/toml_reader.h"
#include "cabinets/toml_writer.h"
#include "support/fixtures.h"

namespace {

using namespace velomamp::toml;

// Binary mode keeps \r\n as it stands, which matters to cases about line ends. A file that cannot
// be opened gives an empty string, so a missing .json shows as a mismatch.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void jsonString(std::string& out, const std::string& s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        // Without the cast a signed char would make bytes from 0x80 up negative, so below 0x20,
        // and UTF-8 text would be escaped instead of passing through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Declared ahead because jsonValue and jsonTable call each other for nested tables.
void jsonTable(std::string& out, const Table& t);

// The value is a JSON string for every type, so 1_000 gives {"type":"integer","value":"1000"} and
// no digits are lost to a number format. type is appended unescaped and must be a plain word.
void jsonScalar(std::string& out, const char* type, const std::string& v) {
    out += "{\"type\":\"";
    out += type;
    out += "\",\"value\":";
    jsonString(out, v);
    out += '}';
}

// A scalar in the writer's own form, so decimals keep their exact digits.
std::string scalarText(const Value& v) {
    Writer w;
    writeValue(w, v, false);
    return w.text;
}

// Scalars become typed objects, while arrays and tables become bare JSON arrays and objects. There
// is no default case: a new Kind without a case here would add nothing and leave broken JSON.
void jsonValue(std::string& out, const Value& v) {
    switch (v.kind) {
        case Kind::string:
            jsonScalar(out, "string", v.text);
            break;
        case Kind::integer:
            jsonScalar(out, "integer", scalarText(v));
            break;
        case Kind::decimal:
            jsonScalar(out, "decimal", scalarText(v));
            break;
        case Kind::boolean:
            jsonScalar(out, "boolean", v.boolean ? "true" : "false");
            break;
        case Kind::array:
            out += '[';
            for (size_t i = 0; i < v.values.size(); ++i) {
                if (i > 0) out += ',';
                jsonValue(out, v.values[i]);
            }
            out += ']';
            break;
        case Kind::table:
            jsonTable(out, v.table);
            break;
        case Kind::tableArray:
            out += '[';
            for (size_t i = 0; i < v.tables.size(); ++i) {
                if (i > 0) out += ',';
                jsonTable(out, v.tables[i]);
            }
            out += ']';
            break;
    }
}

// Entries keep their stored order and nothing is sorted or spaced, so the expected .json must use
// the same order and the same compact form.
void jsonTable(std::string& out, const Table& t) {
    out += '{';
    for (size_t i = 0; i < t.entries.size(); ++i) {
        if (i > 0) out += ',';
        jsonString(out, t.entries[i].key);
        out += ':';
        jsonValue(out, t.entries[i].value);
    }
    out += '}';
}

// Takes off the line end of a .json file; the text from jsonTable ends in a brace and has none.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

TEST(TomlSuite, AcceptedCasesGiveTheirDocuments) {
    VELO_REQUIRE_FIXTURE(dir, "toml-suite/accept");
    int cases = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        if (item.path().extension() != ".toml") continue;
        SCOPED_TRACE(item.path().filename().string());
        ++cases;
        const std::string text = readFile(item.path());
        const ParseResult r = parse(text);
        // A refusal ends the whole test, not just this case, as the document is dereferenced next.
        ASSERT_TRUE(r.ok()) << "code " << r.error.code << " at " << r.error.line << ":" << r.error.column;
        std::string json;
        jsonTable(json, *r.document);
        auto expected = item.path();
        expected.replace_extension(".json");
        EXPECT_EQ(json, trimmed(readFile(expected)));

        // What the reader accepts, the writer writes (keys before sub-tables,
        // so the order may change once), and that text is a fixed point.
        const std::string written = writeDocument(*r.document);
        // writeDocument gives an empty text both for an empty document and on failure, so
        // comparing the two is what brings a failure to light.
        EXPECT_TRUE(written.empty() == r.document->empty());
        const ParseResult again = parse(written);
        ASSERT_TRUE(again.ok()) << written;
        EXPECT_EQ(writeDocument(*again.document), written);
    }
    // Guards against a pass on an empty or incomplete directory.
    EXPECT_GT(cases, 100);
}

TEST(TomlSuite, RefusedCasesGiveTheirCodes) {
    VELO_REQUIRE_FIXTURE(dir, "toml-suite/refuse");
    int cases = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        if (item.path().extension() != ".toml") continue;
        SCOPED_TRACE(item.path().filename().string());
        ++cases;
        const ParseResult r = parse(readFile(item.path()));
        ASSERT_FALSE(r.ok());
        EXPECT_GE(r.error.line, 1u);
        EXPECT_GE(r.error.column, 1u);
        auto codeFile = item.path();
        codeFile.replace_extension(".code");
        if (std::filesystem::exists(codeFile)) {
            std::istringstream in(readFile(codeFile));
            // Stays 0 if the .code file holds no number, which fails the comparison, since a
            // refusal carries a code from 1 up.
            int code = 0;
            in >> code;
            EXPECT_EQ(r.error.code, code);
        }
    }
    EXPECT_GT(cases, 500);
}

// Damaged versions of the accepted texts: every one is either refused with a
// code and a position or read into a document the writer can write. Run under
// AddressSanitizer, this is where an overrun would show.
TEST(TomlSuite, DamagedTextsNeverBreakTheReader) {
    VELO_REQUIRE_FIXTURE(dir, "toml-suite/accept");
    // A fixed seed, and a plain remainder instead of a distribution, give the same sequence of
    // draws with every standard library.
    std::mt19937 random(20261231);
    // Bytes that carry meaning in TOML, along with a control byte, a UTF-8 lead byte without its
    // continuation, and 0xFF, which UTF-8 never uses.
    const char noise[] = {'"',  '\\', '[', ']',    '{',    '}',    '=', ',', '.',
                          '\n', '\r', '#', '\x01', '\xC3', '\xFF', '0', 'e', ' '};
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        if (item.path().extension() != ".toml") continue;
        SCOPED_TRACE(item.path().filename().string());
        const std::string text = readFile(item.path());
        const auto check = [](const std::string& t) {
            const ParseResult r = parse(t);
            if (r.ok()) {
                EXPECT_EQ(r.error.code, 0);
                EXPECT_TRUE(parse(writeDocument(*r.document)).ok());
            } else {
                EXPECT_GE(r.error.code, 1);
                EXPECT_LE(r.error.code, 31);
                EXPECT_GE(r.error.line, 1u);
            }
        };
        // The added 1 keeps the step above zero for short texts, and there are at most 16 cuts:
        // 1000 bytes give steps of 63, from 0 to 945. A cut may fall inside a character or a \r\n
        // pair.
        for (size_t cut = 0; cut < text.size(); cut += 1 + text.size() / 16) check(text.substr(0, cut));
        for (int n = 0; n < 24 && !text.empty(); ++n) {
            // A fresh copy each time, so damage does not add up. The loop's check for an empty
            // text prevents a remainder by zero below.
            std::string damaged = text;
            const size_t at = random() % damaged.size();
            damaged[at] = noise[random() % sizeof(noise)];
            check(damaged);
        }
    }
}

}  // namespace
