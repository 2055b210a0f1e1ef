/*
 * Parses sectioned key=value text into a table and resolves a section together with its ancestors.
 * Parsing first collects the raw sections, then folds the option sections into their targets;
 * resolving only reads the finished table. Layers are merged with layOver throughout, where the
 * later one wins, so the order of sections, options and parents decides the result.
 */
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "synth/cab_synth.h"

namespace cabir::synth {

namespace {

// The result points into s and is valid only as long as the text behind it. Text made up of blanks
// alone gives an empty view.
std::string_view trim(std::string_view s, std::string_view blanks) {
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

constexpr std::string_view lineBlanks = " \t\r";

struct Option {
    std::string group;
    std::string target;
    KeyValues values;
};

}  // namespace

void layOver(KeyValues& base, const KeyValues& over) {
    for (const auto& [key, value] : over) base[key] = value;
}

SectionTable parseTable(std::string_view text, const std::vector<std::string>& switchedOff) {
    SectionTable sections;
    size_t start = 0;
    // The last line needs no newline: end becomes text.size(), start moves one past it and the
    // loop stops.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A "#" ends the line wherever it stands, so no value can hold one.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line, lineBlanks);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            sections.push_back({std::string(trim(line.substr(1, line.size() - 2), lineBlanks)), {}});
            continue;
        }
        const size_t equals = line.find('=');
        // Keys that stand before the first section header have no owner and are dropped.
        if (equals == std::string_view::npos || sections.empty()) continue;
        // The first "=" splits the line, so "a = b = c" stores "b = c" under "a". A key repeated
        // within a section keeps its last value.
        sections.back().values[std::string(trim(line.substr(0, equals), lineBlanks))] =
            std::string(trim(line.substr(equals + 1), lineBlanks));
    }

    SectionTable table;
    std::vector<Option> options;
    // Options are set aside until the other sections are in the table, so an option may stand
    // before its target in the text.
    for (Section& section : sections) {
        const std::string_view name = section.name;
        const size_t colon = name.find(':');
        if (name.substr(0, 7) == "option " && colon != std::string_view::npos) {
            // "option x: y" gives group "x" and target "y". The seven-character prefix holds no
            // colon, so colon - 7 cannot wrap below zero.
            Option option{std::string(trim(name.substr(7, colon - 7), " ")),
                          std::string(trim(name.substr(colon + 1), " ")), std::move(section.values)};
            if (std::find(switchedOff.begin(), switchedOff.end(), option.group) == switchedOff.end())
                options.push_back(std::move(option));
            continue;
        }
        table.push_back(std::move(section));
    }
    for (Option& option : options) {
        // The label belongs to the option and must not replace one in the target section.
        option.values.erase("label");
        for (Section& section : table)
            if (section.name == option.target) layOver(section.values, option.values);
    }
    return table;
}

namespace {

// What one resolution has already worked out, by section name and depth (the depth
// bound makes the result depend on it). A section reached again through another
// path is not resolved again: ten parents per level over eight levels had made
// 10^8 resolutions.
using Resolved = std::map<std::pair<std::string, int>, KeyValues, std::less<>>;

// The returned reference points into done; std::map keeps it valid while deeper calls add entries.
// An unknown name yields an empty map, which is stored as well.
const KeyValues& resolveInto(const SectionTable& table, std::string_view name, int depth, Resolved& done) {
    const auto key = std::make_pair(std::string(name), depth);
    if (const auto found = done.find(key); found != done.end()) return found->second;
    KeyValues map;
    for (const Section& section : table) {
        if (section.name != name) continue;
        // Starting from depth 0, parents are followed down to depth 8, where a section still gives
        // its own values but not its parents'. This bound also ends an inheritance cycle.
        if (depth <= 7) {
            if (const auto inherit = section.values.find("inherit"); inherit != section.values.end()) {
                // A parent named twice is laid under once, at its last place: the
                // later layer wins either way, so the result is the same.
                std::vector<std::string_view> parents;
                std::string_view rest = inherit->second;
                while (true) {
                    const size_t comma = rest.find(',');
                    const std::string_view piece = trim(rest.substr(0, comma), " ");
                    if (!piece.empty()) {
                        // "a, b, a" leaves b, then a, so a's values win over b's.
                        std::erase(parents, piece);
                        parents.push_back(piece);
                    }
                    if (comma == std::string_view::npos) break;
                    rest = rest.substr(comma + 1);
                }
                for (const std::string_view parent : parents)
                    layOver(map, resolveInto(table, parent, depth + 1, done));
            }
        }
        // The section's own values go on after its parents so that they override them. A further
        // section of the same name is laid over this result in turn.
        layOver(map, section.values);
    }
    return done.emplace(key, std::move(map)).first->second;
}

}  // namespace

// The memo lives for one call, so it cannot go stale against another table; the result is copied
// out before the memo is destroyed.
KeyValues resolveSection(const SectionTable& table, std::string_view name, int depth) {
    Resolved done;
    return resolveInto(table, name, depth, done);
}

}  // namespace cabir::synth
