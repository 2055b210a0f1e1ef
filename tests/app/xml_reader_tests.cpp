#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/xml_outline.h"
#include "app/xml_reader.h"
#include "support/comma_locale.h"
#include "support/read_times.h"
#include "support/x_display.h"
#include "support/xml_spelling.h"

namespace {

using tarnwick::appkit::readXml;
using tarnwick::appkit::XmlRead;
using velotest::spelt;

std::string frameworkReads(const std::string& text, bool ignoreEmpty) {
    juce::XmlDocument document(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    document.setEmptyTextElementsIgnored(ignoreEmpty);
    return spelt(document.getDocumentElement().get());
}

std::string oursReads(const std::string& text, bool ignoreEmpty) {
    const auto read = readXml(text.data(), text.size(), ignoreEmpty);
    EXPECT_EQ(read.element == nullptr, read.failure != XmlRead::Failure::none);
    return spelt(read.element.get());
}

// Texts where the framework's reader takes an odd turn.
const std::vector<std::string>& oddTexts() {
    static const std::vector<std::string> texts = {
        // The writer's own form.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state a=\"1\" b=\"x y\"><PARAM id=\"g\" "
        "value=\"0.5\"/></state>",
        // Named entities, in any case, and in text.
        "<a v=\"&lt;&gt;&amp;&quot;&apos;\" w=\"&AMP;&Lt;&QuOt;\">&lt;b&gt; &amp; &quot;</a>",
        // Numbers: control characters the writer spells so, hex, zero (nothing),
        // no digits, letters counted as digits, too many digits, beyond
        // Unicode, a surrogate, a number that wraps round to a letter.
        "<a v=\"&#1;&#9;&#10;&#13;&#31;&#127;&#233;&#x41;&#X4a;&#x1D11E;\"/>",
        "<a v=\"[&#0;][&#x;][&#;][&#12a;][&#1234567890123;][&#x123456789;][&#x110000;][&#xD800;]\"/>",
        "<a v=\"[&#4294967361;][&#xZ1;][&#-5;][&# 5;]\">&#65;&#x42;&#0;&#;</a>",
        // Beyond Unicode, in a value and in text (where the framework keeps
        // only the bytes of the shorter character its bytes read back as).
        "<a v=\"&#x3001aee;&#x7fffffff;&#x110000;\">[&#x3001aee;][&#x7fffffff;][&#x110000;][&#xD800;]</a>",
        // Unknown entities stand for their names; one with no ";" after it is
        // an "&" and ends the value there.
        "<a v=\"&foo;&bar baz;&;\">&foo; &nbsp;</a>",
        "<r><a v=\"x & y\" w=\"z\"/><b/></r>",
        "<r>x & y <b/></r>",
        "<r>&&&&&&;</r>",
        "<r>& ;&\t;<b/>&  x ;</r>",
        // An unknown entity whose name begins with "<" in text becomes
        // elements.
        "<r>x&<b c=\"d\"/><e/>;y</r>",
        "<r>&<b>t</b>;</r>",
        // CDATA, closed and not.
        "<a><![CDATA[x<y&z]]>tail<![CDATA[]]></a>",
        "<a><![CDATA[never closed</a>",
        // Comments before the root, inside a start tag, in text, unclosed.
        "<!-- c --><?pi?> <a><!-- x -->t<!--y-->u</a>",
        "<a <!-- x --> b=\"1\"/>",
        "<a>t<!-- unclosed </a>",
        "<!-- unclosed <a/>",
        // Quotes of both kinds, each inside the other.
        "<a s='x\"y' d=\"x'y\" e='' f=\"\"/>",
        "<a s='x&apos;y&quot;z'/>",
        // Whitespace: only whitespace, returns and newlines, around the root.
        "  \r\n <a>  <b/> \t </a>  ",
        "<a>x\r\ny\rz\n\r\r\n</a>",
        "<a>\r\n</a>",
        "<a> &#32; </a>",
        "<a>&#65; </a>",
        // Beyond ASCII: names, values, text, whitespace of other scripts.
        "<\xc3\xa9t\xc3\xa9 "
        "n\xc3\xa4me=\"\xe4\xb8\xad\xf0\x9d\x84\x9e\">\xe3\x80\x80\xc3\xa9\xe3\x80\x80</\xc3\xa9t\xc3\xa9>",
        "<a>\xe3\x80\x80</a>",
        "<a>\xc2\xa0</a>",
        "\xef\xbb\xbf<a/>",
        // Attribute names the framework allows, and a name repeated.
        "<a x:y=\"1\" _z.w-v=\"2\" 9=\"3\"/>",
        "<a x=\"1\" x=\"2\" y=\"3\" x=\"4\"/>",
        // Spaces where the framework allows them.
        "< a b = \"1\" / >",
        "< a b = \"1\" />",
        "<a\n\tb\n=\n'1'\n/>",
        // Faults: a missing "=", a value without quotes, an unclosed quote,
        // illegal characters, a tag without a name, a closing tag of another
        // name, no closing tag, text after the root.
        "<a b></a>",
        "<r><a b=c>z</a></r>",
        "<a b=\"1",
        "<a b=\"1\" !/>",
        "<r><a !>x</a></r>",
        "<r>< </r>",
        "<r><b></c>x</r>",
        "<r><b>",
        "<r></",
        "<a/>trailing <<< &junk",
        "<a/><b/>",
        // An error, then an error the reader carries on after, which clears it.
        "<r><a b>&foo;</r>",
        "<r><a b>&#xZ;</r>",
        // Not a document at all.
        "",
        "   ",
        "plain text",
        "<",
        "<>",
        "</a>",
        "<!-- only a comment -->",
        "<?xml version=\"1.0\"?>",
    };
    return texts;
}

void expectBothReadAlike(const std::vector<std::string>& texts) {
    for (const auto& text : texts)
        for (const bool ignoreEmpty : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "text \"" << text << "\", empty text " << (ignoreEmpty ? "ignored" : "kept"));
            EXPECT_EQ(oursReads(text, ignoreEmpty), frameworkReads(text, ignoreEmpty));
        }
}

// Each read by both readers, empty text elements kept and dropped.
TEST(XmlReader, BuildsTheTreeTheFrameworksReaderBuilds) {
    expectBothReadAlike(oddTexts());
}

// The same under a UTF-8 locale of a desktop (the framework sets the C
// locale to the user's now and then), where whitespace and letters beyond
// ASCII are others than under the C locale: both readers ask the same.
TEST(XmlReader, BuildsTheSameTreeUnderADesktopsLocale) {
    const velotest::CommaLocale desktop;
    if (!desktop.problem().empty()) VELO_SKIP_OR_FAIL(desktop.problem());
    expectBothReadAlike(oddTexts());
}

// Random texts from the pieces the readers turn on, each read by both. Texts
// the framework's reader cannot be given are left out: a processing
// instruction inside the root before text (it loops for good), a number in hex
// cut by the end of the text or of an entity read as elements (it reads past
// the end) and a document type.
TEST(XmlReader, AgreesWithTheFrameworksReaderOnRandomTexts) {
    const std::vector<std::string> pieces = {
        "<",       ">",    "/",      "/>",        "</",     "a",     "b",        "=",
        "\"",      "'",    " ",      "\n",        "\r",     "\t",    "&",        ";",
        "&amp;",   "&lt;", "&quot;", "&#",        "&#x",    "1",     "4",        "Z",
        "&foo;",   "<!--", "-->",    "<![CDATA[", "]]>",    "<?x?>", "\xc3\xa9", "\xe3\x80\x80",
        "x=\"1\"", "<a>",  "</a>",   "<b ",       "&<c/>;",
    };
    std::mt19937 random(20240611);
    int compared = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string text = random() % 2 == 0 ? "<r>" : "";
        const int count = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        text += ">";
        if (tarnwick::appkit::xmlOutline(text.data(), text.size(), 1000).instructionInside) continue;
        if (text.find("<!DOCTYPE") != std::string::npos) continue;
        // An entity read as elements, cut inside a number in hex.
        if (const auto nested = text.find("&<");
            nested != std::string::npos && text.find("&#", nested) != std::string::npos)
            continue;
        const bool ignoreEmpty = random() % 2 == 0;
        ASSERT_EQ(oursReads(text, ignoreEmpty), frameworkReads(text, ignoreEmpty))
            << "text \"" << text << "\", empty text " << (ignoreEmpty ? "ignored" : "kept");
        ++compared;
    }
    EXPECT_GT(compared, 50000);
}

