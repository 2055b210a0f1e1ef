// A JACK client of the restart tests' own that lives through server restarts
// as a patchbay's client does: whenever a server answers it joins it, plays a
// sine into whatever its "out" port is connected to and listens on its "in"
// port.
//
//   jack_peer --name <client> --app <client> [--connect] [--late-every K --late-ms N]
//
// --late-every K --late-ms N joins every K-th server N ms late, so that the
// app is back before it.
// --connect makes the two connections with the app's ports (out to <app>:in_1,
// <app>:out_1 to in) once, on the first server it meets (tried again until
// made: a client whose ports are there refuses connections until it is
// active); after that the connections are the app's to keep. It prints one line an event, with the
// milliseconds since it started:
//   "<ms> joined <session>"      a server answered and the client is active
//                                ("... late" where it joined late)
//   "<ms> app <session>"         the app's out_1 is on this server
//   "<ms> signal <session>"      the first cycle of the session that heard the app
//   "<ms> gone <session>"        the server went away (or shut the client
//                                down, as the library may on an error)
//   "<ms> jack <line>"           a line of the JACK library's, while joined
// and runs until it is terminated.

#include <jack/jack.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<bool> quit{false};
std::atomic<bool> serverGone{false};
std::atomic<bool> heard{false};
std::atomic<bool> joined{false};
jack_port_t* outPort = nullptr;
jack_port_t* inPort = nullptr;
double phase = 0.0;
double step = 0.0;

const auto started = std::chrono::steady_clock::now();

long long msNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
        .count();
}

void say(const char* what, int session) {
    std::printf("%lld %s %d\n", msNow(), what, session);
    std::fflush(stdout);
}

int process(jack_nframes_t frames, void*) {
    auto* out = static_cast<float*>(jack_port_get_buffer(outPort, frames));
    const auto* in = static_cast<const float*>(jack_port_get_buffer(inPort, frames));
    float peak = 0.0f;
    for (jack_nframes_t n = 0; n < frames; ++n) {
        out[n] = static_cast<float>(0.3 * std::sin(phase));
        phase += step;
        if (phase > 6.283185307179586) phase -= 6.283185307179586;
        peak = std::fmax(peak, std::fabs(in[n]));
    }
    if (peak > 1e-3f) heard.store(true);
    return 0;
}

std::atomic<int> noticeThread{0};
void onShutdown(void*) {
    noticeThread.store(static_cast<int>(::syscall(SYS_gettid)));
    serverGone.store(true);
}

// Closing a client cancels the library's notification thread wherever it is,
// and the server's last notices follow its shutdown notice on that thread;
// cancelled inside the library's lock for them, it leaves the lock held and
// the next client of the process hangs. The client is closed once the thread
// that told of the shutdown has ended (or after three seconds).
void waitForNotices() {
    const std::string task = "/proc/self/task/" + std::to_string(noticeThread.load());
    for (int i = 0; i < 300 && noticeThread.load() != 0 && ::access(task.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "velo_peer";
    std::string app = "JUCEJack";
    bool connect = false;
    int lateEvery = 0, lateMs = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--name" && a + 1 < argc)
            name = argv[++a];
        else if (arg == "--app" && a + 1 < argc)
            app = argv[++a];
        else if (arg == "--connect")
            connect = true;
        else if (arg == "--late-every" && a + 1 < argc)
            lateEvery = std::atoi(argv[++a]);
        else if (arg == "--late-ms" && a + 1 < argc)
            lateMs = std::atoi(argv[++a]);
    }
    std::signal(SIGTERM, [](int) { quit.store(true); });
    std::signal(SIGINT, [](int) { quit.store(true); });
    // The library's lines tell why a client was shut down on a server that
    // stayed; between servers it says at every look that there is none.
    const auto libraryLine = [](const char* line) {
        if (!joined.load()) return;
        std::printf("%lld jack %s\n", msNow(), line);
        std::fflush(stdout);
    };
    jack_set_error_function(libraryLine);
    jack_set_info_function(libraryLine);

    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    int session = 0;
    while (!quit.load()) {
        // Wait for a server, then as long as asked before joining it.
        jack_status_t status{};
        const int wait = lateEvery > 0 && (session + 1) % lateEvery == 0 ? lateMs : 0;
        if (wait > 0) {
            jack_client_t* look = jack_client_open("velo_peer_look", JackNoStartServer, &status);
            if (look == nullptr) {
                pause(20);
                continue;
            }
            jack_client_close(look);
            pause(wait);
        }
        jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (client == nullptr) {
            pause(20);
            continue;
        }
        ++session;
        serverGone.store(false);
        noticeThread.store(0);
        heard.store(false);
        step = 2.0 * 3.141592653589793 * 220.0 / jack_get_sample_rate(client);
        outPort = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        inPort = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, process, nullptr);
        jack_on_shutdown(client, onShutdown, nullptr);
        if (outPort == nullptr || inPort == nullptr || jack_activate(client) != 0) {
            jack_client_close(client);
            pause(20);
            continue;
        }
        joined.store(true);
        std::printf("%lld joined %d%s\n", msNow(), session, wait > 0 ? " late" : "");
        std::fflush(stdout);
        const std::string appOut = app + ":out_1";
        const std::string appIn = app + ":in_1";
        bool appSeen = false, signalSeen = false;
        bool wired = !(connect && session == 1);
        while (!quit.load() && !serverGone.load()) {
            if (!appSeen && jack_port_by_name(client, appOut.c_str()) != nullptr) {
                appSeen = true;
                say("app", session);
            }
            if (appSeen && !wired) {
                const int in = jack_connect(client, jack_port_name(outPort), appIn.c_str());
                const int out = jack_connect(client, appOut.c_str(), jack_port_name(inPort));
                wired = (in == 0 || in == EEXIST) && (out == 0 || out == EEXIST);
            }
            if (!signalSeen && heard.load()) {
                signalSeen = true;
                say("signal", session);
            }
            pause(5);
        }
        if (serverGone.load()) say("gone", session);
        if (serverGone.load()) waitForNotices();
        jack_client_close(client);
        joined.store(false);
    }
    return 0;
}
