/*
 * Builds small QORM files in memory, feeds them to the reader and checks what comes back, both for
 * well-formed files and for damaged ones. A test describes a file as a QormSpec, writeQorm turns
 * it into bytes, and some tests then patch or cut those bytes at computed offsets. The same bytes
 * usually go through decode, which yields a model with float arrays, and unpack, which yields JSON
 * text, since both must agree on what is valid. Failure is reported by an empty or invalid result.
 * The tests share no mutable state and can run in any order.
 */
#include "stage/qorm.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/alloc_trap.h"
#include "support/qorm_test_writer.h"

using velotest::floatWords;
using velotest::QormSpec;
using velotest::writeQorm;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Default element budget, 2^24. It covers the referenced total as well as the stored arrays, so
// tests of the limit pass smaller values.
constexpr std::size_t stageElementLimit = 16777216;
// Default budget of 2^26 bytes for unpack. It bounds the text produced, and the file body only
// loosely.
constexpr std::size_t unpackByteLimit = 67108864;

// 119 characters, with one index reference. Several tests below depend on this length when they
// compare body size, text size and a limit.
const char* linearDoc = R"({"version":"0.5.4","architecture":"Linear",)"
                        R"("config":{"receptive_field":3,"bias":false},"weights":0,"sample_rate":48000})";

// Smallest useful file: version 1, so no metadata block, with 32-bit floats and a single array.
// Index 0 is therefore the only valid reference. The three values are exact in binary and short in
// decimal, so they can be compared with plain equality.
QormSpec linearSpec() {
    QormSpec spec;
    spec.version = 1;
    spec.document = linearDoc;
    spec.arrays = {floatWords({0.5f, -0.25f, 0.125f})};
    return spec;
}

// A small version 2 file with metadata, halves, the shuffle and two arrays, one of
// them referenced twice.
QormSpec richSpec() {
    // The halves are 1.0 and -2.0 in array 0, then 0.5, 2^-24 and -0.0 in array 1. The two arrays
    // differ in length, so mixing them up cannot go unnoticed.
    QormSpec spec;
    spec.version = 2;
    spec.elementType = 1;
    spec.flags = 1;
    spec.meta = R"({"gear_model":"Box","tone_type":"crunch"})";
    spec.document = R"({"architecture":"X","a":{"weights":1},"b":[{"weights":0},{"weights":1}]})";
    spec.arrays = {{0x3C00, 0xC000}, {0x3800, 0x0001, 0x8000}};
    return spec;
}

// Takes the limit as an argument so that a test can put it exactly on or one below the size it
// needs.
qorm::Decoded decodeBytes(const Bytes& bytes, std::size_t limit = stageElementLimit) {
    return qorm::decode(bytes.data(), bytes.size(), limit);
}

std::vector<char> unpackBytes(const Bytes& bytes, std::size_t limit = unpackByteLimit) {
    return qorm::unpack(bytes.data(), bytes.size(), limit);
}

// Gives valid JSON of exactly the given depth for depths of one or more: nested(3) is "[[[]]]".
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(Qorm, DecodesAVersionOneLinearCaptureAndNothingLongerOrShorter) {
    const Bytes bytes = writeQorm(linearSpec());
    const auto decoded = decodeBytes(bytes);
    ASSERT_TRUE(decoded.valid);
    ASSERT_EQ(decoded.arrays.size(), 1u);
    EXPECT_EQ(decoded.arrays[0], (std::vector<float>{0.5f, -0.25f, 0.125f}));
    EXPECT_EQ(decoded.model["architecture"], "Linear");
    EXPECT_EQ(decoded.model["weights"], 0);
    const auto* weights = decoded.weightsOf(decoded.model);
    ASSERT_NE(weights, nullptr);
    // The address is compared, not the contents: weightsOf hands out a pointer into
    // decoded.arrays, so it is usable only while that Decoded object and its arrays stay in place.
    EXPECT_EQ(weights, &decoded.arrays[0]);

    Bytes longer = bytes;
    longer.push_back(0);
    Bytes shorter(bytes.begin(), bytes.end() - 1);
    // The payload must end exactly at the end of the file, so one byte either way is fatal. A
    // rejected file must also leave no partial result: the model is null and no arrays remain,
    // even though the document itself was readable.
    for (const Bytes* b : {&longer, &shorter}) {
        const auto bad = decodeBytes(*b);
        EXPECT_FALSE(bad.valid);
        EXPECT_TRUE(bad.model.is_null());
        EXPECT_TRUE(bad.arrays.empty());
        EXPECT_TRUE(unpackBytes(*b).empty());
    }
}

