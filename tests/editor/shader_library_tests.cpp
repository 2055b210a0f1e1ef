/*
 * Checks the embedded shader tables against the files on disk, then the include expansion that
 * assemble() performs. Most cases use a small table built from the tests' own folder: caseFile
 * looks up a path in it and doubles as the resolver for quoted includes, while caseSource chains
 * lookup and assembly. Bracketed includes take their text from a list of Written snippets instead.
 * Failures come back as a null pointer or an empty text, so the tests compare whole results.
 */
#include "editor/shaders/shader_library.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "TestShaderData.h"

namespace {

using velomamp::shaders::assemble;
using velomamp::shaders::Bytes;
using velomamp::shaders::Table;
using velomamp::shaders::Written;

const Table& cases() {
    static const Table table{TestShaderData::namedResourceListSize, TestShaderData::paths,
                             TestShaderData::namedResourceList, TestShaderData::getNamedResource,
                             TestShaderData::getNamedResourceOriginalFilename};
    return table;
}

Bytes caseFile(std::string_view path) {
    return velomamp::shaders::fileIn(cases(), path);
}

std::string caseSource(std::string_view path, const std::vector<Written>& written = {}) {
    const Bytes bytes = caseFile(path);
    // A missing file and a failed assembly both end as an empty string, so a test that expects
    // text catches either. The text is passed with its length and needs no closing zero.
    return bytes.first == nullptr ? std::string() : assemble({bytes.first, bytes.second}, caseFile, written);
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps line breaks untranslated, since the result is compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ShaderTable, TheBuildEmbedsEveryFileOfTheFolderInPathOrder) {
    const std::filesystem::path folder = std::filesystem::path(VELO_SOURCE_DIR) / "tests/editor/shader_cases";
    std::vector<std::string> onDisk;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            onDisk.push_back(entry.path().lexically_relative(folder).generic_string());
    // Directory iteration has no set order, while the table is in path order; sorting full paths
    // with forward slashes lets both be compared index by index.
    std::sort(onDisk.begin(), onDisk.end());
    ASSERT_EQ(cases().count, static_cast<int>(onDisk.size()));
    for (int i = 0; i < cases().count; ++i) {
        SCOPED_TRACE(onDisk[i]);
        EXPECT_EQ(cases().paths[i], onDisk[i]);
        EXPECT_EQ(std::string(cases().names[i]), "file" + std::to_string(i));
        const Bytes bytes = caseFile(onDisk[i]);
        // Building a string from a null pointer is undefined, so an absent entry is turned into an
        // empty string first.
        EXPECT_EQ(std::string(bytes.first == nullptr ? "" : bytes.first, bytes.second),
                  readFile(folder / onDisk[i]));
    }
}

TEST(ShaderTable, TheProgramsTableHoldsTheShaderFolderByteForByte) {
    const std::filesystem::path folder = std::filesystem::path(VELO_SOURCE_DIR) / "shaders";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        // Skips dot files and the contents of dot folders at any depth: the first character
        // catches ".x", and the search for "/." catches "lib/.x".
        if (!entry.is_regular_file() || relative.front() == '.' || relative.find("/.") != std::string::npos)
            continue;
        ++files;
        SCOPED_TRACE(relative);
        const std::string text = readFile(entry.path());
        const Bytes bytes = velomamp::shaders::file(relative);
        EXPECT_EQ(std::string(bytes.first == nullptr ? "" : bytes.first, bytes.second), text);
    }
    // The loop shows that each file on disk is in the table; equal counts then rule out extra
    // entries.
    EXPECT_EQ(velomamp::shaders::library().count, files);
    EXPECT_EQ(velomamp::shaders::file("no/such.frag").first, nullptr);
    EXPECT_EQ(velomamp::shaders::source("no/such.frag", {}), "");
}

