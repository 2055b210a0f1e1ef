#pragma once

#include <string>

#include <juce_core/juce_core.h>

// A tree spelt out byte for byte: names, every attribute in order (repeats
// too), text elements and their text, so that two trees compare equal only
// when every value is the same bytes. Shared by the reader's tests and its
// fuzzer, which set it beside the framework's.
namespace velotest {

// `texts` false: the text elements left out.
inline void spellXml(const juce::XmlElement& e, std::string& out, bool texts = true) {
    // Appended piece by piece: GCC 12 warns of a string added to a literal
    // (a false -Wrestrict).
    if (e.isTextElement()) {
        if (texts) out.append("text(").append(e.getText().toStdString()).append(")");
        return;
    }
    out.append("<").append(e.getTagName().toStdString());
    for (int i = 0; i < e.getNumAttributes(); ++i)
        out.append(" ")
            .append(e.getAttributeName(i).toStdString())
            .append("=[")
            .append(e.getAttributeValue(i).toStdString())
            .append("]");
    out += ">";
    for (const auto* child = e.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        spellXml(*child, out, texts);
    out += "</>";
}

inline std::string spelt(const juce::XmlElement* e, bool texts = true) {
    if (e == nullptr) return "(none)";
    std::string out;
    spellXml(*e, out, texts);
    return out;
}

// The elements, attributes and text elements of a tree.
inline std::size_t nodesOf(const juce::XmlElement& e) {
    std::size_t nodes = 1 + static_cast<std::size_t>(e.isTextElement() ? 0 : e.getNumAttributes());
    for (const auto* child = e.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        nodes += nodesOf(*child);
    return nodes;
}

}  // namespace velotest