TEST(XmlReader, RefusesWhatTheFrameworksReaderWouldExpandOrLoopOn) {
    const struct {
        const char* text;
        XmlRead::Failure failure;
    } cases[] = {
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", XmlRead::Failure::documentType},
        {" <!-- c --> <!DOCTYPE a><a/>", XmlRead::Failure::documentType},
        {"<a><?pi?>text</a>", XmlRead::Failure::instructionBeforeText},
        {"<a> <?pi?> <!-- c --> text</a>", XmlRead::Failure::instructionBeforeText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = readXml(c.text, std::strlen(c.text));
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_EQ(read.element, nullptr);
    }
    // As many different names as the limit (the tag's among them), and one
    // more.
    for (const auto names : {tarnwick::appkit::xmlNameLimit, tarnwick::appkit::xmlNameLimit + 1}) {
        std::string text = "<a>";
        for (std::size_t i = 1; i < names; ++i) text += "<n" + std::to_string(i) + "/>";
        text += "</a>";
        EXPECT_EQ(readXml(text.data(), text.size()).failure, names > tarnwick::appkit::xmlNameLimit
                                                                 ? XmlRead::Failure::tooManyNames
                                                                 : XmlRead::Failure::none);
    }
    // As many attributes in one element as the limit, and one more; repeated
    // names count, as they are kept.
    for (const auto attributes :
         {tarnwick::appkit::xmlAttributeLimit, tarnwick::appkit::xmlAttributeLimit + 1}) {
        std::string text = "<a>";
        for (int element = 0; element < 3; ++element) {
            text += "<b";
            for (std::size_t i = 0; i < attributes; ++i) text += " n" + std::to_string(i % 100) + "=\"\"";
            text += "/>";
        }
        text += "</a>";
        const auto read = readXml(text.data(), text.size());
        EXPECT_EQ(read.failure, attributes > tarnwick::appkit::xmlAttributeLimit
                                    ? XmlRead::Failure::tooManyAttributes
                                    : XmlRead::Failure::none);
        EXPECT_EQ(read.element == nullptr, attributes > tarnwick::appkit::xmlAttributeLimit);
    }
    // A processing instruction followed by an element, not text, is skipped
    // by both.
    const std::string skipped = "<a><?pi?><b/></a>";
    EXPECT_EQ(oursReads(skipped, true), "<a><b></></>");
    EXPECT_EQ(frameworkReads(skipped, true), "<a><b></></>");
}

}  // namespace

