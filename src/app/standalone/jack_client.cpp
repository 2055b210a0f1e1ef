#include "app/standalone/jack_client.h"

#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include <jack/jack.h>

#include "app/standalone/jack_log.h"

namespace tarnwick::appkit::jackclient {

namespace {

bool nameHeldByAnother(const juce::String& name) {
    auto* check = openOnServer(nameCheckClient, JackNoStartServer);
    if (check == nullptr) return false;
    char* holder = jack_get_uuid_for_client_name(check, name.toRawUTF8());
    const bool held = holder != nullptr;
    if (held) jack_free(holder);
    jack_client_close(check);
    return held;
}

}  // namespace

_jack_client* (*openOnServer)(const char*, int) = [](const char* name, int options) {
    return jack_client_open(name, static_cast<jack_options_t>(options), nullptr);
};

_jack_client* openNamed(const juce::String& wanted, const char* plain) {
    jack_client_t* client = nullptr;
    if (wanted.isEmpty()) {
        client = openOnServer(plain, JackNoStartServer);
    } else {
        client = openOnServer(wanted.toRawUTF8(), JackNoStartServer | JackUseExactName);
        // The library reports a taken name as any other failure: a client of
        // a name of its own asks the server whether another holds it.
        if (client == nullptr && nameHeldByAnother(wanted)) client = openOnServer(plain, JackNoStartServer);
    }
    if (client != nullptr) jacklog::clientGotIn();
    return client;
}

void ShutdownNotice::told(void* notice) {
    if (notice != nullptr) static_cast<ShutdownNotice*>(notice)->tell();
}

void ShutdownNotice::tell() noexcept {
    thread.store(static_cast<int>(::syscall(SYS_gettid)));
    atMs.store(juce::Time::getMillisecondCounterHiRes());
    gone.store(true);
}

bool ShutdownNotice::ended() const {
    if (!gone.load()) return true;
    const int teller = thread.load();
    const bool over = teller == 0 || !juce::File("/proc/self/task/" + juce::String(teller)).exists();
    return over || juce::Time::getMillisecondCounterHiRes() - atMs.load() >= 1500.0;
}

void close(_jack_client*& client, const ShutdownNotice& notice) {
    if (client == nullptr) return;
    while (!notice.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    jack_client_close(client);
    client = nullptr;
}

}  // namespace tarnwick::appkit::jackclient