TEST(Qorm, UnpackGivesTheCompleteDocumentWithWeightListsBack) {
    const Bytes bytes = writeQorm(richSpec());
    const auto text = unpackBytes(bytes);
    ASSERT_FALSE(text.empty());
    const Json doc = Json::parse(text.begin(), text.end());
    EXPECT_EQ(doc["architecture"], "X");
    EXPECT_EQ(doc["a"]["weights"], Json({0.5, 5.960464477539063e-08, -0.0}));
    EXPECT_EQ(doc["b"][0]["weights"], Json({1.0, -2.0}));
    EXPECT_EQ(doc["b"][1]["weights"], doc["a"]["weights"]);
    // The comparison above cannot see the sign, because 0.0 == -0.0 is true. This line proves that
    // negative zero survives both the widening and the trip through text.
    EXPECT_TRUE(std::signbit(doc["a"]["weights"][2].get<double>()));
    // Compact text: no indentation or spaces between tokens.
    EXPECT_EQ(std::string(text.begin(), text.end()).find_first_of(" \n"), std::string::npos);

    const auto decoded = decodeBytes(bytes);
    ASSERT_TRUE(decoded.valid);
    // The node sits inside a list and its index is 1, so the lookup has to use the node's own
    // value rather than its position or the root.
    EXPECT_EQ(decoded.weightsOf(decoded.model["b"][1]), &decoded.arrays[1]);
}

TEST(Qorm, VersionTwoWithoutMetadataIsValidAndHasNoMeta) {
    QormSpec spec = linearSpec();
    spec.version = 2;
    const Bytes bytes = writeQorm(spec);
    EXPECT_TRUE(decodeBytes(bytes).valid);
    EXPECT_FALSE(unpackBytes(bytes).empty());
    // An empty map is also what readMeta gives for unusable metadata, so a caller cannot tell
    // "none" from "bad" here.
    EXPECT_TRUE(qorm::readMeta(bytes.data(), bytes.size()).empty());
}

TEST(Qorm, ShuffledPayloadIsLaidOutInBytePlanes) {
    QormSpec spec;
    spec.version = 1;
    spec.flags = 1;
    spec.document = R"({"weights":0})";
    spec.arrays = {floatWords({1.0f, 2.0f})};
    const Bytes bytes = writeQorm(spec);
    // Two floats of four bytes are the last eight bytes of the file. Stored low byte first, 1.0f
    // is 00 00 80 3F and 2.0f is 00 00 00 40. Taking byte 0 of both, then byte 1, and so on gives
    // 00 00, 00 00, 80 00, 3F 40.
    const Bytes payload(bytes.end() - 8, bytes.end());
    EXPECT_EQ(payload, (Bytes{0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x3F, 0x40}));
    const auto decoded = decodeBytes(bytes);
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.arrays[0], (std::vector<float>{1.0f, 2.0f}));

    // The planes span the whole payload, not one array: several arrays of floats and
    // halves come back the same with and without the shuffle.
    for (std::uint8_t type : {0, 1}) {
        QormSpec multi;
        multi.version = 1;
        multi.elementType = type;
        // The references run 0, 2, 1 while the arrays are stored 0, 1, 2, so decoding must follow
        // storage order. The last array is empty and must still take its place in the list.
        multi.document = R"({"a":{"weights":0},"b":{"weights":2},"c":{"weights":1}})";
        multi.arrays = type == 0 ? std::vector<std::vector<std::uint32_t>>{floatWords({1.5f, -3.0f}),
                                                                           floatWords({7.0f}), floatWords({})}
                                 : std::vector<std::vector<std::uint32_t>>{{0x3E00, 0xC200}, {0x4700}, {}};
        const auto plain = decodeBytes(writeQorm(multi));
        multi.flags = 1;
        const auto shuffled = decodeBytes(writeQorm(multi));
        SCOPED_TRACE(int(type));
        ASSERT_TRUE(plain.valid);
        ASSERT_TRUE(shuffled.valid);
        EXPECT_EQ(plain.arrays, shuffled.arrays);
        EXPECT_EQ(plain.arrays[0], (std::vector<float>{1.5f, -3.0f}));
        EXPECT_EQ(plain.arrays[1], (std::vector<float>{7.0f}));
        EXPECT_TRUE(plain.arrays[2].empty());
    }
}

