#pragma once

#include <cstddef>

// What an XML text holds that the framework's reader cannot be trusted with,
// found over its bytes without parsing. Text from outside is measured with
// these before it is parsed. Any thread.
namespace tarnwick::appkit {

struct XmlOutline {
    // The deepest element level (1 for a lone root), or a number above the
    // limit given as soon as the text goes deeper (the scan stops there).
    int deepest = 0;
    // A processing instruction ("<?...?>") stands anywhere after the root
    // element's start. The framework's reader skips one before text and then
    // steps back to read that text from before it, forever.
    bool instructionInside = false;
};

// The framework's reader recurses once per level and slows with depth.
XmlOutline xmlOutline(const char* text, std::size_t size, int limit) noexcept;

// The bytes of the UTF-8 byte-order mark (EF BB BF) that `text` begins with,
// as some text editors write one: 3, or 0 when it begins otherwise. XML takes
// one mark at the very start as no part of the document, as the framework's
// reader of a file does; ours, like its reader of a string, reads from the
// first byte, so a file's text is given to it from past the mark. A mark
// anywhere else is a character (U+FEFF), one XML allows in text but not
// before the root's content (see xmlMisplacedByteOrderMark).
std::size_t xmlByteOrderMarkBytes(const char* text, std::size_t size) noexcept;

// A byte-order mark in `text` before its root element's content, in words a
// refusal can give ("a byte-order mark where XML allows none, after the XML
// declaration"), or null when it holds none there. `text` is given from past
// the one mark its very start may hold, so a mark at its start is a second
// one. A mark in a comment's or a processing instruction's text or in a
// quoted value is that text's (as is one in the declaration, which the
// framework's reader takes); anywhere else there the framework's reader takes
// the text for no document at all, or reads the root without its attributes.
// What else precedes the root is left to the reader. Any thread.
const char* xmlMisplacedByteOrderMark(const char* text, std::size_t size) noexcept;

// Where the root element of `text` ends: just past its end tag, or past the
// "/>" of a root that is one empty element; npos when the text ends first.
// Comments, CDATA sections, processing instructions and declarations, and
// quoted values in tags, are stepped over whole. The framework's reader
// takes a text cut inside the root's start or end tag for a whole document,
// and never looks at what follows the root.
std::size_t xmlRootEnd(const char* text, std::size_t size) noexcept;

// What follows `text`'s root is nothing but comments and white space of any
// kind Unicode names (a no-break space among them), as a file may end; the
// text is UTF-8.
bool endsAfterRoot(const char* text, std::size_t size, std::size_t rootEnd) noexcept;

}  // namespace tarnwick::appkit
