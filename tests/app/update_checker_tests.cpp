/*
 * Checks the update checker against answers held in memory, along with the version comparison, the
 * product page link and the strict UTF-8 test beside it. A test fills a Server, config() wraps it
 * in a Config whose makeRequest builds a FakeRequest from it, and the checker reads that request
 * as it would a real connection. Most tests go through ask(), which runs one blocking check; the
 * thread tests build a checker themselves and pump the JUCE message loop to receive the callback.
 * The Server also records the address and the number of requests, so a test can tell what was
 * asked and whether anything was asked at all.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/update_checker.h"
#include "app/utf8_check.h"
#include "support/headless.h"

namespace {

using tarnwick::appkit::UpdateChecker;

// A server in memory: its answer, or its failure, or its slowness.
struct FakeRequest final : UpdateChecker::Request {
    std::string body;
    int status = 200;
    bool connects = true;
    int readDelayMs = 0;
    // Count of body bytes already handed out. It never passes body.size(), which keeps the
    // subtraction in read() from wrapping around.
    size_t at = 0;
    // Atomic because cancel() may come from a thread other than the one inside read().
    std::atomic<bool> cancelled{false};
    bool connect() override { return connects && !cancelled; }
    int statusCode() override { return status; }
    // Hands out the next piece of the body, at most maxBytes, and returns 0 once the body is used
    // up or the request is cancelled. With a 10-byte body and maxBytes 4 the calls return 4, 4, 2
    // and then 0.
    int read(void* buffer, int maxBytes) override {
        if (readDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs));
        // Looked at after the sleep, so a cancel that arrives during the delay still ends this
        // read without data.
        if (cancelled) return 0;
        const auto n = std::min(body.size() - at, static_cast<size_t>(maxBytes));
        std::memcpy(buffer, body.data() + at, n);
        at += n;
        return static_cast<int>(n);
    }
    // A return of 0 from read() means either the end or a cancel; this tells them apart. An empty
    // body counts as complete from the start.
    bool isComplete() override { return !cancelled && at == body.size(); }
    void cancel() override { cancelled = true; }
};

// What the next request will answer, and what the checker asked for. It outlives the single
// requests, so a test can read address and requests after the checker is gone.
struct Server {
    std::string body;
    int status = 200;
    bool connects = true;
    int readDelayMs = 0;
    juce::String address;
    int requests = 0;
};

// Settings for a checker that asks the given server. The factory keeps a reference to it, so the
// server must outlive every checker built from the result.
UpdateChecker::Config config(Server& server, const char* current = "1.2.2") {
    UpdateChecker::Config c;
    c.repository = "quillfen/amps";
    c.productName = "Sorrelby Amp";
    c.currentVersion = current;
    c.timeoutMs = 1000;
    c.makeRequest = [&server](const juce::String& address, const juce::String&, int) {
        ++server.requests;
        server.address = address;
        // The answer is copied into the request, so changing the server later affects only
        // requests made after that.
        auto r = std::make_unique<FakeRequest>();
        r->body = server.body;
        r->status = server.status;
        r->connects = server.connects;
        r->readDelayMs = server.readDelayMs;
        return std::unique_ptr<UpdateChecker::Request>(std::move(r));
    };
    return c;
}

// Runs one check to its end on the calling thread. The config is taken by value, so a test can
// alter its own copy and ask again.
UpdateChecker::Result ask(Server& server, UpdateChecker::Config c) {
    UpdateChecker checker(std::move(c));
    return checker.check();
}

TEST(UpdateChecker, VersionComparisonTable) {
    struct Case {
        const char* current;
        const char* candidate;
        bool newer;
    };
    // Parts compare as numbers: 1.10.0 is above 1.9.9 although it sorts lower as text. A current
    // version that cannot be read counts as older than a proper candidate, while a candidate that
    // is not three plain numbers is never newer.
    const Case cases[] = {
        {"1.2.2", "1.2.3", true},
        {"1.2.3", "1.2.3", false},
        {"1.10.0", "1.9.9", false},
        {"v1.2.2", "V1.2.3", true},
        {"", "0.0.1", true},
        {"v", "1.0.0", true},
        {"junk", "1.0.0", true},
        {"1.0.0", "0.0.0", false},
        {"1.0.0", "1.2", false},
        {"1.0.0", "1.2.3.4", false},
        {"1.0.0", "1.2.3-beta", false},
        {"1.0.0", "1234567.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.current) + " -> " + c.candidate);
        EXPECT_EQ(tarnwick::appkit::isNewerVersion(c.current, c.candidate), c.newer);
    }
}

// A refused tag still counts as reached, since the server did answer, but leaves latest empty. An
// accepted one is reported without its v or surrounding blanks.
TEST(UpdateChecker, ReleaseTagsTable) {
    struct Case {
        const char* tag;
        const char* current;
        bool ok, newer;
        const char* latest;
    };
    const Case cases[] = {
        {"v1.2.3", "1.2.2", true, true, "1.2.3"},  {" 1.2.3 ", "1.2.3", true, false, "1.2.3"},
        {"1.9.9", "1.10.0", true, false, "1.9.9"}, {"v1.2", "1.0.0", false, false, ""},
        {"1.2.3.4", "1.0.0", false, false, ""},    {"1.2.3-rc1", "1.0.0", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        Server server;
        server.body = std::string(R"({"tag_name":")") + c.tag + R"(","html_url":"https://x/r","name":"R"})";
        const auto r = ask(server, config(server, c.current));
        EXPECT_TRUE(server.address.endsWith("/repos/quillfen/amps/releases/latest"));
        EXPECT_TRUE(r.reached);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.newer, c.newer);
        EXPECT_EQ(r.latest, c.latest);
        if (c.ok) EXPECT_EQ(r.url, "https://x/r");
    }
}

TEST(UpdateChecker, TagPrefixPicksTheHighestPlainRelease) {
    Server server;
    // The higher amp versions are a draft (1.4.0) and a prerelease (1.5.0), and 9.0.0 has another
    // prefix. That leaves 1.3.0 and 1.2.9, so 1.3.0 wins. No entry has an html_url, so the link
    // falls back to the repository's releases page.
    server.body = R"([
      {"tag_name":"amp-v1.4.0","draft":true,"prerelease":false},
      {"tag_name":"amp-v1.5.0","draft":false,"prerelease":true},
      {"tag_name":"bass-v9.0.0","draft":false,"prerelease":false},
      {"tag_name":"amp-v1.3.0","draft":false,"prerelease":false,"name":"three"},
      {"tag_name":"amp-v1.2.9","draft":false,"prerelease":false}])";
    auto c = config(server);
    // With a prefix set, the checker asks for the list of releases instead of the single latest
    // one.
    c.tagPrefix = "amp-";
    const auto r = ask(server, c);
    EXPECT_TRUE(server.address.endsWith("/releases?per_page=20"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.latest, "1.3.0");
    EXPECT_EQ(r.name, "three");
    EXPECT_EQ(r.url, "https://github.com/quillfen/amps/releases");
}

TEST(UpdateChecker, ServiceAnswersTable) {
    struct Case {
        const char* name;
        std::string body;
        bool ok;
    };
    // The service's answer is held to stricter rules than a release tag: "v1.3.0" is refused here,
    // though a tag may carry the v. The valid row's notes hold a tab, a zero-width space and a
    // newline, and must come back as just "New!".
    const Case cases[] = {
        {"valid",
         R"({"schema":1,"latest":"1.3.0","outdated":true,"url":"https://www.quillfen.com/dl","notes":"\tNew\u200b!\n"})",
         true},
        {"leading zero", R"({"schema":1,"latest":"01.3.0","outdated":true})", false},
        {"repeated member", R"({"schema":1,"latest":"1.3.0","latest":"1.4.0","outdated":true})", false},
        {"nested object", R"({"schema":1,"latest":"1.3.0","outdated":true,"x":{}})", false},
        {"trailing text", R"({"schema":1,"latest":"1.3.0","outdated":true} x)", false},
        {"outdated missing", R"({"schema":1,"latest":"1.3.0"})", false},
        {"schema 2", R"({"schema":2,"latest":"1.3.0","outdated":true})", false},
        {"huge integer", R"({"schema":1,"latest":"1.3.0","outdated":true,"n":90071992547409930})", false},
        {"raw control character", "{\"schema\":1,\"latest\":\"1.3.0\",\"outdated\":true,\"notes\":\"a\x01\"}",
         false},
        {"zero byte", std::string("{\"schema\":1,\"latest\":\"1.3.0\",\"outdated\":true}\0", 44), false},
        {"not JSON", "<html>", false},
        {"zero version", R"({"schema":1,"latest":"0.0.0","outdated":true})", false},
        {"v prefix", R"({"schema":1,"latest":"v1.3.0","outdated":true})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.body = c.body;
        auto cfg = config(server);
        cfg.serviceProduct = "sorrelby-amp";
        const auto r = ask(server, cfg);
        EXPECT_EQ(server.address, "https://www.quillfen.com/api/latest?product=sorrelby-amp&v=1.2.2");
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_TRUE(r.reached);
        if (c.ok) {
            EXPECT_TRUE(r.newer);
            EXPECT_EQ(r.url, "https://www.quillfen.com/dl");
            EXPECT_EQ(r.name, "New!");
        }
    }
}

TEST(UpdateChecker, ServiceUrlsOffTheServiceFallBack) {
    Server server;
    server.body =
        R"({"schema":1,"latest":"1.3.0","outdated":true,"url":"https://www.quillfen.com.evil.net/x"})";
    auto cfg = config(server);
    cfg.serviceProduct = "sorrelby-amp";
    cfg.downloadPage = "https://www.quillfen.com/download";
    EXPECT_EQ(ask(server, cfg).url, "https://www.quillfen.com/download");
    cfg.serviceBase = "http://www.quillfen.com";  // not the secure scheme: nothing is asked
    const int before = server.requests;
    EXPECT_FALSE(ask(server, cfg).ok);
    EXPECT_EQ(server.requests, before);
}

TEST(UpdateChecker, FailingServersTable) {
    struct Case {
        const char* name;
        bool connects;
        int status;
        std::string body;
        bool reached;
    };
    // The status 500 row carries a body that would pass with status 200, so the status alone must
    // refuse it. In the last row the padding of 1100000 bytes exceeds the 1048576 of a mebibyte.
    // Only a failed connection leaves reached false.
    const Case cases[] = {
        {"unreachable", false, 200, "{}", false},
        {"status 500", true, 500, R"({"tag_name":"1.3.0"})", true},
        {"empty body", true, 200, "", true},
        {"malformed JSON", true, 200, R"({"tag_name":)", true},
        {"invalid UTF-8", true, 200, "{\"tag_name\":\"1.3.0\xff\"}", true},
        {"over one mebibyte", true, 200, R"({"tag_name":"1.3.0","pad":")" + std::string(1100000, 'a') + "\"}",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        server.connects = c.connects;
        server.status = c.status;
        server.body = c.body;
        const auto r = ask(server, config(server));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reached, c.reached);
    }
    // No request at all.
    Server server;
    auto cfg = config(server);
    // A factory may return null; the check must then fail without using the pointer.
    cfg.makeRequest = [](const juce::String&, const juce::String&, int) {
        return std::unique_ptr<UpdateChecker::Request>();
    };
    EXPECT_FALSE(ask(server, cfg).ok);
}

// A settings file on disk for one test. The order of the members matters: file takes its path from
// temp, and is destroyed before temp deletes that path.
struct StoreFile {
    juce::TemporaryFile temp{".settings"};
    juce::PropertiesFile file{temp.getFile(), juce::PropertiesFile::Options()};
};

TEST(UpdateChecker, ThreadHandsTheAnswerBackAndRecordsIt) {
    juce::ScopedJuceInitialiser_GUI gui;
    StoreFile store;
    Server server;
    server.body = R"({"tag_name":"v1.3.0"})";
    auto cfg = config(server);
    cfg.settingsFile = [&store] { return &store.file; };
    UpdateChecker checker(cfg);
    EXPECT_TRUE(checker.autoCheckDue(juce::Time::currentTimeMillis()));
    auto source = checker.source();
    bool called = false;
    UpdateChecker::Result seen;
    source.check([&](const UpdateChecker::Result& r) {
        called = true;
        seen = r;
    });
    // Gives the callback up to 100 rounds of 20 ms, about 2 s, and stops early once it has run.
    for (int i = 0; i < 100 && !called; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    ASSERT_TRUE(called);
    EXPECT_TRUE(seen.ok);
    EXPECT_EQ(store.file.getValue("updateLastSeenLatest"), "1.3.0");
    EXPECT_TRUE(source.knowsUpdate());
    const auto now = juce::Time::currentTimeMillis();
    // The time is stored in milliseconds; a minute's tolerance covers a slow run.
    EXPECT_NEAR(static_cast<double>(store.file.getValue("updateLastCheckEpoch").getLargeIntValue()),
                static_cast<double>(now), 60000.0);
    // At most once a day, and the setting turns it off.
    EXPECT_FALSE(checker.autoCheckDue(now));
    // 86400000 ms is one day. The same moment is due here and no longer due below, so only the
    // setting makes the difference.
    EXPECT_TRUE(checker.autoCheckDue(now + 86400000));
    store.file.setValue("updateAutoCheck", false);
    EXPECT_FALSE(checker.autoCheckDue(now + 86400000));
}

TEST(UpdateChecker, StartRemovesALastSeenVersionThatIsNotNewer) {
    StoreFile store;
    // Equal to the running version, as after an update. It must be stored before the checker is
    // built, because the constructor does the clearing.
    store.file.setValue("updateLastSeenLatest", "1.2.2");
    Server server;
    auto cfg = config(server);
    cfg.settingsFile = [&store] { return &store.file; };
    UpdateChecker checker(cfg);
    EXPECT_FALSE(store.file.containsKey("updateLastSeenLatest"));
    EXPECT_FALSE(checker.updateAvailable());
}

TEST(UpdateChecker, DestroyingDuringASlowRequestReturnsInTime) {
    juce::ScopedJuceInitialiser_GUI gui;
    Server server;
    server.body = std::string(100000, ' ');
    server.readDelayMs = 50;
    auto checker = std::make_unique<UpdateChecker>(config(server));
    bool called = false;
    checker->startCheck([&](const UpdateChecker::Result&) { called = true; });
    // Lets the check get under way, so that the destructor meets a request in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    checker.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // The checker's own limit for its thread to stop (the request's timeout
    // and 3 s); it stops in some 0.1 s beside a load on every core.
    EXPECT_LT(took, std::chrono::milliseconds(1000 + 3000));
    // Runs whatever may still be queued: a callback must not arrive after its checker is gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(called);
}

// The flag selects the medium named in the link, app or plugin; an unknown product gives an empty
// link.
TEST(UpdateChecker, ProductPageLink) {
    EXPECT_TRUE(tarnwick::appkit::productPageLink("SorrelbyAmp", true).endsWith("&utm_medium=app"));
    EXPECT_TRUE(tarnwick::appkit::productPageLink("SorrelbyAmp", false).endsWith("&utm_medium=plugin"));
    EXPECT_TRUE(tarnwick::appkit::productPageLink("NoSuchProduct", true).isEmpty());
}

}  // namespace

namespace {

TEST(Utf8Check, StrictTable) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // A zero byte is refused although UTF-8 itself allows it. That row gives its length, 3,
    // because a string built from the bare literal would end at the zero.
    const Case cases[] = {
        {"ascii", "abc", true},
        {"two bytes", "\xc3\xa9", true},
        {"three bytes", "\xe2\x82\xac", true},
        {"four bytes", "\xf0\x9f\x8e\xb8", true},
        {"cut at the end", "a\xc3", false},
        {"lead then lead", "\xd6\xd6", false},
        {"overlong", "\xc0\xaf", false},
        {"overlong three", "\xe0\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"stray continuation", "\x80", false},
        {"zero byte", std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarnwick::appkit::isStrictUtf8(c.bytes.data(), c.bytes.size()), c.valid);
    }
}

}  // namespace
