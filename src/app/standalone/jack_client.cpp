#include "app/standalone/jack_client.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <jack/jack.h>

#include "app/standalone/jack_log.h"
#include "app/standalone/jack_server_calls.h"

namespace tarnwick::appkit::jackclient {

namespace {

// The app's clients open now, each with its shutdown notice (see
// goneClientsOpen). Opened and closed on the server calls' thread; a test
// may close one of its own elsewhere.
class OpenClients {
public:
    int gone() {
        const std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(std::count_if(clients.begin(), clients.end(),
                                              [](const auto& open) { return open.second->given(); }));
    }
    void add(_jack_client* client, ShutdownNotice& notice) {
        const std::lock_guard<std::mutex> hold(lock);
        clients.emplace_back(client, &notice);
    }
    void remove(_jack_client* client) {
        const std::lock_guard<std::mutex> hold(lock);
        clients.erase(std::remove_if(clients.begin(), clients.end(),
                                     [client](const auto& open) { return open.first == client; }),
                      clients.end());
    }
    // Once the library has said that it freed the clients of a server gone
    // (within any open of the process's, ours or not), each client open is
    // let go of without a close, and its holder hears of it as of a server
    // gone.
    void takeFreeing() {
        const std::lock_guard<std::mutex> hold(lock);
        const auto said = jacklog::clientsFreedByLibrary();
        if (said == freeingsSeen) return;
        freeingsSeen = said;
        for (const auto& open : clients) open.second->freed.store(true);
    }

private:
    std::mutex lock;
    std::vector<std::pair<_jack_client*, ShutdownNotice*>> clients;
    unsigned freeingsSeen = 0;
};

OpenClients& openClients() {
    static OpenClients* const all = new OpenClients;
    return *all;
}

// Every open of a client of the app's: refused while a client of a server
// that has gone is still open, its notice set before anything else.
_jack_client* openClient(const char* name, int options, ShutdownNotice& notice, bool& noServer) {
    auto& open = openClients();
    open.takeFreeing();
    noServer = open.gone() > 0;
    if (noServer) return nullptr;
    int status = 0;
    auto* client = openOnServer(name, options, &status);
    open.takeFreeing();
    if (client == nullptr) {
        noServer = (status & JackServerFailed) != 0;
        return nullptr;
    }
    jack_on_shutdown(client, &ShutdownNotice::told, &notice);
    open.add(client, notice);
    return client;
}

bool nameHeldByAnother(const juce::String& name) {
    bool held = false;
    lookAtServer(nameCheckClient, [&](jack_client_t* check) {
        char* holder = jack_get_uuid_for_client_name(check, name.toRawUTF8());
        held = holder != nullptr;
        if (held) jack_free(holder);
    });
    return held;
}

}  // namespace

_jack_client* (*openOnServer)(const char*, int, int*) = [](const char* name, int options, int* status) {
    jack_status_t said{};
    auto* client = jack_client_open(name, static_cast<jack_options_t>(options), &said);
    if (status != nullptr) *status = static_cast<int>(said);
    return client;
};

void (*closeOnServer)(_jack_client*) = [](_jack_client* client) { jack_client_close(client); };

int goneClientsOpen() {
    return openClients().gone();
}

_jack_client* openNamed(const juce::String& wanted, const char* plain, ShutdownNotice& notice, bool* noServer) {
    jack_client_t* client = nullptr;
    bool none = false;
    if (wanted.isEmpty()) {
        client = openClient(plain, JackNoStartServer, notice, none);
    } else {
        client = openClient(wanted.toRawUTF8(), JackNoStartServer | JackUseExactName, notice, none);
        // The library reports a taken name as any other failure: a client of
        // a name of its own asks the server whether another holds it.
        if (client == nullptr && !none && nameHeldByAnother(wanted))
            client = openClient(plain, JackNoStartServer, notice, none);
    }
    if (client != nullptr) jacklog::clientGotIn();
    if (noServer != nullptr) *noServer = none;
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
    // Freed by the library, the client's threads went with it.
    if (!gone.load() || freed.load()) return true;
    const int teller = thread.load();
    const bool over = teller == 0 || !juce::File("/proc/self/task/" + juce::String(teller)).exists();
    return over || juce::Time::getMillisecondCounterHiRes() - atMs.load() >= 1500.0;
}

void close(_jack_client*& client, const ShutdownNotice& notice) {
    if (client == nullptr) return;
    while (!notice.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!notice.freed.load()) closeOnServer(client);
    openClients().remove(client);
    client = nullptr;
}

bool lookAtServer(const char* name, const std::function<void(_jack_client*)>& look) {
    // Lives with this call, the close too, however long the library holds it.
    ShutdownNotice notice;
    bool noServer = false;
    auto* client = openClient(name, JackNoStartServer, notice, noServer);
    if (client == nullptr) return false;
    look(client);
    close(client, notice);
    return true;
}

void rename(juce::Array<Connection>& connections, const juce::String& from, const juce::String& to) {
    const auto move = [&](juce::String& port) {
        if (port.startsWith(from + ":")) port = to + port.substring(from.length());
    };
    for (auto& [source, destination] : connections) {
        move(source);
        move(destination);
    }
}

void PortNews::listenTo(_jack_client* client) {
    jack_set_port_connect_callback(
        client,
        [](jack_port_id_t, jack_port_id_t, int, void* news) {
            static_cast<PortNews*>(news)->connected.store(true);
        },
        this);
    jack_set_port_registration_callback(
        client,
        [](jack_port_id_t, int registered, void* news) {
            if (registered != 0) static_cast<PortNews*>(news)->appeared.store(true);
        },
        this);
}

juce::Array<Connection> ConnectionKeeper::liveOf(const juce::Array<_jack_port*>& ports) {
    juce::Array<Connection> live;
    for (auto* port : ports) {
        if (port == nullptr) continue;
        const bool source = (jack_port_flags(port) & JackPortIsOutput) != 0;
        const auto own = juce::String::fromUTF8(jack_port_name(port));
        const char** peers = jack_port_get_connections(port);
        for (int i = 0; peers != nullptr && peers[i] != nullptr; ++i) {
            const auto other = juce::String::fromUTF8(peers[i]);
            live.add(source ? Connection(own, other) : Connection(other, own));
        }
        if (peers != nullptr) jack_free(static_cast<void*>(peers));
    }
    return live;
}

bool ConnectionKeeper::portExists(const OwnPorts& own, const juce::String& name) {
    return own.isOpen() && jack_port_by_name(*own.client, name.toRawUTF8()) != nullptr;
}

void ConnectionKeeper::connectOnServer(const OwnPorts& own, juce::Array<Connection> wanted) {
    if (!own.isOpen() || wanted.isEmpty()) return;
    jackcalls::runSurely([client = own.client, wanted] {
        if (*client == nullptr) return;
        for (const auto& [from, to] : wanted) jack_connect(*client, from.toRawUTF8(), to.toRawUTF8());
    });
}

void ConnectionKeeper::makeKept(const OwnPorts& own, const juce::Array<Connection>& kept) {
    if (!own.isOpen()) return;
    const auto live = liveOf(own.ports);
    juce::Array<Connection> missing;
    for (const auto& c : kept)
        if (!live.contains(c) && portExists(own, c.first) && portExists(own, c.second)) missing.add(c);
    connectOnServer(own, missing);
}

bool ConnectionKeeper::takeNews(const OwnPorts& own, juce::Array<Connection>& kept) {
    if (!own.isOpen()) return false;
    const bool appeared = own.news->appeared.exchange(false);
    const bool changed = own.news->connected.exchange(false);
    if (appeared || changed) {
        auto live = liveOf(own.ports);
        for (const auto& c : live) kept.addIfNotAlreadyThere(c);
        // A peer's port that comes back gets its connections again.
        if (appeared) {
            makeKept(own, kept);
            live = liveOf(own.ports);
        }
        // A kept connection that is not made while both its ends are there
        // was broken by someone, unless a peer was leaving (its port goes a
        // moment after its connections): the next look tells.
        const double now = juce::Time::getMillisecondCounterHiRes();
        for (const auto& c : kept)
            if (!live.contains(c) && portExists(own, c.first) && portExists(own, c.second) &&
                std::none_of(brokenAt.begin(), brokenAt.end(), [&](const auto& b) { return b.first == c; }))
                brokenAt.add({c, now});
    }
    settleBroken(own, kept);
    return appeared || changed;
}

void ConnectionKeeper::settleBroken(const OwnPorts& own, juce::Array<Connection>& kept) {
    if (brokenAt.isEmpty()) return;
    const auto live = liveOf(own.ports);
    const double now = juce::Time::getMillisecondCounterHiRes();
    for (int i = brokenAt.size(); --i >= 0;) {
        const auto [c, when] = brokenAt.getReference(i);
        if (now - when < lookMs / 2) continue;
        if (!live.contains(c) && portExists(own, c.first) && portExists(own, c.second))
            kept.removeFirstMatchingValue(c);
        brokenAt.remove(i);
    }
}

void ConnectionKeeper::forgetNews(const OwnPorts& own) {
    if (own.news != nullptr) {
        own.news->connected.store(false);
        own.news->appeared.store(false);
    }
    brokenAt.clearQuick();
}

}  // namespace tarnwick::appkit::jackclient
