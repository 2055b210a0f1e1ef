#pragma once

#include <cstddef>

// How deep the elements of an XML text nest, counted over its bytes without
// parsing. The framework's XML reader recurses once per level and slows with
// depth, so text from outside is measured with this before it is parsed.
// Any thread.
namespace tarnwick::appkit {

// The deepest element level (1 for a lone root), or a number above `limit`
// as soon as the text goes deeper (counting stops there).
int xmlDepth(const char* text, std::size_t size, int limit) noexcept;

}  // namespace tarnwick::appkit
