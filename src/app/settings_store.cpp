#include "app/settings_store.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/file_replace.h"
#include "app/var_json.h"
#include "constants/products.h"

namespace tarnwick::appkit {

namespace {

// Serialises every store's file access inside the process; the inter-process
// lock alone does not exclude two stores of one process from each other.
juce::CriticalSection& processWideSection() {
    static juce::CriticalSection section;
    return section;
}

void logFailure(const juce::File& file, const char* what) {
    juce::Logger::writeToLog("Settings not saved to " + file.getFullPathName() + ": " + what);
}

}  // namespace

// One access: the process-wide section first, then the inter-process lock,
// both within the store's budget. The section is polled rather than waited
// for so the whole acquisition keeps to that budget.
class SettingsStore::FileLock {
public:
    FileLock(ProcessFileLock& lock, int budgetMs) : interProcess(lock) {
        const double deadline = juce::Time::getMillisecondCounterHiRes() + budgetMs;
        for (;;) {
            if (processWideSection().tryEnter()) break;
            if (juce::Time::getMillisecondCounterHiRes() >= deadline) return;
            juce::Thread::sleep(1);
        }
        const double remaining = deadline - juce::Time::getMillisecondCounterHiRes();
        const int waitMs = remaining < 2.0 ? 1 : static_cast<int>(remaining);
        if (interProcess.enter(waitMs)) {
            acquired = true;
        } else {
            processWideSection().exit();
        }
    }

    ~FileLock() {
        if (acquired) {
            interProcess.exit();
            processWideSection().exit();
        }
    }

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool acquired = false;

private:
    ProcessFileLock& interProcess;
};

juce::String settingsLockName(const juce::File& settingsFile) {
    const auto hash = static_cast<juce::uint64>(settingsFile.getFullPathName().toLowerCase().hashCode64());
    return "tarnwick.settings." + juce::String::toHexString(hash);
}

SettingsStore* SettingsStore::forProduct(std::string_view productId) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<SettingsStore>, std::less<>> registry;

    const std::lock_guard<std::mutex> guard(registryMutex);
    auto& store = registry[std::string(productId)];
    if (store == nullptr) store = std::make_unique<SettingsStore>(productId, velomamp::userDataFolder());
    return store.get();
}

SettingsStore::SettingsStore(std::string_view productId, const juce::File& userDataFolder, int lockTimeout)
    : settingsFile(velomamp::productDataFolder(productId, userDataFolder).getChildFile("settings.json")),
      lockTimeoutMs(lockTimeout),
      fileLock(settingsLockName(settingsFile)) {}

std::optional<juce::var> SettingsStore::load() const {
    std::error_code error;
    const auto status = std::filesystem::status(settingsFile.getFullPathName().toStdString(), error);
    if (!error && std::filesystem::exists(status)) {
        // A pipe or a device named like the file would block or stream without end,
        // and no real settings file is anywhere near the size limit.
        if (!std::filesystem::is_regular_file(status) || settingsFile.getSize() > maxFileBytes)
            return std::nullopt;
        juce::MemoryBlock bytes;
        juce::FileInputStream in(settingsFile);
        if (in.openedOk()) {
            // The limit holds even if the file grows between the test and the read.
            in.readIntoMemoryBlock(bytes, maxFileBytes + 1);
            if (static_cast<std::int64_t>(bytes.getSize()) > maxFileBytes) return std::nullopt;
            auto parsed =
                fromJsonText(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()));
            // isObject() is also true of arrays; only a JSON object holds settings.
            if (parsed && parsed->getDynamicObject() != nullptr) return *parsed;
        }
    }
    return juce::var(new juce::DynamicObject());
}

void SettingsStore::clearStaleTemporaries() const {
    if (staleCleared) return;
    staleCleared = true;
    // Every writer holds the lock from before its temporary file exists until
    // after it is renamed, so with the lock held none is one a live writer
    // still writes.
    if (const int removed = removeStaleReplacements(settingsFile); removed > 0)
        juce::Logger::writeToLog("Settings: removed " + juce::String(removed) +
                                 " temporary file(s) of saves that never finished beside " +
                                 settingsFile.getFullPathName());
}

juce::var SettingsStore::get(const juce::Identifier& key, const juce::var& defaultValue) const {
    const FileLock lock(fileLock, lockTimeoutMs);
    if (lock.acquired) clearStaleTemporaries();
    const auto settings = load();
    const auto* object = settings ? settings->getDynamicObject() : nullptr;
    return object != nullptr && object->hasProperty(key) ? object->getProperty(key) : defaultValue;
}

bool SettingsStore::edit(const std::function<void(juce::var&)>& change) const {
    const FileLock lock(fileLock, lockTimeoutMs);
    if (!lock.acquired) {
        logFailure(settingsFile, "the settings lock stayed busy");
        return false;
    }
    clearStaleTemporaries();

    const auto loaded = load();
    if (!loaded) {
        logFailure(settingsFile, "the file is not a regular file or is too large");
        return false;
    }
    juce::var settings = *loaded;
    change(settings);

    const juce::File folder = settingsFile.getParentDirectory();
    if (!folder.createDirectory()) {
        logFailure(settingsFile, "cannot create the folder");
        return false;
    }

    const std::string text = toJsonText(settings) + "\n";
    if (const juce::Result written = replaceFileWith(settingsFile, text.data(), text.size());
        written.failed()) {
        logFailure(settingsFile, written.getErrorMessage().toRawUTF8());
        return false;
    }
    return true;
}

bool SettingsStore::set(const juce::Identifier& key, const juce::var& value) const {
    return edit([&](juce::var& settings) {
        if (auto* object = settings.getDynamicObject()) object->setProperty(key, value);
    });
}

}  // namespace tarnwick::appkit
