#pragma once

#include <functional>
#include <memory>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "app/about/update_source.h"
#include "constants/products.h"

namespace tarnwick::appkit {

// True when candidate is a valid version above current (or current is not
// one). Any thread.
bool isNewerVersion(const juce::String& current, const juce::String& candidate);

// The product's web page with the tracking query; empty for an unknown key.
juce::String productPageLink(const juce::String& productKey, bool isApp);

// Asks on a thread of its own whether a newer release exists and hands the
// answer back on the message thread; records what it saw in the update store.
// Construct, start and destroy on the message thread.
class UpdateChecker : private juce::Thread, private juce::AsyncUpdater {
public:
    using Result = UpdateResult;

    struct Request {
        virtual ~Request() = default;
        virtual bool connect() = 0;
        virtual int statusCode() = 0;
        virtual int read(void* buffer, int maxBytes) = 0;
        virtual bool isComplete() = 0;
        virtual void cancel() = 0;
    };

    struct Config {
        juce::String repository, tagPrefix, productName, currentVersion;
        std::function<juce::PropertiesFile*()> settingsFile;
        juce::String lastSeenKey{"updateLastSeenLatest"};
        juce::String lastCheckKey{"updateLastCheckEpoch"};
        juce::String autoCheckKey{"updateAutoCheck"};
        juce::int64 intervalMs = 86400000;
        int timeoutMs = 5000;
        juce::String serviceProduct;
        juce::String serviceBase{juce::String(velomamp::makerWebSite.data(), velomamp::makerWebSite.size())};
        juce::String downloadPage;
        // Used instead of the network when set (tests never touch it).
        std::function<std::unique_ptr<Request>(const juce::String& address, const juce::String& headers,
                                               int timeoutMs)>
            makeRequest;
    };

    explicit UpdateChecker(Config config);
    ~UpdateChecker() override;

    void startCheck(std::function<void(const Result&)> callback);
    bool updateAvailable() const;
    // An automatic check is due: the switch is on (default on) and the last
    // check is at least intervalMs old (or unknown).
    bool autoCheckDue(juce::int64 nowMs) const;
    const Config& configuration() const noexcept { return config; }
    // What the about panel and the version badge take.
    UpdateSource source();

    // The check itself, on the calling thread (the checker's, or a test's).
    Result check();
    // The hand-over on the message thread.
    void handleAsyncUpdate() override;

private:
    void run() override;
    juce::PropertiesFile* store() const { return config.settingsFile ? config.settingsFile() : nullptr; }

    Config config;
    std::function<void(const Result&)> onResult;
    Result result;
    juce::CriticalSection requestLock;
    Request* currentRequest = nullptr;
};

// The strict reader of the maker's service answer: one flat object of at most
// 32 members, no repeated names, no nesting, numbers and strings checked.
// Invalid var when the text is not such an object. Any thread.
juce::var parseStrictJsonObject(const juce::String& text);

}  // namespace tarnwick::appkit