TEST(ShaderTable, LookupNeedsTheExactPathAndAMatchingFileName) {
    EXPECT_NE(caseFile("lib/a.glsl").first, nullptr);
    EXPECT_NE(caseFile("top.vert").first, nullptr);
    // In turn: a trailing space, a leading slash, a bare file name, wrong case, a folder and an
    // empty path.
    for (const char* path : {"lib/a.glsl ", "/lib/a.glsl", "a.glsl", "lib/A.glsl", "lib", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(caseFile(path), Bytes(nullptr, 0));
    }
    // A table whose resource names another file is refused, not trusted.
    static const char* const paths[] = {"x/one.glsl"};
    static const char* const names[] = {"file0"};
    // Static because the lambdas below capture nothing and could not use a local array. There is
    // no closing zero, so the length has to come from size.
    static const unsigned char bytes[] = {'o', 'k'};
    // The path matches entry 0, but that resource gives its original name as "two.glsl", so the
    // lookup must return nothing even though the bytes are there.
    const Table crossed{1, paths, names,
                        [](const char*, int& size) -> const unsigned char* {
                            size = 2;
                            return bytes;
                        },
                        [](const char*) -> const char* { return "two.glsl"; }};
    EXPECT_EQ(velomamp::shaders::fileIn(crossed, "x/one.glsl"), Bytes(nullptr, 0));
}

TEST(ShaderAssembly, QuotedIncludesExpandInPlaceAndSnippetsByName) {
    // Two snippets share a name and the first wins: W2 does not appear in the expected text.
    const std::vector<Written> written{{"world", "W1\n"}, {"world", "W2\n"}};
    EXPECT_EQ(caseSource("lib/b.glsl", written), "// b\nfloat a = 1.0;\nW1\nvoid b() {}\n");
    EXPECT_EQ(caseSource("top.vert"), "#version 150\nvoid main() {}\n");
    // A file without a final line break runs into the line after its include.
    EXPECT_EQ(assemble("#include \"lib/noeol.glsl\"\nnext\n", caseFile, {}), "tailnext\n");
    // The last line may have no line break.
    EXPECT_EQ(assemble("a\n#include <s>", nullptr, {{"s", "S"}}), "a\nS");
}

// Valid rows sit beside the faulty ones to mark where each rule starts. The depth limit is shown
// by the chain files: entering at 2 opens eight files, 2 to 9, and works, while entering at 1
// opens nine and fails.
TEST(ShaderAssembly, EveryFaultGivesAnEmptyText) {
    const std::vector<Written> written{{"world", "W\n"}, {"a", "A\n"}};
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A line is a directive when it begins with "#include" and a space; without that exact start
    // it passes through as text. Past that point any fault empties the whole result, including
    // good lines before it, as the "ok" row shows.
    const std::vector<Case> table{
        {"snippet", "x\n#include <world>\ny\n", "x\nW\ny\n"},
        {"one-byte snippet name", "#include <a>\n", "A\n"},
        {"two spaces", "#include  <world>\n", ""},
        {"space before the directive is text", " #include <world>\n", " #include <world>\n"},
        {"no directive space", "#include<world>\n", "#include<world>\n"},
        {"empty brackets", "#include <>\n", ""},
        {"no closing bracket", "#include <world\n", ""},
        {"single quotes", "#include 'world'\n", ""},
        {"unknown snippet", "#include <sky>\n", ""},
        {"missing file", "#include \"lib/missing.glsl\"\n", ""},
        {"missing file deeper down", "ok\n#include \"lib/broken.glsl\"\n", ""},
        {"empty file", "#include \"lib/empty.glsl\"\n", ""},
        {"a file including itself", "#include \"loop/self.glsl\"\n", ""},
        {"two files including each other", "#include \"loop/ping.glsl\"\n", ""},
        {"eight files deep", "#include \"chain/2.glsl\"\n",
         "// 2\n// 3\n// 4\n// 5\n// 6\n// 7\n// 8\n// 9\n"},
        {"nine files deep", "#include \"chain/1.glsl\"\n", ""},
        {"empty text", "", ""},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assemble(c.text, caseFile, written), c.expected);
    }
    // Quoted includes need a resolver; a text with only quoted includes needs no snippets.
    EXPECT_EQ(assemble("#include \"lib/a.glsl\"\n", nullptr, {}), "");
    EXPECT_EQ(assemble("#include \"lib/a.glsl\"\n", caseFile, {}), "float a = 1.0;\n");
}

}  // namespace
