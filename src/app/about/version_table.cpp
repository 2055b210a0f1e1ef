/*
 * Turns the about configuration and the running version into the table the panel shows, the
 * plain-text stamp and the donation link. buildVersionTable collects the rows, then derives one
 * parts entry per row with splitVersion, and the product row gets extra treatment from the
 * configuration. stampText takes rows and parts back as parallel lists and lays them out in
 * columns. Build stamps travel as fourteen-digit numbers and fall back to their bare digits when
 * they are no valid date. The functions work on their arguments and share no changing state.
 */
#include "app/about/version_table.h"

#include <algorithm>

namespace tarnwick::appkit {

namespace {

bool allDigits(const juce::String& s, int maxLength) {
    // The emptiness test is needed because containsOnly is true for an empty string.
    return s.isNotEmpty() && s.length() <= maxLength && s.containsOnly("0123456789");
}

juce::String textOf(std::string_view v) {
    return juce::String::fromUTF8(v.data(), static_cast<int>(v.size()));
}

juce::String two(int v) {
    return juce::String(v).paddedLeft('0', 2);
}

struct StampFields {
    int year, month, day, hour, minute, second;
};

// Dividing by a power of a hundred drops the lower fields and % 100 keeps the last two digits
// left; the year takes what remains above them.
StampFields fieldsOf(juce::uint64 v) {
    return {static_cast<int>(v / 10000000000ull),   static_cast<int>(v / 100000000ull % 100),
            static_cast<int>(v / 1000000ull % 100), static_cast<int>(v / 10000ull % 100),
            static_cast<int>(v / 100ull % 100),     static_cast<int>(v % 100)};
}

// Within this range the year is 1000 to 9999, so the casts in fieldsOf cannot overflow.
bool fourteenDigits(juce::uint64 v) {
    return v >= 10000000000000ull && v < 100000000000000ull;
}

}  // namespace

CentredPainter centredDrawablePainter(std::shared_ptr<juce::Drawable> drawable) {
    // The captured shared pointer keeps the drawable alive as long as a copy of the painter
    // exists.
    return [drawable](juce::Graphics& g, float cx, float cy, float size) {
        if (drawable == nullptr) return;
        drawable->drawWithin(g, juce::Rectangle<float>(size, size).withCentre({cx, cy}),
                             juce::RectanglePlacement::centred, 1.0f);
    };
}

bool isReleaseVersion(const juce::String& text) {
    auto t = text;
    if (t.startsWithChar('v') || t.startsWithChar('V')) t = t.substring(1);
    juce::StringArray groups;
    // Empty tokens are kept, so "1..2" gives three groups and fails on the empty middle one, while
    // "1.2" fails on the count.
    groups.addTokens(t, ".", "");
    if (groups.size() != 3) return false;
    for (const auto& g : groups)
        if (!allDigits(g, 6)) return false;
    return true;
}

// "0.70.0" and "V0.70.0" both become "v0.70.0"; text starting with neither a digit nor a v, such
// as "dev", is only trimmed.
juce::String displayVersion(const juce::String& text) {
    const auto t = text.trim();
    if (t.isEmpty()) return t;
    if (t.startsWithChar('v') || t.startsWithChar('V')) return "v" + t.substring(1);
    if (juce::CharacterFunctions::isDigit(t[0])) return "v" + t;
    return t;
}

// "v0.70.0-5-gabc1234-dirty (local)" gives version "v0.70.0", state "local+dirty" and commit
// "gabc1234". The suffixes are read from the part before the first space, the "(local)" mark from
// the whole text. `built` stays empty here.
VersionParts splitVersion(const juce::String& text) {
    VersionParts parts;
    const auto t = text.trim();
    const auto head = t.upToFirstOccurrenceOf(" ", false, false);
    parts.version = head.upToFirstOccurrenceOf("-", false, false);
    if (t.contains("(local)")) parts.state = "local";
    // Must follow the "(local)" test, since it reads that result to combine the two words.
    if (head.endsWithIgnoreCase("-dirty")) parts.state = parts.state == "local" ? "local+dirty" : "dirty";
    const int at = head.lastIndexOf("-g");
    if (at > 0) parts.commit = head.substring(at + 1).upToFirstOccurrenceOf("-", false, false);
    return parts;
}

VersionTable buildVersionTable(const AboutConfig& config, const juce::String& currentVersion,
                               const juce::String& repository, const juce::String& serviceProduct) {
    VersionTable table;
    // The product row goes in first because the loop below recognises it by index 0. Its
    // repository is left empty when the maker's own service answers.
    table.rows.push_back({config.productId,
                          currentVersion,
                          serviceProduct.isNotEmpty() ? juce::String() : repository,
                          {},
                          {}});
    if (config.coreVersion.isNotEmpty())
        table.rows.push_back({config.coreName.trimEnd(), config.coreVersion, config.coreRepository, {}, {}});
    for (const auto& row : config.rows) table.rows.push_back(row);
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        auto parts = splitVersion(row.version);
        // Values given with a row win over those parsed from its version text.
        if (row.commit.isNotEmpty()) parts.commit = row.commit;
        if (row.flag.isNotEmpty()) parts.state = row.flag;
        if (i == 0) {
            const auto d = displayVersion(currentVersion);
            // "0.70.0+12" is shown as "v0.70.0+12" and cut to the core "v0.70.0". If the core is
            // no release version, the uncut text is kept.
            const auto core =
                d.upToFirstOccurrenceOf("-", false, false).upToFirstOccurrenceOf("+", false, false);
            parts.version = isReleaseVersion(core) ? core : d;
            // True only when nothing was cut off, so "v0.70.0-rc1" gives false.
            table.plainRelease = parts.version == d;
            if (config.dirty) parts.state = "dirty";
            // The "g" matches the form splitVersion yields, so the configured commit has to come
            // without it.
            if (config.commit.isNotEmpty()) parts.commit = "g" + config.commit;
            parts.built = buildTimeText(config.buildStamp);
        }
        // Pushed in row order, so parts[i] belongs to rows[i], as stampText requires.
        table.parts.push_back(parts);
    }
    return table;
}

