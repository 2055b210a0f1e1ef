/*
 * Looks shader sources up in a generated resource table and expands their include lines into one
 * text. source() fetches a file's bytes and passes them to assemble(), which runs the recursive
 * expansion with file() as the resolver for nested files. The expansion appends to one shared
 * output string and reports failure by its return value; assemble() then drops whatever was
 * gathered.
 */
#include "editor/shaders/shader_library.h"

#include <cstring>

#include "ShaderData.h"

namespace velomamp::shaders {
namespace {

constexpr std::string_view directive = "#include ";
// The starting text has depth 0, so includes met at depths 0 to 7 are taken, which allows eight
// nested files; the ninth fails. This also ends include loops.
constexpr int deepest = 7;  // a quoted include at a depth above this fails

// Walks the text line by line. After a false return `out` may hold part of the text, so the caller
// has to discard it.
bool expand(std::string_view text, int depth, Resolver resolver, const std::vector<Written>& written,
            std::string& out) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(at, next - at);
        const std::string_view content =
            text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
        at = next;
        // The directive must start in the first column with one space after it; an indented
        // include is copied through as ordinary text.
        if (content.size() < directive.size() || content.substr(0, directive.size()) != directive) {
            out.append(line);
            continue;
        }
        // Twelve is the nine characters of the directive, two delimiters and a name of at least
        // one character.
        if (content.size() < 12) return false;
        const char open = content[9];
        // For `#include "a.glsl"` the content has 17 characters, so the name is the 6 from
        // position 10. Trailing blanks or a carriage return fail the closing delimiter test.
        const std::string_view name = content.substr(10, content.size() - 11);
        if (open == '<') {
            if (content.back() != '>') return false;
            const Written* found = nullptr;
            for (const auto& snippet : written)
                if (snippet.name == name) {
                    found = &snippet;
                    break;
                }
            if (found == nullptr) return false;
            // Snippet text goes in as it is, with no expansion of its own includes. The include
            // line's newline is not copied, so the text must bring its own.
            out.append(found->text);
        } else if (open == '"') {
            if (resolver == nullptr || content.back() != '"') return false;
            const Bytes bytes = resolver(name);
            // An empty file counts as absent.
            if (bytes.second == 0 || depth > deepest) return false;
            if (!expand(std::string_view(bytes.first, bytes.second), depth + 1, resolver, written, out))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

const Table& library() {
    static const Table table{ShaderData::namedResourceListSize, ShaderData::paths,
                             ShaderData::namedResourceList, ShaderData::getNamedResource,
                             ShaderData::getNamedResourceOriginalFilename};
    return table;
}

Bytes fileIn(const Table& table, std::string_view path) {
    for (int i = 0; i < table.count; ++i) {
        if (std::string_view(table.paths[i]) != path) continue;
        const char* name = table.names[i];
        const char* original = table.originalFilename(name);
        const std::size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // The first equal path settles the search: if its resource carries another file name, the
        // result is empty and later entries are not tried.
        if (original == nullptr || std::string_view(original) != last) return {nullptr, 0};
        int size = 0;
        const unsigned char* bytes = table.named(name, size);
        if (bytes == nullptr) return {nullptr, 0};
        return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)};
    }
    return {nullptr, 0};
}

Bytes file(std::string_view path) {
    return fileIn(library(), path);
}

std::string assemble(std::string_view text, Resolver resolver, const std::vector<Written>& written) {
    std::string out;
    out.reserve(text.size() * 2);
    if (text.empty() || !expand(text, 0, resolver, written, out)) return {};
    return out;
}

std::string source(std::string_view path, const std::vector<Written>& written) {
    const Bytes bytes = file(path);
    if (bytes.first == nullptr) return {};
    return assemble(std::string_view(bytes.first, bytes.second), file, written);
}

}  // namespace velomamp::shaders