TEST(Qorm, HalvesWidenExactly) {
    struct Case {
        std::uint16_t half;
        float expected;
    };
    // The table sits on the edges of the format: 0x03FF is the largest subnormal and 0x0400 the
    // smallest normal number, 0x7BFF the largest finite one. For an ordinary value, 0x3555 has
    // exponent 13 and fraction 341, which gives 2^-2 * (1 + 341/1024) = 0.333251953125.
    const Case cases[] = {
        {0x3C00, 1.0f},
        {0x0001, std::ldexp(1.0f, -24)},
        {0x03FF, 1023 * std::ldexp(1.0f, -24)},
        {0x0400, std::ldexp(1.0f, -14)},
        {0x7BFF, 65504.0f},
        {0xC000, -2.0f},
        {0x3555, 0.333251953125f},
        {0x0000, 0.0f},
        {0x8000, -0.0f},
        {0x8001, -std::ldexp(1.0f, -24)},
        {0x7C00, std::numeric_limits<float>::infinity()},
        {0xFC00, -std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.half);
        const float w = qorm::halfToFloat(c.half);
        EXPECT_EQ(w, c.expected);
        EXPECT_EQ(std::signbit(w), std::signbit(c.expected));
    }
    // NaN is unequal to itself, so it cannot go in the table. In 0x7C01 only the lowest fraction
    // bit is set; losing it while widening would turn the value into infinity.
    EXPECT_TRUE(std::isnan(qorm::halfToFloat(0x7E00)));
    EXPECT_TRUE(std::isnan(qorm::halfToFloat(0x7C01)));
}

TEST(Qorm, NonFiniteWeightsMakeTheContainerInvalid) {
    // halfToFloat widens infinities and NaN without complaint, so the refusal has to happen in the
    // container reader. JSON has no way to write such numbers. The bad word follows a finite one,
    // so checking just the first element would not be enough.
    for (const std::uint32_t word : {0x7C00u, 0x7E00u, 0xFC00u}) {
        QormSpec spec;
        spec.version = 1;
        spec.elementType = 1;
        spec.document = R"({"weights":0})";
        spec.arrays = {{0x3C00, word}};
        const Bytes bytes = writeQorm(spec);
        EXPECT_FALSE(decodeBytes(bytes).valid);
        EXPECT_TRUE(unpackBytes(bytes).empty());
    }
    QormSpec spec = linearSpec();
    spec.arrays = {floatWords({1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f})};
    EXPECT_FALSE(decodeBytes(writeQorm(spec)).valid);
}

TEST(Qorm, NestingCheckCountsBracketsOutsideStrings) {
    struct Case {
        std::string text;
        bool passes;
    };
    // The limit is 128 levels, with objects and lists counted alike: an object around nested(127)
    // reaches 128 and passes. This is a depth count, not a syntax check, so the malformed texts at
    // the end pass too. The last one stops right after a backslash, where skipping the escaped
    // character must not run past the end.
    const Case cases[] = {
        {nested(128), true},
        {nested(129), false},
        {"{\"a\":" + nested(127) + "}", true},
        {"{\"a\":" + nested(128) + "}", false},
        {"[\"" + std::string(200, '[') + "\"]", true},
        {"[\"\\\"" + std::string(200, '{') + "\"]", true},  // an escaped quote does not end the string
        {std::string(300, ']') + nested(128), true},        // closing below zero does not go negative
        {"\"" + std::string(200, '['), true},               // ends inside a string
        {"\"\\", true},
    };
    for (const auto& c : cases) {
        // The texts run to hundreds of brackets, so the trace shows only the start.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(qorm::checkNesting(c.text.data(), c.text.size()), c.passes);
    }

    // The enclosing object is itself one level, hence depth - 1 inside it. Document and metadata
    // are held to the same limit, and going over it gives the usual empty result.
    for (int depth : {128, 129}) {
        QormSpec spec = linearSpec();
        spec.document = R"({"weights":0,"deep":)" + nested(depth - 1) + "}";
        const Bytes bytes = writeQorm(spec);
        SCOPED_TRACE(depth);
        EXPECT_EQ(decodeBytes(bytes).valid, depth == 128);
        EXPECT_EQ(unpackBytes(bytes).empty(), depth != 128);
        spec.version = 2;
        spec.meta = R"({"x":)" + nested(depth - 1) + "}";
        const Bytes withMeta = writeQorm(spec);
        EXPECT_EQ(qorm::readMeta(withMeta.data(), withMeta.size()).empty(), depth != 128);
    }
}

