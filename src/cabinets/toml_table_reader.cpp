/*
 * Copies values from one parsed table into the caller's variables and records what does not fit.
 * The typed reads go through lookUp, which marks the entry as used; they then check kind and, for
 * numbers, range, and write the target only once the checks pass. The used flags link these reads
 * to reportExtraKeys, which turns the unmarked entries into issues, so it belongs after the last
 * read.
 */
#include "cabinets/toml_table_reader.h"

#include <cmath>

#include "cabinets/toml_writer.h"

namespace velomamp::toml {

TableReader::TableReader(const Table& table, std::vector<Issue>& list, Severity extra, std::string path)
    : source(table),
      issues(list),
      extraSeverity(extra),
      ownPath(std::move(path)),
      used(table.entries.size()) {}

// Quotes keys the way the writer does, so with ownPath amp the key gain gives amp.gain and the key
// low cut gives amp."low cut".
std::string TableReader::pathOf(std::string_view key) const {
    std::string p = ownPath;
    if (!p.empty()) p += '.';
    writeKey(p, key);
    return p;
}

void TableReader::addIssue(IssueKind kind, const std::string& path, Position position) {
    issues.push_back(Issue{kind, Severity::error, path, position});
}

// findEntry counts from 1 and returns 0 for a missing key, hence n - 1 for the flag. The entry is
// marked before its kind is checked, so a value of the wrong kind is not reported a second time as
// an extra key.
const Value* TableReader::lookUp(std::string_view key) {
    const uint64_t n = source.findEntry(key);
    if (n == 0) return nullptr;
    used[n - 1] = true;
    return &source.entry(n).value;
}

const Value* TableReader::find(std::string_view key, bool optional) {
    const Value* v = lookUp(key);
    if (v == nullptr && !optional) addIssue(IssueKind::missing, pathOf(key), source.position);
    return v;
}

void TableReader::readInt(std::string_view key, int64_t& target, Bounds<int64_t> bounds, bool optional) {
    const Value* v = find(key, optional);
    if (v == nullptr) return;
    if (v->kind != Kind::integer) {
        addIssue(IssueKind::wrongKind, pathOf(key), v->position);
        return;
    }
    if (!bounds.contains(v->integer)) {
        addIssue(IssueKind::outOfRange, pathOf(key), v->position);
        return;
    }
    target = v->integer;
}

void TableReader::readString(std::string_view key, std::string& target, bool optional) {
    const Value* v = find(key, optional);
    if (v == nullptr) return;
    if (v->kind != Kind::string) {
        addIssue(IssueKind::wrongKind, pathOf(key), v->position);
        return;
    }
    target = v->text;
}

void TableReader::readBool(std::string_view key, bool& target) {
    const Value* v = lookUp(key);
    if (v == nullptr) return;
    if (v->kind != Kind::boolean) {
        addIssue(IssueKind::wrongKind, pathOf(key), v->position);
        return;
    }
    target = v->boolean;
}

bool numberToDouble(const Value& value, double& out) {
    Decimal d;
    if (value.kind == Kind::integer) {
        // Dividing the limit by 10 keeps the scaled mantissa within maxMantissa. Integer 7 becomes
        // mantissa 70 with 1 place, and 70 / 10.0 gives 7.0 again.
        constexpr int64_t limit = Decimal::maxMantissa / 10;
        if (value.integer > limit || value.integer < -limit) return false;
        d.mantissa = value.integer * 10;
        d.places = 1;
    } else if (value.kind == Kind::decimal) {
        d = value.decimal;
        if (!d.isValid()) return false;
    } else {
        return false;
    }
    // An integer mantissa cannot hold the sign of a zero, so this flag carries it.
    if (d.negativeZero != 0) {
        out = -0.0;
        return true;
    }
    // Both operands are exact in double, so the quotient is rounded once.
    double scale = 1.0;
    for (int i = 0; i < d.places; ++i) scale *= 10.0;
    out = static_cast<double>(d.mantissa) / scale;
    return true;
}

void TableReader::readNumber(std::string_view key, double& target, Bounds<double> bounds) {
    const Value* v = lookUp(key);
    if (v == nullptr) return;
    if (v->kind != Kind::integer && v->kind != Kind::decimal) {
        addIssue(IssueKind::wrongKind, pathOf(key), v->position);
        return;
    }
    double d = 0.0;
    if (!numberToDouble(*v, d) || !bounds.contains(d)) {
        addIssue(IssueKind::outOfRange, pathOf(key), v->position);
        return;
    }
    target = d;
}

void TableReader::reportExtraKeys() {
    if (reported) return;
    reported = true;
    for (size_t i = 0; i < source.entries.size(); ++i) {
        if (used[i]) continue;
        const Entry& e = source.entries[i];
        issues.push_back(Issue{IssueKind::extraKey, extraSeverity, pathOf(e.key), e.keyPosition});
    }
}

}  // namespace velomamp::toml
