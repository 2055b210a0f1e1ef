// Our XML reader beside the framework's: for any text both can be given, the
// same tree, byte for byte, or neither. Left out are texts the framework's
// reader cannot be given (malformed UTF-8, a processing instruction inside
// the root before text, where it loops for good, a number in hex cut by the
// end of the text or of an entity read as elements, which it reads past, a
// document type, which ours refuses) and long ones,
// over which it takes the square of the entities. Ours is held to its count
// of elements, attributes and texts on every text it reads, the entities
// read as elements among them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <juce_core/juce_core.h>

#include "app/utf8_check.h"
#include "app/xml_outline.h"
#include "app/xml_reader.h"
#include "support/xml_spelling.h"

using velotest::spelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    if (size == 0 || size > 4096 || !tarnwick::appkit::isStrictUtf8(text, size)) return 0;
    // The framework's hex number steps over the character that ends it.
    const char last = text[size - 1];
    if (juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(last)) >= 0 || last == 'x' ||
        last == 'X')
        return 0;
    if (tarnwick::appkit::xmlOutline(text, size, 1 << 20).instructionInside) return 0;
    // An unknown entity whose name begins with "<" is read as elements of its
    // own, where the framework's reader reads past the end of a number in hex
    // that the name cuts: with a number after such a name the text is not
    // given to it (the unit tests hold such names without numbers).
    const std::string_view whole(text, size);
    const auto nested = whole.find("&<");
    const bool theirsReads =
        nested == std::string_view::npos || whole.find("&#", nested) == std::string_view::npos;
    for (const bool ignoreEmpty : {true, false}) {
        const auto ours = tarnwick::appkit::readXml(text, size, ignoreEmpty);
        if (ours.failure == tarnwick::appkit::XmlRead::Failure::documentType) return 0;
        if (theirsReads) {
            juce::XmlDocument document(juce::String::fromUTF8(text, static_cast<int>(size)));
            document.setEmptyTextElementsIgnored(ignoreEmpty);
            const auto theirs = document.getDocumentElement();
            if (spelt(ours.element.get()) != spelt(theirs.get())) std::abort();
        }
        // Held to exactly as many elements, attributes and texts as it
        // holds, the same tree, its texts left out where they are only
        // counted; held to one fewer, none.
        if (ours.element == nullptr) continue;
        const auto nodes = velotest::nodesOf(*ours.element);
        for (const bool texts : {true, false}) {
            const auto held = tarnwick::appkit::readXml(text, size, ignoreEmpty, {nodes, texts});
            if (spelt(held.element.get(), texts) != spelt(ours.element.get(), texts)) std::abort();
            const auto fewer = tarnwick::appkit::readXml(text, size, ignoreEmpty, {nodes - 1, texts});
            if (fewer.element != nullptr || fewer.failure != tarnwick::appkit::XmlRead::Failure::tooManyNodes)
                std::abort();
        }
    }
    return 0;
}