TEST(Qorm, WeightIndicesAreCheckedAndOtherWeightsPassThrough) {
    struct Case {
        const char* document;
        bool valid;
    };
    // The file holds one array, so N is 1. The value 18446744073709551615 is 2^64 - 1, which would
    // become -1 if squeezed into a signed integer. Only integers count as references: a list, the
    // string "0" and the number 0.0 are left alone. In the last case nothing refers to the stored
    // array, and that is allowed.
    const Case cases[] = {
        {R"({"weights":1})", false},  // equal to N
        {R"({"weights":-1})", false},
        {R"({"weights":18446744073709551615})", false},
        {R"({"x":[{"y":{"weights":5}}]})", false},
        {R"({"weights":[1.5,2.5],"w":{"weights":0}})", true},
        {R"({"weights":"0","other":{"weights":0.0}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        QormSpec spec = linearSpec();
        spec.document = c.document;
        const Bytes bytes = writeQorm(spec);
        EXPECT_EQ(decodeBytes(bytes).valid, c.valid);
        EXPECT_EQ(unpackBytes(bytes).empty(), !c.valid);
    }

    QormSpec spec = linearSpec();
    spec.document = R"({"weights":[1.5,2.5],"w":{"weights":0}})";
    const auto text = unpackBytes(writeQorm(spec));
    const Json doc = Json::parse(text.begin(), text.end());
    EXPECT_EQ(doc["weights"], Json({1.5, 2.5}));
    EXPECT_EQ(doc["w"]["weights"], Json({0.5, -0.25, 0.125}));

    const auto decoded = decodeBytes(writeQorm(spec));
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.weightsOf(decoded.model), nullptr);  // an array, not an index
    // weightsOf accepts any JSON value, not just nodes of the decoded model, so it has to check
    // type, presence and range itself instead of relying on the check made by decode.
    EXPECT_EQ(decoded.weightsOf(Json::array()), nullptr);
    EXPECT_EQ(decoded.weightsOf(Json{{"weights", -1}}), nullptr);
    EXPECT_EQ(decoded.weightsOf(Json{{"weights", 1}}), nullptr);
    EXPECT_EQ(decoded.weightsOf(Json::object()), nullptr);
    EXPECT_EQ(decoded.weightsOf(Json{{"weights", 0}}), &decoded.arrays[0]);
}

TEST(Qorm, DecodeLimitsElementsAndReferencedTotals) {
    const Bytes bytes = writeQorm(linearSpec());
    // The limit is inclusive: three elements fit in 3 but not in 2.
    EXPECT_TRUE(decodeBytes(bytes, 3).valid);
    EXPECT_FALSE(decodeBytes(bytes, 2).valid);

    // Three elements referenced twice count six against the limit.
    QormSpec twice = linearSpec();
    twice.document = R"({"a":{"weights":0},"b":{"weights":0}})";
    const Bytes twiceBytes = writeQorm(twice);
    EXPECT_TRUE(decodeBytes(twiceBytes, 6).valid);
    // At 5 the three stored elements are within the limit, so it is the referenced total of six
    // that causes the refusal.
    EXPECT_FALSE(decodeBytes(twiceBytes, 5).valid);
}