juce::String buildTimeText(juce::uint64 v, juce::int64 offsetMs) {
    if (!fourteenDigits(v)) return juce::String(std::to_string(v));
    const auto [year, month, day, hour, minute, second] = fieldsOf(v);
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // A bad month gives length 0 instead of indexing outside the table.
    const int monthLength = month >= 1 && month <= 12 ? (month == 2 && leap ? 29 : lengths[month - 1]) : 0;
    if (month < 1 || month > 12 || day == 0 || day > monthLength || hour > 23 || minute > 59 || second > 59)
        return juce::String(std::to_string(v));
    // juce::Time counts months from 0, and the final false marks the fields as UTC.
    const juce::Time utc(year, month - 1, day, hour, minute, second, 0, false);
    const juce::Time local(utc.toMilliseconds() + offsetMs);
    juce::String zone = "UTC";
    // An offset of 19800000 ms is 330 minutes and gives "UTC+5:30"; -18000000 gives "UTC-5". Below
    // one minute the zone stays plain "UTC".
    if (std::abs(offsetMs) >= 60000) {
        const juce::int64 minutes = std::abs(offsetMs) / 60000;
        zone << (offsetMs > 0 ? "+" : "-") << juce::String(minutes / 60);
        if (minutes % 60 != 0) zone << ":" << two(static_cast<int>(minutes % 60));
    }
    // The shifted instant read back as UTC gives the local wall-clock fields.
    const auto fields = [&](const juce::Time& t) {
        std::time_t seconds = static_cast<std::time_t>(t.toMilliseconds() / 1000);
        std::tm tm{};
        // The getters of juce::Time would apply the machine's zone on top of the offset already
        // added.
        gmtime_r(&seconds, &tm);
        return tm;
    }(local);
    return juce::String(fields.tm_year + 1900) + "-" + two(fields.tm_mon + 1) + "-" + two(fields.tm_mday) +
           " " + two(fields.tm_hour) + ":" + two(fields.tm_min) + " (" + zone + ")";
}