namespace {

using tarnwick::appkit::XmlLimits;

// What the reader builds is held to its count of elements, attributes and
// texts (CDATA sections, elements an entity stands for, texts ignored as
// empty not counted): a text of exactly as many is read whole, the same
// tree as without a limit; with one fewer allowed it is refused, whatever
// kind the last one is. Texts left out of the tree are counted all the same.
TEST(XmlReader, BuildsNoMoreElementsAttributesAndTextsThanItsLimitAllows) {
    const struct {
        const char* text;
        std::size_t nodes;
    } cases[] = {
        {"<a/>", 1},
        {"<a b=\"1\" c='2'/>", 3},
        {"<a><b/><c d=\"\"/></a>", 4},
        {"<a>text<b/>more</a>", 4},
        {"<a> <b/> <!-- c --> </a>", 2},
        {"<a><![CDATA[x]]><![CDATA[]]></a>", 3},
        {"<a>&lt;b&gt;</a>", 2},
        // Unknown entities whose names are whitespace make an empty text.
        {"<a>& ;&\t\n;<b/>& ;&x;</a>", 3},
        {"<r>x&<b c=\"d\"/><e/>;y</r>", 5},
        {"<?xml version=\"1.0\"?> <state v=\"&quot;q&quot;\"><PARAM id=\"g\" value=\"0.5\"/></state>", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto size = std::strlen(c.text);
        const auto whole = readXml(c.text, size);
        ASSERT_NE(whole.element, nullptr);
        EXPECT_EQ(velotest::nodesOf(*whole.element), c.nodes);
        for (const bool texts : {true, false}) {
            SCOPED_TRACE(texts ? "texts kept" : "texts counted only");
            const auto read = readXml(c.text, size, true, XmlLimits{c.nodes, texts});
            EXPECT_EQ(read.failure, XmlRead::Failure::none);
            EXPECT_EQ(spelt(read.element.get()), spelt(whole.element.get(), texts));
            const auto refused = readXml(c.text, size, true, XmlLimits{c.nodes - 1, texts});
            EXPECT_EQ(refused.failure, XmlRead::Failure::tooManyNodes);
            EXPECT_EQ(refused.element, nullptr);
        }
    }
    // Read as far as the limit, not to the end: a text of a million elements
    // past a limit of ten is refused in a small part of the time the million
    // take (this thread's processor time, which a load on the other cores
    // leaves alone; measured at a ten-thousandth), the elements written as
    // elements or spelt as unknown entities' names, which are read as elements
    // of their own (past the limit those had been read on to the end).
    for (const std::string unit : {"<b/>", "&<b/>;"}) {
        SCOPED_TRACE(unit);
        std::string many = "<a>";
        for (int i = 0; i < 1000000; ++i) many += unit;
        many += "</a>";
        const auto start = velotest::threadSeconds();
        const auto read = readXml(many.data(), many.size(), true, XmlLimits{10, false});
        const auto stoppedAfter = velotest::threadSeconds() - start;
        EXPECT_EQ(read.failure, XmlRead::Failure::tooManyNodes);
        const auto whole = readXml(many.data(), many.size());
        const auto wholeTook = velotest::threadSeconds() - start - stoppedAfter;
        ASSERT_NE(whole.element, nullptr);
        EXPECT_EQ(velotest::nodesOf(*whole.element), 1000001u);
        EXPECT_LT(stoppedAfter * 20, wholeTook) << stoppedAfter << " s against " << wholeTook << " s";
    }
}

}  // namespace

namespace {

// Unknown entities in a text that is only counted are passed over at about
// the cost of its other characters: one text of a million "&foo;" (and one of
// a million "&   ;", whose names are whitespace) reads within four times the
// time of plain text of its size (about twice; the fastest of runs in turn in
// this thread's processor time, with room for a load). They had taken eight
// times, each name built as a string and matched against the known ones
// through ten calls of the C library's case mapping.
TEST(XmlReader, ReadsUnknownEntitiesInACountedTextInAboutThePlainTextsTime) {
    const auto textOf = [](const char* unit) {
        std::string text = "<a>";
        for (int i = 0; i < 1000000; ++i) text += unit;
        return text + "</a>";
    };
    const auto plain = textOf("qqqqq"), names = textOf("&foo;"), spaces = textOf("&   ;");
    const auto counted = [](const std::string& text) {
        const auto read = readXml(text.data(), text.size(), true, XmlLimits{1 << 20, false});
        ASSERT_NE(read.element, nullptr);
        EXPECT_EQ(velotest::nodesOf(*read.element), 1u);
    };
    const auto seconds = velotest::fastestSecondsInTurn(
        {[&] { counted(plain); }, [&] { counted(names); }, [&] { counted(spaces); }}, 5);
    EXPECT_LT(seconds[1], 4 * seconds[0]) << "plain " << seconds[0] << " s, names " << seconds[1] << " s";
    EXPECT_LT(seconds[2], 4 * seconds[0]) << "plain " << seconds[0] << " s, spaces " << seconds[2] << " s";
}

}  // namespace
