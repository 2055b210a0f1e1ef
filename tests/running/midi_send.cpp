// A JACK client of the running tests' own that plays a few MIDI messages into
// a MIDI input port, all in one cycle, and ends.
//
//   midi_send <port> <message>...     e.g. midi_send "Sorrelby Amp:midi_in" c002 b01764
//
// Each message is its bytes in hex. The server is the one JACK_DEFAULT_SERVER
// names. Exits 0 once a cycle has carried the messages, 2 when it could not
// run (no server, no such port, a message that is not hex).

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sender {
    jack_port_t* port = nullptr;
    std::vector<std::vector<unsigned char>> messages;
    std::atomic<bool> connected{false};
    std::atomic<bool> sent{false};
};

int process(jack_nframes_t frames, void* arg) {
    auto& s = *static_cast<Sender*>(arg);
    void* buffer = jack_port_get_buffer(s.port, frames);
    jack_midi_clear_buffer(buffer);
    if (!s.connected.load() || s.sent.load()) return 0;
    jack_nframes_t at = 0;
    for (const auto& m : s.messages) jack_midi_event_write(buffer, at++, m.data(), m.size());
    s.sent.store(true);
    return 0;
}

bool parseHex(const std::string& text, std::vector<unsigned char>& bytes) {
    if (text.empty() || text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::size_t used = 0;
        const int value = std::stoi(text.substr(i, 2), &used, 16);
        if (used != 2) return false;
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: midi_send <port> <hex message>...\n");
        return 2;
    }
    Sender s;
    for (int a = 2; a < argc; ++a) {
        std::vector<unsigned char> bytes;
        try {
            if (!parseHex(argv[a], bytes)) throw std::invalid_argument(argv[a]);
        } catch (const std::exception&) {
            std::fprintf(stderr, "not a message in hex: %s\n", argv[a]);
            return 2;
        }
        s.messages.push_back(bytes);
    }
    jack_client_t* client = jack_client_open("velo_midi_send", JackNoStartServer, nullptr);
    if (client == nullptr) {
        std::fprintf(stderr, "no JACK server\n");
        return 2;
    }
    s.port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, process, &s);
    int rc = 2;
    if (s.port != nullptr && jack_activate(client) == 0) {
        if (jack_connect(client, jack_port_name(s.port), argv[1]) == 0) {
            s.connected.store(true);
            for (int i = 0; i < 200 && !s.sent.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // One more cycle, so the buffer that carried them has been read.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            rc = s.sent.load() ? 0 : 2;
        } else {
            std::fprintf(stderr, "cannot connect to %s\n", argv[1]);
        }
        jack_deactivate(client);
    }
    jack_client_close(client);
    return rc;
}
