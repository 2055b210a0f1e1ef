#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>

#include <juce_core/juce_core.h>

// Our reader of the XML texts the framework writes (saved states, presets).
// It builds the tree the framework's reader (juce::XmlDocument) builds from
// the same text, value for value and error for error, in time that grows with
// the text's length: the framework's reader grows each attribute value by one
// exactly sized copy per entity, so a value spelt as entities takes time that
// grows with their square, and it recurses once per element level. This one
// keeps no stack but its own and builds every value in one growing buffer.
// Any thread.
namespace tarnwick::appkit {

struct XmlRead {
    enum class Failure {
        none,
        // The framework's reader gives no element for this text.
        notADocument,
        // A "<!DOCTYPE" before the root: the framework's reader would expand
        // the entities it declares; ours are never written with one.
        documentType,
        // A processing instruction followed by text inside an element: the
        // framework's reader loops there for good.
        instructionBeforeText,
        // More different tag and attribute names than xmlNameLimit: each new
        // one goes into the framework's process-wide pool of names, a sorted
        // array that moves its whole tail for every name put in, so a text of
        // new names takes the square of their count in either reader.
        tooManyNames,
        // An element with more attributes than xmlAttributeLimit: the
        // framework reaches an element's attributes by index, walking its
        // list from the start each time, and a tree takes each attribute by
        // looking through those before it, so one element of many attributes
        // takes the square of their count (2 MB of them held for minutes).
        tooManyAttributes,
        // More elements, attributes and texts in all than XmlLimits::nodes:
        // each costs the tree and a value tree made of it some hundred bytes,
        // so a text of small ones (empty elements, nests, texts between
        // elements) takes many times its own size.
        tooManyNodes,
    };

    std::unique_ptr<juce::XmlElement> element;  // null unless failure is none
    Failure failure = Failure::none;
};

// Far more than the names any of our states or presets use (a few dozen).
inline constexpr std::size_t xmlNameLimit = 4096;

// Far more than any element of our states or presets holds (a handful).
inline constexpr std::size_t xmlAttributeLimit = 256;

// What a reader for trees of a known kind builds at the most.
struct XmlLimits {
    // Elements, attributes and texts (character data and CDATA sections, the
    // ones ignored as empty not counted) in all, counted as they are read.
    std::size_t nodes = std::numeric_limits<std::size_t>::max();
    // Whether texts go into the tree: a value tree has no place for them
    // (juce::ValueTree::fromXml leaves them out), so a reader for one counts
    // them only.
    bool texts = true;
};

// `text` is UTF-8 without a zero byte (check it with isStrictUtf8 first: a
// malformed sequence is read safely but not as the framework reads it).
// `ignoreEmptyText` is the framework's setEmptyTextElementsIgnored (its
// parseXML leaves it on). Whitespace and letters beyond ASCII are classified
// by the same C library calls the framework makes, so under the same locale.
// Reading stops where `limits` would be passed.
XmlRead readXml(const char* text, std::size_t size, bool ignoreEmptyText = true, XmlLimits limits = {});

// Each attribute of `element`, in order, in one walk of its list, where the
// framework's access by index walks it from the start for each one.
void forEachAttribute(const juce::XmlElement& element,
                      const std::function<void(const juce::Identifier&, const juce::String&)>& visit);

}  // namespace tarnwick::appkit