TEST(Qorm, UnpackBodyMayExceedTheLimitByAtMost4096Bytes) {
    // Many empty arrays make the body much larger than the text it unpacks to.
    QormSpec spec = linearSpec();
    // Adds 1199 empty arrays, each costing four bytes for its count and no payload. The body is
    // everything after the 8-byte header: 4 + 119 + 4 + 4800 + 12 = 4939 bytes.
    spec.arrays.resize(1200);
    const Bytes bytes = writeQorm(spec);
    const std::size_t body = bytes.size() - 8;
    // Makes sure that even the smaller limit, 4939 - 4097 = 842, leaves ample room for the text,
    // which is about 135 characters. The two results below can then differ only because of the
    // body rule.
    ASSERT_GT(body, 4097u + std::strlen(linearDoc) + 64);
    EXPECT_FALSE(unpackBytes(bytes, body - 4096).empty());
    EXPECT_TRUE(unpackBytes(bytes, body - 4097).empty());

    // The text itself is held to the limit.
    const auto text = unpackBytes(writeQorm(linearSpec()));
    ASSERT_FALSE(text.empty());
    EXPECT_FALSE(unpackBytes(writeQorm(linearSpec()), text.size()).empty());
    // The body is 143 bytes here, far inside the extra 4096, so the length of the text alone
    // decides.
    EXPECT_TRUE(unpackBytes(writeQorm(linearSpec()), text.size() - 1).empty());
}

TEST(Qorm, UnpackRefusesReferencesThatWouldExpandPastTheLimit) {
    // A few kilobytes of references to one array of a million halves would unpack to
    // billions of JSON numbers; the limit must stop that before they are built.
    QormSpec spec = linearSpec();
    spec.elementType = 1;
    std::string doc = "[";
    for (int i = 0; i < 4000; ++i) doc += i == 0 ? "{\"weights\":0}" : ",{\"weights\":0}";
    spec.document = doc + "]";
    // The array takes 2,000,000 bytes and the document 56,001, well under the default byte limit,
    // so the size of the body cannot be what stops this file.
    spec.arrays = {std::vector<std::uint32_t>(1000000, 0x3C00)};
    EXPECT_TRUE(unpackBytes(writeQorm(spec)).empty());

    // References that stay within the limit still unpack, each one in full.
    spec.arrays = {std::vector<std::uint32_t>(3, 0x3C00)};
    const auto text = unpackBytes(writeQorm(spec));
    ASSERT_FALSE(text.empty());
    const Json parsed = Json::parse(text.begin(), text.end());
    ASSERT_EQ(parsed.size(), 4000u);
    EXPECT_EQ(parsed[3999]["weights"], Json::array({1.0, 1.0, 1.0}));
}

TEST(Qorm, ReadMetaGivesEveryValueAsText) {
    QormSpec spec = linearSpec();
    spec.version = 2;
    // Strings lose their quotes, while other values keep their JSON form. A fraction is printed
    // with six decimals, so 0.25 becomes "0.250000", and a nested list becomes one compact string
    // with the spaces removed.
    spec.meta =
        R"({"a": 1, "b": true, "c": "x", "d": null, "e": 0.25, "f": -7, "g": [1, {"h": false}], "i": false})";
    const Bytes bytes = writeQorm(spec);
    const auto meta = qorm::readMeta(bytes.data(), bytes.size());
    const std::map<std::string, std::string> expected = {{"a", "1"},
                                                         {"b", "true"},
                                                         {"c", "x"},
                                                         {"d", "null"},
                                                         {"e", "0.250000"},
                                                         {"f", "-7"},
                                                         {"g", "[1,{\"h\":false}]"},
                                                         {"i", "false"}};
    EXPECT_EQ(meta, expected);

    struct Case {
        const char* name;
        std::string meta;
    };
    // The metadata root has to be an object, and comments are not accepted even after a complete
    // one.
    const Case empties[] = {
        {"array", "[1,2]"}, {"text", "\"x\""}, {"broken", "{\"a\":"}, {"comment", "{} // c"}};
    for (const auto& c : empties) {
        SCOPED_TRACE(c.name);
        spec.meta = c.meta;
        const Bytes b = writeQorm(spec);
        EXPECT_TRUE(qorm::readMeta(b.data(), b.size()).empty());
    }

    // Only the magic, the version byte and the metadata length matter here.
    spec.meta = R"({"k":"v"})";
    Bytes odd = writeQorm(spec);
    // Byte 4 is the version and byte 6 the element type; decode would refuse both values. The
    // resize then drops everything behind the metadata, so readMeta works on the start of a file
    // alone.
    odd[4] = 7;
    odd[6] = 9;
    odd.resize(10 + spec.meta.size());
    EXPECT_EQ(qorm::readMeta(odd.data(), odd.size()).at("k"), "v");
    const Bytes v1 = writeQorm(linearSpec());
    // In version 1 the document length starts at offset 8, where version 2 keeps the metadata
    // length. The version byte has to be checked first, or 119 would be taken for the size of a
    // metadata block.
    EXPECT_TRUE(qorm::readMeta(v1.data(), v1.size()).empty());
}

