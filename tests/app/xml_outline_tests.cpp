#include <string>

#include <gtest/gtest.h>

#include "app/xml_outline.h"

namespace {

using tarnwick::appkit::endsAfterRoot;
using tarnwick::appkit::xmlMisplacedByteOrderMark;
using tarnwick::appkit::xmlRootEnd;

constexpr auto none = std::string::npos;

// Where the root ends, past markup that holds something like a tag; and
// nowhere for a text cut before it ends, inside a tag or with an end tag of
// another name.
TEST(XmlRootEnd, IsFoundPastWhatHoldsNoElementAndNotInACutText) {
    struct Case {
        const char* text;
        std::size_t end;  // the length of the root's text from the start; none: not whole
    };
    const std::string declared = "<?xml version=\"1.0\"?>\r\n<a x=\"1>2\" y='</a>'><b/>text > more</a>";
    const std::string typed = "<!DOCTYPE a [<!ENTITY e \"x>\">]><a/>";
    const Case cases[] = {
        {"<a/>", 4},
        {"<a></a>", 7},
        {"<a ></a >  ", 9},
        {"<!-- <a> --><a><!-- </a> --></a><!-- after -->", 32},
        {"<a><![CDATA[</a>]]></a>x", 23},
        {"<a><?p </a> ?></a>", 18},
        {"<a><a></a></a><a/>", 14},
        {"<a>", none},
        {"<a x=\"1", none},
        {"<a></a", none},
        {"<a></b>", none},
        {"<a></a<!-- x -->", none},
        {"<a><!-- open", none},
        {"<a><![CDATA[ open", none},
        {"", none},
        {"text only", none},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(xmlRootEnd(k.text, std::char_traits<char>::length(k.text)), k.end);
    }
    EXPECT_EQ(xmlRootEnd(declared.data(), declared.size()), declared.size());
    EXPECT_EQ(xmlRootEnd(typed.data(), typed.size()), typed.size());
}

// After the root a file may hold comments and white space of any kind
// Unicode names, and nothing else.
TEST(XmlRootEnd, OnlyCommentsAndWhiteSpaceMayFollowIt) {
    struct Case {
        const char* tail;
        bool whole;
    };
    const Case cases[] = {
        {"", true},
        {"\r\n", true},
        {" \t\n\r\v\f", true},
        {"<!-- a comment --> <!--another-->", true},
        {"\xC2\xA0", true},                              // no-break space
        {"\xC2\x85\xE1\x9A\x80", true},                  // next line, ogham space mark
        {"\xE2\x80\x80\xE2\x80\x8A", true},              // en quad, hair space
        {"\xE2\x80\xA8\xE2\x80\xA9", true},              // line and paragraph separators
        {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", true},  // narrow no-break, medium mathematical, ideographic
        {"x", false},
        {"<a/>", false},
        {"<!-- open", false},
        {"<?p?>", false},
        {"\xE2\x80\x8B", false},  // zero width space: no white space
        {"\xEF\xBB\xBF", false},  // zero width no-break space
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tail);
        const std::string text = std::string("<a/>") + k.tail;
        EXPECT_EQ(endsAfterRoot(text.data(), text.size(), 4), k.whole);
    }
}

// A byte-order mark before the root's content is told by where it stands;
// one in a comment's, an instruction's or a value's text is theirs, and what
// follows the root's start tag is no concern of this.
TEST(XmlMisplacedByteOrderMark, IsToldWhereItStandsBeforeTheRootsContent) {
    const std::string declaration = "<?xml version=\"1.0\"?>";
    const std::string second = "a byte-order mark where XML allows none, after the one at the start",
                      declared = "a byte-order mark where XML allows none, after the XML declaration",
                      before = "a byte-order mark where XML allows none, before the root element",
                      tag = "a byte-order mark inside the root element's start tag";
    struct Case {
        std::string text;   // "~" stands for the mark
        std::string where;  // empty: none
    };
    const Case cases[] = {
        {"<a/>", ""},
        {"~<a/>", second},
        {"~" + declaration + "<a/>", second},
        {declaration + "~<a/>", declared},
        {declaration + "\r\n\t ~<a/>", declared},
        {" ~<a/>", before},
        {declaration + "<!-- c -->~<a/>", before},
        {"<?p x?>\n~<a/>", before},
        {"<!DOCTYPE a>~<a/>", before},
        {"<?xmlish?>~<a/>", before},
        {"<a~ x=\"1\"/>", tag},
        {"<a x=\"1\"~>", tag},
        {"<!-- ~ --><?p ~?><a x=\"~\" y='~'/>", ""},
        {"<?xml version=\"1.0\"~?><a/>", ""},
        {"<a>~</a>~", ""},
        {"<a><b~/></a>", ""},
        {"text~<a/>", ""},
        {"<!-- open ~", ""},
        {"", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        std::string text;
        for (const char c : k.text) text += c == '~' ? std::string("\xEF\xBB\xBF") : std::string(1, c);
        const char* where = xmlMisplacedByteOrderMark(text.data(), text.size());
        EXPECT_EQ(where != nullptr ? std::string(where) : std::string(), k.where);
    }
}

}  // namespace
