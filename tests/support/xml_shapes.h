#pragma once

#include <cstddef>
#include <string>

#include <juce_core/juce_core.h>

// Texts of a saved state's or a preset's XML made of one small shape over and
// over, the stuff of files that cost a reader many times their size; the
// processor's and the presets' tests and the loading benchmark share them.
namespace velotest {

enum class XmlShape {
    plain,       // one long value of plain text: the measure the others are held to
    empty,       // empty elements, <x/>
    nests,       // nests of 28 levels, <a><a>...</a></a>
    texts,       // text between empty elements, x<b/>
    cdata,       // CDATA sections, <![CDATA[x]]>
    attributes,  // elements of 256 attributes, each name new to its element
    entities,    // empty elements an unknown entity's name stands for, &<x/>;
};

// Every shape but plain text, each costing a reader many times its size.
inline constexpr XmlShape xmlShapesOfManyParts[] = {XmlShape::empty,      XmlShape::nests,
                                                    XmlShape::texts,      XmlShape::cdata,
                                                    XmlShape::attributes, XmlShape::entities};

struct XmlShapeUnit {
    std::string text;
    std::size_t nodes = 0;  // elements, attributes and texts in it
};

inline XmlShapeUnit xmlShapeUnit(XmlShape shape) {
    switch (shape) {
        case XmlShape::empty:
            return {"<x/>", 1};
        case XmlShape::nests: {
            constexpr std::size_t levels = 28;
            std::string text;
            for (std::size_t i = 0; i < levels; ++i) text += "<a>";
            for (std::size_t i = 0; i < levels; ++i) text += "</a>";
            return {text, levels};
        }
        case XmlShape::texts:
            return {"x<b/>", 2};
        case XmlShape::cdata:
            return {"<![CDATA[x]]>", 1};
        case XmlShape::attributes: {
            constexpr std::size_t attributes = 256;
            std::string text = "<n";
            for (std::size_t i = 0; i < attributes; ++i) text += " a" + std::to_string(i) + "=\"\"";
            return {text + "/>", attributes + 1};
        }
        case XmlShape::entities:
            return {"&<x/>;", 1};
        case XmlShape::plain:
            break;
    }
    return {"q", 0};
}

inline const char* xmlShapeName(XmlShape shape) {
    switch (shape) {
        case XmlShape::plain:
            return "plain text in one value";
        case XmlShape::empty:
            return "empty elements";
        case XmlShape::nests:
            return "nests of 28 levels";
        case XmlShape::texts:
            return "text between empty elements";
        case XmlShape::cdata:
            return "CDATA sections";
        case XmlShape::attributes:
            return "elements of 256 attributes";
        case XmlShape::entities:
            return "elements spelt as entities";
    }
    return "";
}

// A "state" element of about `bytes` bytes (within one shape's length) of
// the shape inside it; plain text is the value of its one attribute.
inline std::string xmlOfShapeBytes(XmlShape shape, std::size_t bytes) {
    const auto unit = xmlShapeUnit(shape);
    std::string text = shape == XmlShape::plain ? "<state v=\"" : "<state>";
    const std::string end = shape == XmlShape::plain ? "\"></state>" : "</state>";
    text.reserve(bytes + unit.text.size() + end.size());
    while (text.size() + end.size() < bytes) text += unit.text;
    return text + end;
}

// A "state" element that holds exactly `nodes` elements, attributes and texts
// (itself among them; at least 1): as many of the shape as fit, the rest
// empty elements.
inline std::string xmlOfShapeNodes(XmlShape shape, std::size_t nodes) {
    const auto unit = xmlShapeUnit(shape);
    std::string text = "<state>";
    std::size_t left = nodes - 1;
    if (unit.nodes > 0) {
        text.reserve((left / unit.nodes + 1) * unit.text.size() + left % unit.nodes * 4 + 16);
        for (; left >= unit.nodes; left -= unit.nodes) text += unit.text;
    }
    for (; left > 0; --left) text += "<x/>";
    return text + "</state>";
}

// A saved state's bytes around `text`, framed as the processor frames the
// XML it writes: the magic "VC2!", the text's length, the text and a zero
// byte.
inline juce::MemoryBlock stateBlobOfText(const std::string& text) {
    juce::MemoryBlock blob;
    blob.append("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(text.size()));
    blob.append(&length, 4);
    blob.append(text.data(), text.size());
    blob.append("", 1);
    return blob;
}

}  // namespace velotest
