#pragma once

#include <cstddef>

// Whether bytes are well-formed UTF-8 as RFC 3629 has it (no overlong forms,
// no surrogates, nothing above U+10FFFF, no cut sequence) and hold no zero
// byte. The framework's text walker trusts a lead byte's length, so text
// from outside is checked with this before the framework reads it.
// Any thread.
namespace tarnwick::appkit {

bool isStrictUtf8(const char* bytes, std::size_t size) noexcept;

}  // namespace tarnwick::appkit