TEST(Qorm, MagicTestLooksAtTheFirstFourBytesOnly) {
    const Bytes justMagic = {'Q', 'O', 'R', 'M'};
    // A match says nothing about the rest: these same four bytes pass here and are refused by
    // decode further down.
    EXPECT_TRUE(qorm::isQorm(justMagic.data(), 4));
    EXPECT_FALSE(qorm::isQorm(justMagic.data(), 3));
    EXPECT_FALSE(qorm::isQorm(nullptr, 4));
    const Bytes other = {'Q', 'O', 'R', 'm', 1};
    EXPECT_FALSE(qorm::isQorm(other.data(), other.size()));
    EXPECT_FALSE(decodeBytes(justMagic).valid);
    // A null pointer must be refused even when the given size is not zero.
    EXPECT_FALSE(qorm::decode(nullptr, 100, 100).valid);
    EXPECT_TRUE(qorm::unpack(nullptr, 100, 100).empty());
    EXPECT_TRUE(qorm::readMeta(nullptr, 100).empty());
}

// Every prefix of a valid file is copied into a buffer of exactly its size, so a read
// past the end shows up under AddressSanitizer.
TEST(Qorm, EveryTruncationIsRejectedWithoutReadingPastTheEnd) {
    const QormSpec spec = richSpec();
    const Bytes full = writeQorm(spec);
    ASSERT_TRUE(decodeBytes(full).valid);
    // Eight header bytes and a two-byte length come before the metadata. From this size on
    // readMeta succeeds, although decode and unpack still refuse the cut file.
    const std::size_t metaEnd = 10 + spec.meta.size();
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        const auto cut = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);
        std::memcpy(cut.get(), full.data(), n);
        EXPECT_FALSE(qorm::decode(cut.get(), n, stageElementLimit).valid);
        EXPECT_TRUE(qorm::unpack(cut.get(), n, unpackByteLimit).empty());
        EXPECT_EQ(qorm::readMeta(cut.get(), n).empty(), n < metaEnd);
        EXPECT_EQ(qorm::isQorm(cut.get(), n), n >= 4);
    }
}

TEST(Qorm, DamagedHeadersAndLyingLengthsAreRejected) {
    const Bytes good = writeQorm(richSpec());
    const QormSpec spec = richSpec();
    // Version 2 layout: 8 header bytes, a 2-byte metadata length, the metadata, a 4-byte document
    // length, the document, a 4-byte array count, one 4-byte element count per array, then the
    // payload. Metadata of 41 bytes and a document of 72 put docLengthAt at 51 and countAt at 127.
    const std::size_t docLengthAt = 10 + spec.meta.size();
    const std::size_t countAt = docLengthAt + 4 + spec.document.size();

    struct Case {
        const char* name;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    };
    // Lengths are stored low byte first and the sizes here are below 256, so patching one byte
    // changes a length by one, such as 72 to 71. The true counts are two arrays, of two and three
    // elements. Claiming one array leaves 14 bytes where two halves need 4; claiming three makes
    // payload bytes serve as the third count.
    const Case cases[] = {
        {"magic", 0, {'q'}},
        {"version 0", 4, {0}},
        {"version 3", 4, {3}},
        {"reserved", 5, {1}},
        {"element type", 6, {2}},
        {"metadata longer than the file", 8, {0xFF, 0xFF}},
        {"metadata one byte longer", 8, {static_cast<std::uint8_t>(spec.meta.size() + 1)}},
        {"document longer than the file", docLengthAt, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"document one byte shorter", docLengthAt, {static_cast<std::uint8_t>(spec.document.size() - 1)}},
        {"array count huge", countAt, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"array count one more", countAt, {3}},
        {"array count one less", countAt, {1}},
        {"element count huge", countAt + 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"element counts sum short", countAt + 4, {1}},
        {"element counts sum long", countAt + 4, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.offset));
        // A heap block of exactly the file's size lets AddressSanitizer catch a lying length that
        // is followed past the end.
        const auto exact = std::make_unique<std::uint8_t[]>(bad.size());
        std::memcpy(exact.get(), bad.data(), bad.size());
        EXPECT_FALSE(qorm::decode(exact.get(), bad.size(), stageElementLimit).valid);
        EXPECT_TRUE(qorm::unpack(exact.get(), bad.size(), unpackByteLimit).empty());
    }

    // Flags other than bit 0 are ignored.
    Bytes flagged = good;
    // Bit 0 was already set in this file, so the payload is still read as shuffled. Clearing it
    // would change the decoded values.
    flagged[7] = 0xFF;
    EXPECT_TRUE(decodeBytes(flagged).valid);

    // A document that is not JSON, or JSON with a comment, is rejected.
    for (const char* doc : {"{\"weights\":0", "{\"weights\":0} x", "{/*c*/\"weights\":0}"}) {
        QormSpec s = linearSpec();
        s.document = doc;
        const Bytes b = writeQorm(s);
        EXPECT_FALSE(decodeBytes(b).valid) << doc;
        EXPECT_TRUE(unpackBytes(b).empty()) << doc;
    }
}

