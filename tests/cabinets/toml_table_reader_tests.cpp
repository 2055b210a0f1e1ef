/*
 * Checks how TableReader copies typed values out of a parsed Table. A read either sets its target
 * or leaves it as it was, and adds an Issue to the caller's list when a value is unfit or a
 * required key is missing. It also marks its key as known, so reportExtraKeys has to come after
 * all reads.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "cabinets/toml_reader.h"
#include "cabinets/toml_table_reader.h"

namespace {

using namespace velomamp::toml;

Table doc(const char* text) {
    ParseResult r = parse(text);
    // A text that does not parse is recorded as a failure and replaced by an empty table, so the
    // test goes on without touching a missing document.
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? std::move(*r.document) : Table{};
}

TEST(TomlTableReader, ReadsKindsAndRangesAndLeavesTargetsOnProblems) {
    const Table t =
        doc("one = 1\ntwo = 2\nonef = 1.0\nfive = 5\nfivef = 5.0\nnz = -0.0\nmilli = 0.001\n"
            "huge = 900719925474100\nedge = 900719925474099\nname = \"x\"\nflag = true\n");
    std::vector<Issue> issues;
    TableReader r(t, issues, Severity::warning, "root");

    int64_t i = 7;
    r.readInt("one", i, Bounds<int64_t>::between(1, 1), false);
    EXPECT_EQ(i, 1);
    i = 7;
    r.readInt("two", i, Bounds<int64_t>::between(1, 1), false);
    // readInt refuses 1.0 although it equals 1, while readNumber below takes the integer 5 as 5.0.
    r.readInt("onef", i, Bounds<int64_t>::between(1, 1), false);
    EXPECT_EQ(i, 7);

    double d = -1.0;
    r.readNumber("five", d, Bounds<double>::none());
    EXPECT_EQ(d, 5.0);
    d = -1.0;
    r.readNumber("fivef", d, Bounds<double>::none());
    EXPECT_EQ(d, 5.0);
    r.readNumber("nz", d, Bounds<double>::between(-1.0, 1.0));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(std::signbit(d));
    // The value must convert to the very double of the literal 0.001, which is also the lower
    // bound.
    r.readNumber("milli", d, Bounds<double>::between(0.001, 2.0));
    EXPECT_EQ(d, 0.001);
    // 2^53 / 10 is 900719925474099.2, so this is the last whole number accepted.
    r.readNumber("edge", d, Bounds<double>::none());
    EXPECT_EQ(d, 900719925474099.0);
    d = -1.0;
    r.readNumber("huge", d, Bounds<double>::none());  // beyond 2^53 / 10
    r.readNumber("name", d, Bounds<double>::none());
    r.readNumber("absent", d, Bounds<double>::none());
    EXPECT_EQ(d, -1.0);

    std::string s = "keep";
    r.readString("flag", s, false);
    r.readString("missing", s, false);
    // The last argument makes a key optional: its absence adds no issue here, but does for
    // "missing".
    r.readString("optional", s, true);
    EXPECT_EQ(s, "keep");
    bool b = false;
    r.readBool("name", b);
    r.readBool("nothing", b);
    r.readBool("flag", b);
    EXPECT_TRUE(b);

    struct Expected {
        IssueKind kind;
        const char* path;
    };
    const Expected expected[] = {
        {IssueKind::outOfRange, "root.two"},  {IssueKind::wrongKind, "root.onef"},
        {IssueKind::outOfRange, "root.huge"}, {IssueKind::wrongKind, "root.name"},
        {IssueKind::wrongKind, "root.flag"},  {IssueKind::missing, "root.missing"},
        {IssueKind::wrongKind, "root.name"},
    };
    ASSERT_EQ(issues.size(), std::size(expected));
    for (size_t n = 0; n < issues.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(issues[n].kind, expected[n].kind);
        EXPECT_EQ(issues[n].path, expected[n].path);
        // The warning severity given to the reader is used for extra keys; these problems are
        // errors regardless.
        EXPECT_EQ(issues[n].severity, Severity::error);
    }
    EXPECT_EQ(issues[0].position, (Position{2, 7}));  // the value's position
    EXPECT_EQ(issues[5].position, t.position);        // a missing key: the table's

    // Every key was asked for, even those of the wrong kind: none is extra.
    r.reportExtraKeys();
    EXPECT_EQ(issues.size(), std::size(expected));
}

TEST(TomlTableReader, ReportsExtraKeysOnceInOrderWithQuotedPaths) {
    const Table t = doc("used = 1\n\"odd key\" = 2\nplain = 3\n");
    std::vector<Issue> issues;
    TableReader r(t, issues, Severity::warning, "");
    int64_t i = 0;
    r.readInt("used", i, Bounds<int64_t>::none(), false);
    r.reportExtraKeys();
    r.reportExtraKeys();
    ASSERT_EQ(issues.size(), 2u);
    // With an empty root path no dot is put in front.
    EXPECT_EQ(issues[0].path, "\"odd key\"");
    EXPECT_EQ(issues[0].kind, IssueKind::extraKey);
    EXPECT_EQ(issues[0].severity, Severity::warning);
    EXPECT_EQ(issues[0].position, (Position{2, 1}));
    EXPECT_EQ(issues[1].path, "plain");
}

}  // namespace
