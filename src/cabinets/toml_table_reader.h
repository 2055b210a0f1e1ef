#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cabinets/toml_document.h"

// Reads a parsed table into program records key by key. A reader never stops
// on a problem: it notes an Issue, leaves the target as it was and goes on, so
// one pass collects everything wrong with a document.
namespace velomamp::toml {

enum class IssueKind : int32_t { missing = 0, wrongKind = 1, outOfRange = 2, extraKey = 3 };
enum class Severity : int32_t { error = 0, warning = 1 };

struct Issue {
    IssueKind kind = IssueKind::missing;
    Severity severity = Severity::error;
    std::string path;
    Position position;
};

template <class T>
struct Bounds {
    T min{};
    T max{};
    bool hasMin = false;
    bool hasMax = false;

    static Bounds none() { return {}; }
    static Bounds between(T lo, T hi) { return {lo, hi, true, true}; }
    bool contains(T v) const { return (!hasMin || v >= min) && (!hasMax || v <= max); }
};

class TableReader {
public:
    // Neither the table nor the issue list is owned; both outlive the reader.
    TableReader(const Table& table, std::vector<Issue>& issues, Severity extraSeverity, std::string path);

    // The value of the key, marked used; a missing key that is not optional is
    // a kind-0 issue at the table's position.
    const Value* find(std::string_view key, bool optional);

    void readInt(std::string_view key, int64_t& target, Bounds<int64_t> bounds, bool optional);
    void readString(std::string_view key, std::string& target, bool optional);
    // Booleans and numbers are always optional.
    void readBool(std::string_view key, bool& target);
    void readNumber(std::string_view key, double& target, Bounds<double> bounds);

    void addIssue(IssueKind kind, const std::string& path, Position position);
    // Reports every entry nobody asked for, once.
    void reportExtraKeys();

    // The path of a key of this table, keys that are not bare in quotes.
    std::string pathOf(std::string_view key) const;

    const Table& table() const { return source; }
    std::vector<Issue>& issueList() const { return issues; }
    Severity extraKeySeverity() const { return extraSeverity; }
    const std::string& path() const { return ownPath; }

private:
    const Table& source;
    std::vector<Issue>& issues;
    Severity extraSeverity;
    std::string ownPath;
    std::vector<bool> used;
    bool reported = false;

    const Value* lookUp(std::string_view key);
};

// Converts a number value as the table reader does: integers up to 2^53 / 10 in
// magnitude and valid decimals; false for anything else.
bool numberToDouble(const Value& value, double& out);

}  // namespace velomamp::toml
