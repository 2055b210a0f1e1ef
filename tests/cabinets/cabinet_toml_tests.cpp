/*
 * Checks the text form of a cabinet definition in both directions. A `State` goes through
 * `writeCabinetToml` to a string, and `readCabinetToml` turns that string back into an optional
 * `State`. Failure shows as an empty string from the writer and as an empty optional from the
 * reader. The tests pin the exact text first, then rounding and round trips, then the accepted and
 * refused inputs. They lean on the default values of `State`, so a changed default breaks the
 * expected strings here.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "cabinets/cabinet_toml.h"

namespace {

using cabir::State;

// Hides the pointer and length pair the reader takes. A refused text comes back as an empty
// optional, so callers test the result before they look inside.
std::optional<State> readText(const std::string& text) {
    return readCabinetToml(text.data(), text.size());
}

// A default `State` has an empty box, which the reader refuses. Round trips therefore start from a
// record that differs from the default in its box alone.
State withBox(const char* box) {
    State s;
    s.box = box;
    return s;
}

// Key order and the number of decimals are part of the expectation. Speaker, wall, cone, room, the
// model of microphone A and the whole equaliser are absent because they hold their defaults, while
// the "u87" of microphone B is written although it is the default too.
const char* const defaultText =
    "cabir = 1\n"
    "box = \"4x12-closed\"\n"
    "back = \"own\"\n"
    "horn = true\n"
    "horn_db = 0\n"
    "blend = 0.500\n"
    "align = true\n"
    "invert = false\n"
    "\n"
    "[mic.a]\n"
    "on = true\n"
    "x = -0.300\n"
    "y = 0.000\n"
    "distance = 0.050\n"
    "angle = 0.0\n"
    "\n"
    "[mic.b]\n"
    "on = false\n"
    "model = \"u87\"\n"
    "x = 0.400\n"
    "y = 0.000\n"
    "distance = 0.250\n"
    "angle = 0.0\n"
    "shift = 0.000\n";

TEST(CabinetToml, WritesTheDefaultRecordExactly) {
    EXPECT_EQ(writeCabinetToml(withBox("4x12-closed")), defaultText);
    const auto back = readText(defaultText);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, withBox("4x12-closed"));
}

TEST(CabinetToml, WritesTheOptionalKeysAndTheEqualiser) {
    State s = withBox("2x12-open");
    s.speaker = "bright";
    s.wall = true;
    s.cone = "paper";
    s.room = "studio";
    s.back = cabir::backHalf;
    s.eq.on = true;
    // 76.5 is exact in binary, so it tells the rounding rules apart: half to even would write 76,
    // the expected text has 77.
    s.eq.high_pass = 76.5;  // halves go away from zero
    s.eq.low_pass = 6795.2;
    s.eq.high_pass_slope = 48;
    s.eq.low_pass_slope = 24;
    // Index 1 is the table `[eq.bell2]`, as the array counts from 0 and the text from 1. -2.25 is
    // another exact half and becomes -2.3, where half to even would give -2.2.
    s.eq.bells[1].db = -2.25;
    s.eq.bells[2].q = 0.707;
    // The optional root keys sit between `back` and `horn`, in a fixed order that does not follow
    // the assignments above. The equaliser comes last, with its three bells written even where one
    // has no change.
    const std::string expected =
        "cabir = 1\n"
        "box = \"2x12-open\"\n"
        "back = \"half\"\n"
        "speaker = \"bright\"\n"
        "wall = true\n"
        "cone = \"paper\"\n"
        "room = \"studio\"\n"
        "horn = true\n"
        "horn_db = 0\n"
        "blend = 0.500\n"
        "align = true\n"
        "invert = false\n"
        "\n[mic.a]\non = true\nx = -0.300\ny = 0.000\ndistance = 0.050\nangle = 0.0\n"
        "\n[mic.b]\non = false\nmodel = \"u87\"\nx = 0.400\ny = 0.000\ndistance = 0.250\nangle = 0.0\n"
        "shift = 0.000\n"
        "\n[eq]\non = true\nhigh_pass = 77\nlow_pass = 6795\nhigh_pass_slope = 48\nlow_pass_slope = 24\n"
        "\n[eq.bell1]\nhz = 250\ndb = 0.0\nq = 1.00\n"
        "\n[eq.bell2]\nhz = 800\ndb = -2.3\nq = 1.00\n"
        "\n[eq.bell3]\nhz = 3500\ndb = 0.0\nq = 0.71\n";
    EXPECT_EQ(writeCabinetToml(s), expected);
}

TEST(CabinetToml, OneChangedBandWritesTheWholeEqualiser) {
    State s = withBox("4x12-closed");
    // The equaliser stays off and one gain moves from 0.0 to 3.0. That is enough to bring out the
    // `[eq]` table and all three bells, so a setting made while the equaliser is off is not lost
    // on saving.
    s.eq.bells[0].db = 3.0;
    const std::string text = writeCabinetToml(s);
    for (const char* part : {"[eq]\n", "on = false\n", "high_pass = 0\n", "low_pass_slope = 12\n",
                             "[eq.bell1]\n", "[eq.bell2]\n", "[eq.bell3]\n", "db = 3.0\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // The microphones are written as `[mic.a]` and `[mic.b]` without a header for their parent
    // table.
    EXPECT_EQ(text.find("[mic]"), std::string::npos);
}

TEST(CabinetToml, RoundTripKeepsTheWrittenPrecision) {
    State s = withBox("1x12-open");
    s.back = cabir::backPorted;
    s.horn = false;
    // `horn_db` is written as a whole number, so -6.4 becomes -6. The reader refuses a decimal
    // there, so a writer that kept the fraction would produce text that cannot be read back.
    s.horn_db = -6.4;
    s.blend = 0.12345;
    s.align = false;
    s.invert = true;
    s.shift = -1.2346;
    // The order is on, model, x, y, distance, angle. Lengths keep three decimals and the angle
    // one: -1.4996 becomes -1.500, 0.0304 becomes 0.030 and 44.96 becomes 45.0.
    s.mic_a = {true, "sm57", 0.1234, -1.4996, 0.0304, 44.96};
    // These values need no rounding, which is why microphone B can be compared as a whole further
    // down while microphone A is checked field by field.
    s.mic_b = {true, "ribbon", -1.5, 1.5, 2.0, 90.0};
    s.eq.on = true;
    s.eq.high_pass = 99.5;
    s.eq.low_pass = 12000.4;
    // The order is hz, db, q, with zero, one and two decimals: 4321.6 becomes 4322, -11.96 becomes
    // -12.0 and 3.333 becomes 3.33.
    s.eq.bells[2] = {4321.6, -11.96, 3.333};

    const std::string text = writeCabinetToml(s);
    const auto back = readText(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->horn_db, -6.0);
    EXPECT_DOUBLE_EQ(back->blend, 0.123);
    EXPECT_DOUBLE_EQ(back->shift, -1.235);
    EXPECT_DOUBLE_EQ(back->mic_a.x, 0.123);
    EXPECT_DOUBLE_EQ(back->mic_a.y, -1.5);
    EXPECT_DOUBLE_EQ(back->mic_a.distance, 0.030);
    EXPECT_DOUBLE_EQ(back->mic_a.angle, 45.0);
    EXPECT_EQ(back->mic_b, s.mic_b);
    EXPECT_EQ(back->eq.high_pass, 100.0);
    EXPECT_EQ(back->eq.low_pass, 12000.0);
    EXPECT_EQ(back->eq.bells[2].hz, 4322.0);
    EXPECT_DOUBLE_EQ(back->eq.bells[2].db, -12.0);
    EXPECT_DOUBLE_EQ(back->eq.bells[2].q, 3.33);
    EXPECT_EQ(back->back, s.back);
    EXPECT_FALSE(back->horn);
    EXPECT_FALSE(back->align);
    EXPECT_TRUE(back->invert);
    // Written again, the text does not move.
    EXPECT_EQ(writeCabinetToml(*back), text);

    // Microphone B without a model stays without one (its absent key means "u87"),
    // and so does microphone A, whose absent key means none.
    s.mic_a.model.clear();
    // The writer has to put an empty model into the text for microphone B. If it dropped the key,
    // reading would bring "u87" back.
    s.mic_b.model.clear();
    const auto bare = readText(writeCabinetToml(s));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->mic_a.model, "");
    EXPECT_EQ(bare->mic_b.model, "");
}

TEST(CabinetToml, BackWordsOutsideTheRangeClamp) {
    struct Case {
        int32_t back;
        const char* word;
        int32_t readBack;
    };
    // The range runs from -1 to 3. 7 is pulled down to 3 and written as "half", -5 is pulled up to
    // -1 and written as "own", and the two values inside the range pass unchanged.
    for (const Case c : {Case{7, "half", 3}, Case{-5, "own", -1}, Case{0, "closed", 0}, Case{2, "open", 2}}) {
        SCOPED_TRACE(c.back);
        State s = withBox("4x12-closed");
        s.back = static_cast<cabir::Back>(c.back);
        const std::string text = writeCabinetToml(s);
        EXPECT_NE(text.find(std::string("back = \"") + c.word + "\"\n"), std::string::npos);
        EXPECT_EQ(readText(text)->back, c.readBack);
    }
}

// One field that cannot be written empties the whole result, so a caller never stores a text with
// a piece left out.
TEST(CabinetToml, WriterRefusesWhatItCannotWriteWhole) {
    State nanBlend = withBox("4x12-closed");
    nanBlend.blend = std::numeric_limits<double>::quiet_NaN();
    State hugeX = withBox("4x12-closed");
    // Three decimals mean scaling by 1000, which gives 1e16. Beyond 2^53, about 9.007e15, a double
    // can no longer hold every whole number.
    hugeX.mic_b.x = 1e13;  // times 1000 is beyond 2^53
    State badUtf8 = withBox("4x12-closed");
    // 0xC3 opens a two-byte UTF-8 sequence and "(" is no continuation byte, so the string is
    // malformed.
    badUtf8.speaker = "\xC3(";
    State longRoom = withBox("4x12-closed");
    // 65537 is one more than 65536, or 2^16.
    longRoom.room.assign(65537, 'r');
    State infShift = withBox("4x12-closed");
    infShift.shift = -std::numeric_limits<double>::infinity();
    // Each record differs from a writable one in a single field, so the empty string can be put
    // down to that field.
    for (const State* s : {&nanBlend, &hugeX, &badUtf8, &longRoom, &infShift})
        EXPECT_EQ(writeCabinetToml(*s), "");
}

TEST(CabinetToml, TinyNegativeValuesKeepTheirSign) {
    State s = withBox("4x12-closed");
    // Scaled by 1000 this is -0.1, which rounds to negative zero. The sign must survive in the
    // text as "-0.000".
    s.mic_a.y = -0.0001;
    const std::string text = writeCabinetToml(s);
    EXPECT_NE(text.find("y = -0.000\n"), std::string::npos);
    const auto back = readText(text);
    ASSERT_TRUE(back);
    // -0.0 compares equal to 0.0, so a plain comparison would not notice a lost sign.
    EXPECT_TRUE(std::signbit(back->mic_a.y));
}

TEST(CabinetToml, ReadsAndRefusesByTheRules) {
    // This head is accepted by itself in the first row. A row that appends something to it and is
    // refused is therefore refused for what it appends.
    const std::string head = "cabir = 1\nbox = \"4x12-closed\"\n";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Unknown keys and tables are passed over, which is why `shift` under `[mic.a]` is accepted at
    // any value. A known key with the wrong type or range refuses the whole text. An integer may
    // stand for a decimal, as in `blend = 1`, but a decimal may not stand for an integer. An
    // unknown `back` word is the exception and is accepted.
    const Case cases[] = {
        {"minimal", head, true},
        {"no version", "box = \"4x12-closed\"\n", false},
        {"version 2", "cabir = 2\nbox = \"x\"\n", false},
        {"version as decimal", "cabir = 1.0\nbox = \"x\"\n", false},
        {"no box", "cabir = 1\n", false},
        {"empty box", "cabir = 1\nbox = \"\"\n", false},
        {"box not a string", "cabir = 1\nbox = 4\n", false},
        {"parse error", head + "blend = \n", false},
        {"byte order mark", "\xEF\xBB\xBF" + head, false},
        {"unknown back word", head + "back = \"sideways\"\n", true},
        {"horn_db decimal", head + "horn_db = -6.5\n", false},
        {"horn_db out of range", head + "horn_db = 1\n", false},
        {"horn as integer", head + "horn = 1\n", false},
        {"blend integer", head + "blend = 1\n", true},
        {"blend above 1", head + "blend = 1.001\n", false},
        {"extra root key", head + "colour = \"red\"\n", true},
        {"extra key in mic.a", head + "[mic.a]\nglue = true\n", true},
        {"extra key in eq", head + "[eq]\nshape = 1\n", true},
        {"extra table bell4", head + "[eq.bell4]\nhz = 100\n", true},
        {"mic a plain value", head + "mic = 3\n", false},
        {"mic.a array of tables", head + "[[mic.a]]\nx = 0.1\n", false},
        {"inline mic tables", head + "mic = { a = { x = 0.5 }, b = { on = true } }\n", true},
        {"distance at its floor", head + "[mic.a]\ndistance = 0.001\n", true},
        {"distance below", head + "[mic.a]\ndistance = 0.0009\n", false},
        {"angle above", head + "[mic.b]\nangle = 90.1\n", false},
        {"shift on a", head + "[mic.a]\nshift = 5\n", true},
        {"shift out of range", head + "[mic.b]\nshift = -2.001\n", false},
        {"slope 5", head + "[eq]\nhigh_pass_slope = 5\n", false},
        {"slope 49", head + "[eq]\nlow_pass_slope = 49\n", false},
        {"slope as decimal", head + "[eq]\nhigh_pass_slope = 12.0\n", false},
        {"bell not a table", head + "[eq]\nbell2 = 5\n", false},
        {"bell q too small", head + "[eq.bell1]\nq = 0.09\n", false},
        {"low_pass at the top", head + "[eq]\nlow_pass = 24000\n", true},
        {"eq plain value", head + "eq = true\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readText(c.text).has_value(), c.accepted);
    }
}

TEST(CabinetToml, ReadsValuesAndSnapsSlopes) {
    const std::string head = "cabir = 1\nbox = \"4x12-closed\"\n";
    const auto inlineMic =
        readText(head + "back = \"sideways\"\nmic = { a = { x = 0.5 }, b = { on = true } }\n");
    ASSERT_TRUE(inlineMic);
    // The unknown word falls back to the default instead of failing the read.
    EXPECT_EQ(inlineMic->back, cabir::backOwn);
    EXPECT_EQ(inlineMic->mic_a.x, 0.5);
    EXPECT_TRUE(inlineMic->mic_b.on);
    // The inline table sets `on` and nothing else, so the absent model key takes its default.
    EXPECT_EQ(inlineMic->mic_b.model, "u87");

    struct Case {
        int written;
        int32_t snapped;
    };
    // Slopes snap to the nearest of 6, 12, 24 and 48, and a value halfway between two goes up: 9
    // becomes 12, 18 becomes 24 and 36 becomes 48. Just below halfway it goes down, so 8 becomes 6
    // and 35 becomes 24.
    for (const Case c : {Case{6, 6}, Case{7, 6}, Case{8, 6}, Case{9, 12}, Case{17, 12}, Case{18, 24},
                         Case{30, 24}, Case{35, 24}, Case{36, 48}, Case{40, 48}, Case{48, 48}}) {
        SCOPED_TRACE(c.written);
        const auto s = readText(head + "[eq]\nhigh_pass_slope = " + std::to_string(c.written) +
                                "\nlow_pass_slope = " + std::to_string(c.written) + "\n");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->eq.high_pass_slope, c.snapped);
        EXPECT_EQ(s->eq.low_pass_slope, c.snapped);
    }
    const auto blend = readText(head + "blend = 1\n");
    ASSERT_TRUE(blend);
    EXPECT_EQ(blend->blend, 1.0);
}

TEST(CabinetToml, DefaultRecordIsNotAValidDefinition) {
    const State s;
    EXPECT_TRUE(s.box.empty());
    EXPECT_FALSE(s.mic_b.on);
    EXPECT_EQ(s.mic_b.model, "u87");
    // Written, it says so; read, it is refused for its empty box.
    const std::string text = writeCabinetToml(s);
    EXPECT_NE(text.find("model = \"u87\"\nx = 0.400\ny = 0.000\ndistance = 0.250\n"), std::string::npos);
    EXPECT_FALSE(readText(text));
}

TEST(CabinetToml, AMicHeaderInsideAStringSurvivesTheWriter) {
    State s = withBox("4x12-closed");
    // The value contains line breaks and lines that look like table headers. A writer that
    // searched its finished text for such a header would cut into this string, and the round trip
    // would then fail.
    s.room = "x\n[mic]\n\n[mic.a]\n";
    const std::string text = writeCabinetToml(s);
    const auto back = readText(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->room, s.room);
    EXPECT_EQ(writeCabinetToml(*back), text);
}

}  // namespace
