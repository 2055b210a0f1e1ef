#pragma once

// The GLSL sources of the windscreen scenes, compiled into the program from
// the shaders/ folder, looked up by path ("folder/file.frag") and expanded:
// a line "#include \"path\"" takes a library file's text (itself expanded),
// a line "#include <name>" takes a snippet that the caller writes at run time.
// Any failure (a missing file or snippet, a malformed include, files nested
// more than eight deep, as a loop always is) gives an empty text, never a
// partial one. Pure functions over constant data: any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velomamp::shaders {

// A snippet made by the caller, included by name in angle brackets.
struct Written {
    std::string_view name;
    std::string text;
};

// The bytes and size of a file, (null, 0) when there is none.
using Bytes = std::pair<const char*, std::size_t>;
using Resolver = Bytes (*)(std::string_view path);

// A table generated from a shader folder (see cmake/VeloShaderTable.cmake).
struct Table {
    int count = 0;
    const char* const* paths = nullptr;
    const char* const* names = nullptr;
    const unsigned char* (*named)(const char* name, int& size) = nullptr;
    const char* (*originalFilename)(const char* name) = nullptr;
};

// The program's own table.
const Table& library();

// The file at `path` in a table: the first equal path, provided its
// resource's file name equals the path's last part.
Bytes fileIn(const Table& table, std::string_view path);

// fileIn of the program's table.
Bytes file(std::string_view path);

// The text with its includes expanded; empty on any failure. `resolver` may
// be null when no quoted include is used.
std::string assemble(std::string_view text, Resolver resolver, const std::vector<Written>& written);

// assemble of the program's file at `path` with `file` as the resolver;
// empty when there is no such file.
std::string source(std::string_view path, const std::vector<Written>& written);

}  // namespace velomamp::shaders
