/*
 * Asks the maker's service or GitHub whether a newer release exists and keeps the answer in the
 * settings file. startCheck starts the thread, whose run calls check; that fetches at most 1 MiB
 * and reads it into a Result, and triggerAsyncUpdate then brings it to handleAsyncUpdate on the
 * message thread, which writes the store and calls the callback. Service answers go through the
 * strict reader below, GitHub's through JUCE's own JSON parser. requestLock guards currentRequest,
 * so that the destructor can cancel a request the thread is waiting in; result has no lock and
 * relies on being written before the update is triggered.
 */
#include "app/update_checker.h"

#include "app/utf8_check.h"

#include <cmath>
#include <optional>
#include <string>

namespace tarnwick::appkit {

namespace {

struct Version {
    int major = 0, minor = 0, patch = 0;
    bool zero() const { return major == 0 && minor == 0 && patch == 0; }
    // Tuples compare from the left as numbers, so 1.10.0 ranks above 1.9.5, which a comparison of
    // the texts would get wrong.
    auto key() const { return std::make_tuple(major, minor, patch); }
};

// "v"? then three groups of one to six digits; `strict`: no "v" and no
// leading zeros.
std::optional<Version> parseVersion(const juce::String& text, bool strict = false) {
    auto t = text;
    if (!strict && (t.startsWithChar('v') || t.startsWithChar('V'))) t = t.substring(1);
    juce::StringArray groups;
    groups.addTokens(t, ".", "");
    if (groups.size() != 3) return std::nullopt;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto& g = groups[i];
        // Six digits at most keep each group within int. A suffix fails here too: "1.2.3-beta"
        // splits into "1", "2" and "3-beta", and the last is not all digits.
        if (g.isEmpty() || g.length() > 6 || !g.containsOnly("0123456789")) return std::nullopt;
        if (strict && g.length() > 1 && g[0] == '0') return std::nullopt;
        parts[i] = g.getIntValue();
    }
    return Version{parts[0], parts[1], parts[2]};
}

// The secure scheme and a host name of lower-case letters, digits, "-", ".".
bool validServiceBase(const juce::String& base) {
    // Neither '/' nor ':' is in the allowed set, so a base with a path, a port or a trailing slash
    // is refused. check relies on this when it appends "/api/latest" directly, and serviceUrl when
    // it looks at the character after the base.
    if (!base.startsWith("https://")) return false;
    const auto host = base.substring(8);
    return host.isNotEmpty() && host.length() <= 253 &&
           host.containsOnly("abcdefghijklmnopqrstuvwxyz0123456789-.") && !host.startsWithChar('-') &&
           !host.startsWithChar('.') && !host.endsWithChar('.');
}

bool validServiceProduct(const juce::String& id) {
    return id.isNotEmpty() && id.length() <= 64 && id.containsOnly("abcdefghijklmnopqrstuvwxyz0123456789-") &&
           !id.startsWithChar('-');
}

// Gives back url unchanged when it lies on the host of base, otherwise an empty string, for which
// check puts in the download page or the base itself.
juce::String serviceUrl(const juce::String& url, const juce::String& base) {
    if (!url.startsWith("https://") || url.length() > 2048 ||
        !url.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#%&+,-./:=?_~@"))
        return {};
    if (!url.startsWithIgnoreCase(base)) return {};
    const auto rest = url.substring(base.length());
    return rest.isEmpty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#' ? url : juce::String();
}

// Tells which code points must not reach the displayed notes: control characters other than
// newline, line and paragraph separators, marks that change the writing direction, and some that
// have no visible form.
bool dropped(juce::juce_wchar c) {
    if (c == '\n') return false;
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200b || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff ||
           (c >= 0xe0000 && c <= 0xe007f);
}

juce::String cleanNotes(const juce::String& notes) {
    juce::String out;
    int kept = 0;
    // The counter goes up for dropped characters as well, so at most 1000 code points of the input
    // are looked at, however few of them end up in the result.
    for (auto p = notes.getCharPointer(); !p.isEmpty() && kept < 1000; ++kept) {
        auto c = p.getAndAdvance();
        // Must come before the dropped test, which would remove both characters: a tab between two
        // words would then join them. "\r\n" becomes a space and a newline.
        if (c == '\t' || c == '\r') c = ' ';
        if (!dropped(c)) out += juce::String::charToString(c);
    }
    return out.trimCharactersAtStart(" \n").trimCharactersAtEnd(" \n");
}

// The strict reader over code points.
struct StrictReader {
    // Points into the caller's string, which must outlive the reader. The methods move it past
    // what they accept; after a failure its position means nothing and parsing must stop.
    juce::String::CharPointerType p;
    bool ws() {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        return true;
    }
    // Returns -1 at the first character that is not a hex digit. The terminating zero is one such,
    // so a cut escape does not carry the pointer past the end of the text.
    int hex4() {
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto c = *p;
            const int d = juce::CharacterFunctions::getHexDigitValue(c);
            if (d < 0) return -1;
            v = v * 16 + d;
            ++p;
        }
        return v;
    }
    std::optional<juce::String> string() {
        if (*p != '"') return std::nullopt;
        ++p;
        juce::String out;
        for (;;) {
            auto c = p.getAndAdvance();
            // Zero means that the text ended inside the string. getAndAdvance has already stepped
            // over the terminator by then, so returning here is what prevents a read beyond it;
            // raw control characters are refused by the same test.
            if (c == 0 || c < 0x20) return std::nullopt;
            if (c == '"') return out;
            if (c != '\\') {
                out += juce::String::charToString(c);
                continue;
            }
            const auto e = p.getAndAdvance();
            switch (e) {
                case '"':
                case '/':
                case '\\':
                    out += juce::String::charToString(e);
                    break;
                case 'b':
                    out += "\b";
                    break;
                case 'f':
                    out += "\f";
                    break;
                case 'n':
                    out += "\n";
                    break;
                case 'r':
                    out += "\r";
                    break;
                case 't':
                    out += "\t";
                    break;
                case 'u': {
                    int v = hex4();
                    if (v < 0) return std::nullopt;
                    if (v >= 0xd800 && v < 0xdc00) {
                        if (*p != '\\') return std::nullopt;
                        ++p;
                        if (*p != 'u') return std::nullopt;
                        ++p;
                        const int low = hex4();
                        if (low < 0xdc00 || low > 0xdfff) return std::nullopt;
                        v = 0x10000 + ((v - 0xd800) << 10) + (low - 0xdc00);
                    } else if (v >= 0xdc00 && v <= 0xdfff) {
                        return std::nullopt;
                    }
                    out += juce::String::charToString(static_cast<juce::juce_wchar>(v));
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }
    std::optional<juce::var> number() {
        juce::String text;
        bool integer = true;
        if (*p == '-') text += juce::String::charToString(p.getAndAdvance());
        // A leading zero ends the integer part: for "01" the reader stops before the 1, and
        // parseStrictJsonObject then refuses it, finding neither a comma nor a closing brace.
        if (*p == '0') {
            text += juce::String::charToString(p.getAndAdvance());
        } else if (*p >= '1' && *p <= '9') {
            while (*p >= '0' && *p <= '9') text += juce::String::charToString(p.getAndAdvance());
        } else {
            return std::nullopt;
        }
        if (*p == '.') {
            integer = false;
            text += juce::String::charToString(p.getAndAdvance());
            if (!(*p >= '0' && *p <= '9')) return std::nullopt;
            while (*p >= '0' && *p <= '9') text += juce::String::charToString(p.getAndAdvance());
        }
        if (*p == 'e' || *p == 'E') {
            integer = false;
            text += juce::String::charToString(p.getAndAdvance());
            if (*p == '+' || *p == '-') text += juce::String::charToString(p.getAndAdvance());
            if (!(*p >= '0' && *p <= '9')) return std::nullopt;
            while (*p >= '0' && *p <= '9') text += juce::String::charToString(p.getAndAdvance());
        }
        // Any fraction or exponent makes the value a double, even "1.0"; check depends on this
        // when it accepts schema only as an integer.
        if (!integer) return juce::var(text.getDoubleValue());
        const auto digits = text.trimCharactersAtStart("-");
        // The digit count is checked before the conversion so that getLargeIntValue cannot
        // overflow. The limit after it, 2^53 = 9007199254740992, has 16 digits itself; up to there
        // a double holds each integer exactly.
        if (digits.length() > 16) return std::nullopt;
        const auto v = digits.getLargeIntValue();
        if (v > (juce::int64(1) << 53)) return std::nullopt;
        return juce::var(text.startsWithChar('-') ? -v : v);
    }
    // Moves p only when the whole word matches, so that a failed try leaves the next one at the
    // same place. "truex" does match "true", but the x left over makes the object invalid.
    bool word(const char* w) {
        auto q = p;
        for (; *w != 0; ++w, ++q)
            if (*q != static_cast<juce::juce_wchar>(*w)) return false;
        p = q;
        return true;
    }
    std::optional<juce::var> value() {
        if (*p == '"') {
            auto s = string();
            return s ? std::optional<juce::var>(*s) : std::nullopt;
        }
        if (word("true")) return juce::var(true);
        if (word("false")) return juce::var(false);
        if (word("null")) return juce::var();
        // Whatever starts with '{' or '[' ends up here too and is refused by number, which is how
        // nesting is kept out.
        return number();
    }
};

// Spaces are taken out of the product name so that it forms a single User-Agent token. accept may
// carry further header lines after its own value, as the GitHub call in check does.
juce::String headerText(const juce::String& productName, const char* accept) {
    return "User-Agent: " + productName.removeCharacters(" \t") + "-UpdateChecker\r\nAccept: " + accept;
}

struct WebRequest final : UpdateChecker::Request {
    WebRequest(const juce::String& address, const juce::String& headers, int timeoutMs)
        : stream(juce::URL(address), false) {
        stream.withExtraHeaders(headers).withConnectionTimeout(timeoutMs).withNumRedirectsToFollow(3);
    }
    // The destructor may cancel before the thread gets this far, hence the look at the flag before
    // connecting.
    bool connect() override { return !cancelled.load() && stream.connect(nullptr); }
    int statusCode() override { return stream.getStatusCode(); }
    int read(void* buffer, int maxBytes) override {
        if (cancelled.load()) return 0;
        const int n = stream.read(buffer, maxBytes);
        if (n > 0) bytesRead += n;
        return n;
    }
    bool isComplete() override {
        if (cancelled.load() || stream.isError() || !stream.isExhausted()) return false;
        const auto total = stream.getTotalLength();
        const auto encoding = stream.getResponseHeaders()["Content-Encoding"].trim();
        // With no declared length there is nothing to compare. With a content encoding the
        // declared length counts encoded bytes, which need not match the number read, so the end
        // of the stream has to do in both cases.
        if (total < 0 || (encoding.isNotEmpty() && !encoding.equalsIgnoreCase("identity"))) return true;
        return bytesRead >= total;
    }
    void cancel() override {
        cancelled.store(true);
        stream.cancel();
    }
    juce::WebInputStream stream;
    std::atomic<bool> cancelled{false};
    juce::int64 bytesRead = 0;
};

}  // namespace

juce::var parseStrictJsonObject(const juce::String& text) {
    StrictReader r{text.getCharPointer()};
    r.ws();
    if (*r.p != '{') return {};
    ++r.p;
    auto* object = new juce::DynamicObject();
    // The var takes ownership at once, so every early return below frees the object; the raw
    // pointer is good for as long as result lives.
    juce::var result(object);
    r.ws();
    if (*r.p == '}') {
        ++r.p;
    } else {
        for (int members = 0;; ++members) {
            // Tested before a member is read, so 32 pass and a 33rd makes the whole object
            // invalid. After a comma the loop demands another name, which rules out a trailing
            // comma.
            if (members == 32) return {};
            r.ws();
            const auto name = r.string();
            if (!name || object->hasProperty(*name)) return {};
            r.ws();
            if (*r.p != ':') return {};
            ++r.p;
            r.ws();
            const auto v = r.value();
            if (!v) return {};
            object->setProperty(*name, *v);
            r.ws();
            if (*r.p == ',') {
                ++r.p;
                continue;
            }
            if (*r.p != '}') return {};
            ++r.p;
            break;
        }
    }
    r.ws();
    return r.p.isEmpty() ? result : juce::var();
}

bool isNewerVersion(const juce::String& current, const juce::String& candidate) {
    const auto c = parseVersion(candidate);
    if (!c || c->zero()) return false;
    // A current version that cannot be parsed counts as older than any valid candidate, so such a
    // build is offered every release. Equal versions are not newer.
    const auto now = current.isEmpty() || current == "v" ? std::nullopt : parseVersion(current);
    return !now || c->key() > now->key();
}

juce::String productPageLink(const juce::String& productKey, bool isApp) {
    const auto key = productKey.toStdString();
    const auto* info = velomamp::findProduct(key);
    if (info == nullptr) return {};
    const auto text = [](std::string_view v) {
        // A string_view need not end in a zero, so its length is passed along.
        return juce::String::fromUTF8(v.data(), static_cast<int>(v.size()));
    };
    return text(info->webPage) + "?utm_source=" + text(info->slug) +
           "&utm_medium=" + (isApp ? "app" : "plugin");
}

UpdateChecker::UpdateChecker(Config c)
    : juce::Thread(c.productName + " UpdateChecker"), config(std::move(c)) {
    config.timeoutMs = juce::jlimit(1000, 30000, config.timeoutMs);
    if (auto* file = store()) {
        const auto seen = file->getValue(config.lastSeenKey);
        // Once the program has been updated, the remembered version is no longer newer: with 1.3.0
        // stored and 1.3.0 now running, the entry is removed. One that does not parse goes as
        // well.
        if (seen.isNotEmpty() && !isNewerVersion(config.currentVersion, seen)) {
            file->removeValue(config.lastSeenKey);
            file->saveIfNeeded();
        }
    }
}

UpdateChecker::~UpdateChecker() {
    // The order matters: the exit flag is set before the lock is taken, so check either sees the
    // flag when it registers its request or has registered it already and gets it cancelled here.
    signalThreadShouldExit();
    {
        const juce::ScopedLock hold(requestLock);
        if (currentRequest != nullptr) currentRequest->cancel();
    }
    stopThread(config.timeoutMs + 3000);
    // Comes after the thread has stopped, since until then run could still trigger an update on an
    // object being destroyed.
    cancelPendingUpdate();
}

void UpdateChecker::startCheck(std::function<void(const Result&)> callback) {
    onResult = std::move(callback);
    // While a check runs or its result waits for delivery no second one starts; the new callback
    // has replaced the earlier one and receives that result.
    if (isThreadRunning() || isUpdatePending()) return;
    if (!startThread()) {
        auto call = std::exchange(onResult, nullptr);
        if (call) call({});
    }
}

bool UpdateChecker::updateAvailable() const {
    const auto* file = store();
    const auto seen = file != nullptr ? file->getValue(config.lastSeenKey) : juce::String();
    return seen.isNotEmpty() && isNewerVersion(config.currentVersion, seen);
}

bool UpdateChecker::autoCheckDue(juce::int64 nowMs) const {
    const auto* file = store();
    if (file == nullptr) return false;
    if (!file->getBoolValue(config.autoCheckKey, true)) return false;
    const auto last = file->getValue(config.lastCheckKey).getLargeIntValue();
    // A last check in the future means the clock was set back; without that test no check would be
    // due until the clock had caught up. A missing or unreadable time gives 0 and counts as due.
    return last <= 0 || nowMs - last >= config.intervalMs || nowMs < last;
}

UpdateSource UpdateChecker::source() {
    UpdateSource s;
    s.repository = config.repository;
    s.tagPrefix = config.tagPrefix;
    s.currentVersion = config.currentVersion;
    s.settingsFile = config.settingsFile;
    s.lastSeenKey = config.lastSeenKey;
    s.autoCheckKey = config.autoCheckKey;
    s.serviceProduct = config.serviceProduct;
    s.serviceBase = config.serviceBase;
    s.downloadPage = config.downloadPage;
    // Both functions hold this, so they must not be called once the checker is gone.
    s.startCheck = [this](std::function<void(const UpdateResult&)> cb) { startCheck(std::move(cb)); };
    s.updateAvailable = [this] { return updateAvailable(); };
    return s;
}

UpdateChecker::Result UpdateChecker::check() {
    const bool service = config.serviceProduct.isNotEmpty();
    juce::String address, headers;
    if (service) {
        if (!validServiceProduct(config.serviceProduct) || !validServiceBase(config.serviceBase)) return {};
        juce::StringArray parts;
        parts.addTokens(config.currentVersion.trimCharactersAtStart("vV"), ".", "");
        juce::String v;
        // Rebuilds the version from numbers: a missing group becomes 0 and a suffix falls away, so
        // "v1.2" is sent as "1.2.0" and "1.2.3-beta" as "1.2.3".
        for (int i = 0; i < 3; ++i) v << (i > 0 ? "." : "") << parts[i].getIntValue();
        address = config.serviceBase + "/api/latest?product=" + config.serviceProduct + "&v=" + v;
        headers = headerText(config.productName, "application/json");
    } else {
        // GitHub's latest release is a single one for the whole repository, whatever its tag, so
        // with a tag prefix a list is fetched and searched below.
        address = "https://api.github.com/repos/" + config.repository +
                  (config.tagPrefix.isNotEmpty() ? "/releases?per_page=20" : "/releases/latest");
        headers =
            headerText(config.productName, "application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28");
    }
    std::unique_ptr<Request> request = config.makeRequest
                                           ? config.makeRequest(address, headers, config.timeoutMs)
                                           : std::make_unique<WebRequest>(address, headers, config.timeoutMs);
    if (request == nullptr) return {};
    {
        const juce::ScopedLock hold(requestLock);
        if (threadShouldExit()) return {};
        currentRequest = request.get();
    }
    juce::MemoryBlock body;
    bool complete = false;
    const bool connected = request->connect();
    if (connected && request->statusCode() == 200) {
        // Limits the whole download, since a slow server could keep each single read within its
        // timeout: with timeoutMs at 5000 the loop ends after about 10 seconds.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2.0 * config.timeoutMs;
        char chunk[1024];
        while (body.getSize() < 1048576 && !threadShouldExit() &&
               juce::Time::getMillisecondCounterHiRes() < deadline) {
            const int want = static_cast<int>(std::min<size_t>(sizeof chunk, 1048576 - body.getSize()));
            const int n = request->read(chunk, want);
            if (n <= 0) {
                // Set only when the stream itself ended in time. A body stopped by the size limit,
                // the deadline or the exit flag stays incomplete, and the service branch refuses
                // it.
                complete = juce::Time::getMillisecondCounterHiRes() < deadline && request->isComplete();
                break;
            }
            body.append(chunk, static_cast<size_t>(n));
        }
    }
    {
        const juce::ScopedLock hold(requestLock);
        // Must be cleared under the lock before the request is deleted, or the destructor could
        // call cancel on a dead object.
        currentRequest = nullptr;
    }
    request.reset();
    Result r;
    r.reached = connected;
    if (threadShouldExit() || body.getSize() == 0) return r;

    const auto* bytes = static_cast<const char*>(body.getData());
    const auto size = body.getSize();
    if (service) {
        if (!complete || !isStrictUtf8(bytes, size)) return r;
        const auto json = parseStrictJsonObject(juce::String::fromUTF8(bytes, static_cast<int>(size)));
        const auto schema = json["schema"];
        const auto latest = json["latest"];
        const auto url = json.getProperty("url", juce::var());
        const auto notes = json.getProperty("notes", juce::var());
        // The answer counts as a whole or not at all. "outdated" must be a boolean, but its value
        // is not used: newer comes from our own comparison. notes may be null, url may not.
        if (!json.isObject() || !(schema.isInt() || schema.isInt64()) ||
            static_cast<juce::int64>(schema) != 1 || !latest.isString() || !json["outdated"].isBool() ||
            (json.hasProperty("url") && !url.isString()) ||
            (json.hasProperty("notes") && !notes.isString() && !notes.isVoid()))
            return r;
        const auto version = parseVersion(latest.toString(), true);
        if (!version || version->zero() || !juce::CharacterFunctions::isDigit(latest.toString()[0])) return r;
        r.ok = true;
        r.latest = latest.toString();
        r.newer = isNewerVersion(config.currentVersion, r.latest);
        r.url = serviceUrl(url.toString(), config.serviceBase);
        if (r.url.isEmpty())
            r.url = config.downloadPage.isNotEmpty() ? config.downloadPage : config.serviceBase;
        r.name = cleanNotes(notes.toString());
        return r;
    }
    // The text ends at the first zero byte, because isStrictUtf8 refuses any zero within the size
    // it is given.
    const auto textLength = static_cast<int>(std::find(bytes, bytes + size, '\0') - bytes);
    if (!isStrictUtf8(bytes, static_cast<size_t>(textLength))) return r;
    const auto json = juce::JSON::parse(juce::String::fromUTF8(bytes, textLength));
    juce::var release;
    juce::String tag;
    if (config.tagPrefix.isNotEmpty()) {
        std::optional<Version> best;
        if (const auto* list = json.getArray())
            for (const auto& candidate : *list) {
                const auto name = candidate["tag_name"].toString().trim();
                // Both flags must be present as booleans and false; an entry without them is
                // skipped rather than taken for a finished release.
                if (static_cast<bool>(candidate["draft"]) || static_cast<bool>(candidate["prerelease"]) ||
                    !candidate["draft"].isBool() || !candidate["prerelease"].isBool())
                    continue;
                if (name.length() <= config.tagPrefix.length() || !name.startsWith(config.tagPrefix))
                    continue;
                const auto v = parseVersion(name.substring(config.tagPrefix.length()));
                if (!v || v->zero()) continue;
                // The highest version wins, not the first in the list; of two equal ones the
                // earlier stays. When none fits, tag stays empty and the version test further down
                // returns a result that is not ok.
                if (!best || v->key() > best->key()) {
                    best = v;
                    release = candidate;
                    tag = name.substring(config.tagPrefix.length());
                }
            }
    } else {
        release = json;
        tag = json["tag_name"].toString();
    }
    tag = tag.trim();
    if ((tag.startsWithChar('v') || tag.startsWithChar('V')) && parseVersion(tag.substring(1)))
        tag = tag.substring(1);
    // parseVersion accepts one "v" itself, so "vv1.2.3" would pass as "v1.2.3" after the strip
    // above; looking for a remaining "v" keeps latest a bare number.
    if (tag.startsWithChar('v') || tag.startsWithChar('V') || !parseVersion(tag)) return r;
    r.ok = true;
    r.latest = tag;
    r.url = release["html_url"].toString();
    r.name = release["name"].toString();
    if (r.url.isEmpty())
        r.url = service ? (config.downloadPage.isNotEmpty() ? config.downloadPage : config.serviceBase)
                        : "https://github.com/" + config.repository +
                              (config.tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");
    r.newer = isNewerVersion(config.currentVersion, r.latest);
    return r;
}

void UpdateChecker::run() {
    auto r = check();
    if (threadShouldExit()) return;
    // Written before the trigger, after which the message thread may read it at any moment.
    result = std::move(r);
    triggerAsyncUpdate();
}

void UpdateChecker::handleAsyncUpdate() {
    if (auto* file = store()) {
        // A failed check leaves the remembered version alone, so an update found earlier is still
        // announced; a good answer with nothing newer clears it.
        if (result.ok) {
            if (result.newer && result.latest.isNotEmpty())
                file->setValue(config.lastSeenKey, result.latest);
            else
                file->removeValue(config.lastSeenKey);
            file->saveIfNeeded();
        }
        // For the service, reaching the server is enough to record the time, so an unusable answer
        // is not asked for again until the interval has passed. With GitHub a failed check stays
        // due.
        if (result.ok || (config.serviceProduct.isNotEmpty() && result.reached)) {
            file->setValue(config.lastCheckKey, juce::String(juce::Time::currentTimeMillis()));
            file->saveIfNeeded();
        }
    }
    // Emptied before the call, so each callback runs at most once.
    auto call = std::exchange(onResult, nullptr);
    if (call) call(result);
}

}  // namespace tarnwick::appkit