TEST(Qorm, HugeDeclaredSizesAllocateNothingLarge) {
    // A four-gigabyte element count with nothing behind it, and an element limit that
    // the payload exceeds: both fail before the arrays are built.
    QormSpec spec = linearSpec();
    Bytes bytes = writeQorm(spec);
    // Version 1 has no metadata: header, document length, document and array count come before the
    // first element count.
    const std::size_t countAt = 8 + 4 + spec.document.size() + 4;
    bytes[countAt] = bytes[countAt + 1] = bytes[countAt + 2] = bytes[countAt + 3] = 0xFF;
    EXPECT_FALSE(decodeBytes(bytes).valid);
    EXPECT_TRUE(unpackBytes(bytes).empty());

    spec.arrays = {std::vector<std::uint32_t>(1000, velotest::floatBits(0.5f))};
    const Bytes big = writeQorm(spec);
    EXPECT_FALSE(decodeBytes(big, 999).valid);
    EXPECT_TRUE(decodeBytes(big, 1000).valid);
    // The body is 4131 bytes, still within 100 + 4096, so the refusal has to come from the size of
    // the text.
    EXPECT_TRUE(unpackBytes(big, 100).empty());
}

// A 1 MB array referenced 64 times: within the element limit, but its text would
// be at least four characters per element, far past the byte limit. It is refused
// before any list is rebuilt (it had taken hundreds of megabytes of JSON first).
TEST(Qorm, UnpackRefusesReferencesWhoseTextCannotFit) {
    QormSpec spec = linearSpec();
    std::string document = R"({"version":"0.5.4","architecture":"Linear","config":{},"parts":[)";
    for (int i = 0; i < 64; ++i) document += std::string(i ? "," : "") + R"({"weights":0})";
    spec.document = document + "]}";
    // 262,144 elements referenced 64 times make 2^24. At four characters each that is 2^26, twice
    // the limit set below, whereas counting one byte per element would have let it through.
    spec.arrays = {std::vector<std::uint32_t>(262144, velotest::floatBits(0.0f))};
    const Bytes bytes = writeQorm(spec);
    const std::size_t limit = 1u << 25;  // above the 2^24 elements referenced
    {
        // The inner block ends the trap's life right after the one unpack call and its check.
        velotest::AllocationTrap trap;
        EXPECT_TRUE(unpackBytes(bytes, limit).empty());
        EXPECT_LT(trap.count(), 200u) << "the references were expanded before being refused";
    }

    // Four characters per element is a true bound: a text of exactly that size fits.
    QormSpec small = linearSpec();
    // The 13-character document plus 4 * 3 is 25, exactly the length of the final text. The
    // brackets add two characters, but the replaced index and the missing last comma save two. A
    // stricter estimate would refuse this file.
    small.document = R"({"weights":0})";
    small.arrays = {floatWords({0.0f, 0.0f, 0.0f})};
    const auto text = unpackBytes(writeQorm(small));
    ASSERT_EQ(std::string(text.begin(), text.end()), R"({"weights":[0.0,0.0,0.0]})");
    EXPECT_FALSE(unpackBytes(writeQorm(small), text.size()).empty());
}