juce::String buildTimeText(juce::uint64 v) {
    if (!fourteenDigits(v)) return buildTimeText(v, 0);
    const auto [year, month, day, hour, minute, second] = fieldsOf(v);
    // A coarse check before the fields reach juce::Time. Day 31 of a shorter month passes here and
    // is turned into bare digits by the other overload.
    if (month < 1 || month > 12 || day < 1 || day > 31) return buildTimeText(v, 0);
    const juce::Time utc(year, month - 1, day, hour, minute, second, 0, false);
    // The zone offset: the local fields taken as UTC, minus the instant.
    const juce::Time asUtc(utc.getYear(), utc.getMonth(), utc.getDayOfMonth(), utc.getHours(),
                           utc.getMinutes(), utc.getSeconds(), 0, false);
    // One hour ahead of UTC, a 12:00 stamp reads 13:00 locally, which taken as UTC lies 3600000 ms
    // later. This is the offset in force at the stamp's own time, so daylight saving follows the
    // build, not today.
    return buildTimeText(v, asUtc.toMilliseconds() - utc.toMilliseconds());
}

juce::String platformLine(const AboutConfig& config, const juce::String& format) {
    juce::String line = format + juce::String::fromUTF8(" \xc2\xb7 ") + config.os + " " + config.arch;
    if (config.builder.isNotEmpty()) line << juce::String::fromUTF8(" \xc2\xb7 ") << config.builder;
    return line;
}

// Needs at least as many parts as rows, since both are read with the same index.
juce::String stampText(const std::vector<VersionRow>& rows, const std::vector<VersionParts>& parts,
                       const AboutConfig& config, const juce::String& format) {
    int nameW = 0, versionW = 0, stateW = 0, commitW = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        nameW = std::max(nameW, rows[i].name.length());
        versionW = std::max(versionW, parts[i].version.length());
        stateW = std::max(stateW, parts[i].state.length());
        commitW = std::max(commitW, parts[i].commit.length());
    }
    auto pad = [](const juce::String& s, int longest) {
        // A column that is empty in all rows takes no space; otherwise cells are padded to the
        // longest plus two, so names of 4 and 9 characters both fill 11.
        return longest == 0 ? s : s.paddedRight(' ', longest + 2);
    };
    juce::StringArray lines;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto line = pad(rows[i].name, nameW) + pad(parts[i].version, versionW) +
                          pad(parts[i].state, stateW) + pad(parts[i].commit, commitW) + parts[i].built;
        // Removes the padding left behind when the last cells of a row are empty.
        lines.add(line.trimEnd());
    }
    lines.add(config.terms);
    lines.add(platformLine(config, format));
    if (config.productPage.isNotEmpty()) lines.add(websiteText(config.productPage));
    return lines.joinIntoString("\n");
}

juce::String websiteText(const juce::String& productPage) {
    if (productPage.isEmpty()) return {};
    // The query goes first, so that a slash standing before the "?" is at the end for the next
    // step.
    auto t = productPage.upToFirstOccurrenceOf("?", false, false);
    if (t.endsWithChar('/')) t = t.dropLastCharacters(1);
    return t;
}

juce::URL donationUrl(const AboutConfig& config, const juce::String& format) {
    auto from = (config.product ? textOf(config.product->serviceName) : config.productId).toLowerCase();
    // "My Synth -- 2" becomes "mysynth--2" here and "mysynth-2" after the loop, which repeats
    // because one pass can leave shorter runs of hyphens.
    from = from.retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789-");
    while (from.contains("--")) from = from.replace("--", "-");
    // With runs collapsed, at most one hyphen is left at each end. A name of hyphens alone ends up
    // empty and the parameter is omitted.
    if (from.startsWithChar('-')) from = from.substring(1);
    if (from.endsWithChar('-')) from = from.dropLastCharacters(1);
    juce::URL url(config.donationLink);
    // withParameter returns a new URL, so each result has to be assigned back.
    if (from.isNotEmpty()) url = url.withParameter("from", from);
    url = url.withParameter("platform", "macos");
    const auto f = format.toLowerCase().retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789");
    if (f.isNotEmpty()) url = url.withParameter("format", f);
    return url;
}

}  // namespace tarnwick::appkit
