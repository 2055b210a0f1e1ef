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

}  // namespace tarnwick::appkit
