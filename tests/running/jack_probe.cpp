// A JACK client of the acceptance test's own: it plays plucked strings into
// the app's input, records the app's output and checks what came back.
//
//   jack_probe --app "<client>" --seconds S --latency N [--onset N] [--expect-dry]
//   jack_probe --app system --seconds S --control
//
// --onset is the rig's own onset past its latency (rig_onset prints it).
// --control plays into the server's own ports and checks only for xruns: how
// the machine keeps a client that does nothing in time.
//
// The server is the one JACK_DEFAULT_SERVER names. Prints one "key=value" per
// line and exits 0 when every check passes, 1 when one fails on a run without
// xruns, 3 when JACK reported an xrun (the run says nothing), 2 when it could
// not run.

#include <jack/jack.h>

#include "probe_signals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Probe {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::vector<float> play;    // what goes out, from the first cycle on
    std::vector<float> record;  // what came back, same clock
    std::atomic<std::size_t> position{0};
    std::atomic<int> xruns{0};
};

int process(jack_nframes_t frames, void* arg) {
    auto& p = *static_cast<Probe*>(arg);
    auto* o = static_cast<float*>(jack_port_get_buffer(p.out, frames));
    const auto* i = static_cast<const float*>(jack_port_get_buffer(p.in, frames));
    const std::size_t at = p.position.load(std::memory_order_relaxed);
    for (jack_nframes_t n = 0; n < frames; ++n) {
        const std::size_t k = at + n;
        o[n] = k < p.play.size() ? p.play[k] : 0.0f;
        if (k < p.record.size()) p.record[k] = i[n];
    }
    p.position.store(at + frames, std::memory_order_release);
    return 0;
}

int onXrun(void* arg) {
    static_cast<Probe*>(arg)->xruns.fetch_add(1);
    return 0;
}

double rmsDb(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k) sum += double(v[k]) * v[k];
    const double rms = std::sqrt(sum / double(std::max<std::size_t>(1, to - from)));
    return 20.0 * std::log10(std::max(rms, 1e-12));
}

// The best normalised correlation of b against a over lags 0..maxLag.
double bestCorrelation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
                       std::size_t to, int maxLag, int& lagOut) {
    double best = 0.0;
    lagOut = 0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (std::size_t k = from; k + lag < to; ++k) {
            const double x = a[k];
            const double y = b[k + static_cast<std::size_t>(lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        const double c = aa > 0.0 && bb > 0.0 ? std::fabs(ab) / std::sqrt(aa * bb) : 0.0;
        if (c > best) {
            best = c;
            lagOut = lag;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::string app;
    int seconds = 20;
    long latency = -1;
    long rigOnset = 0;
    bool expectDry = false;
    bool control = false;
    std::string save;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--app" && a + 1 < argc)
            app = argv[++a];
        else if (arg == "--seconds" && a + 1 < argc)
            seconds = std::atoi(argv[++a]);
        else if (arg == "--latency" && a + 1 < argc)
            latency = std::atol(argv[++a]);
        else if (arg == "--onset" && a + 1 < argc)
            rigOnset = std::atol(argv[++a]);
        else if (arg == "--control")
            control = true;
        else if (arg == "--expect-dry")
            expectDry = true;
        else if (arg == "--save" && a + 1 < argc)
            save = argv[++a];
    }
    if (app.empty() || seconds < 4) {
        std::fprintf(stderr, "usage: jack_probe --app <client> --seconds S [--latency N]\n");
        return 2;
    }

    Probe p;
    jack_status_t status{};
    p.client = jack_client_open("velo_probe", JackNoStartServer, &status);
    if (p.client == nullptr) {
        std::fprintf(stderr, "jack_probe: no JACK server (status 0x%x)\n", unsigned(status));
        return 2;
    }
    const int rate = static_cast<int>(jack_get_sample_rate(p.client));
    const int period = static_cast<int>(jack_get_buffer_size(p.client));
    std::vector<std::size_t> starts;
    p.play = probe::plucks(rate, seconds, starts);
    p.record.assign(p.play.size(), 0.0f);
    p.out = jack_port_register(p.client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    p.in = jack_port_register(p.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(p.client, process, &p);
    jack_set_xrun_callback(p.client, onXrun, &p);

    // The app's ports, before anything plays.
    const std::string pattern = "^" + app + ":";
    const char** appIns = jack_get_ports(p.client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    const char** appOuts =
        jack_get_ports(p.client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (appIns == nullptr || appOuts == nullptr) {
        std::fprintf(stderr, "jack_probe: the app has no ports on this server\n");
        return 2;
    }
    int inCount = 0;
    while (appIns[inCount] != nullptr) ++inCount;
    std::printf("app_inputs=%d\n", inCount);
    std::printf("rate=%d\nperiod=%d\n", rate, period);

    if (jack_activate(p.client) != 0) return 2;
    const std::string myOut = std::string(jack_get_client_name(p.client)) + ":out";
    const std::string myIn = std::string(jack_get_client_name(p.client)) + ":in";
    for (int k = 0; appIns[k] != nullptr; ++k) jack_connect(p.client, myOut.c_str(), appIns[k]);
    jack_connect(p.client, appOuts[0], myIn.c_str());
    jack_free(appIns);
    jack_free(appOuts);
    // Counted from here: the connections themselves may cost the graph a cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.position.store(0);
    p.xruns.store(0);
    while (p.position.load(std::memory_order_acquire) < p.play.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jack_deactivate(p.client);
    const int xruns = p.xruns.load();
    jack_client_close(p.client);

    if (!save.empty()) {
        // What was played and what came back, interleaved 32-bit floats.
        if (FILE* f = std::fopen(save.c_str(), "wb")) {
            for (std::size_t k = 0; k < p.play.size(); ++k) {
                std::fwrite(&p.play[k], sizeof(float), 1, f);
                std::fwrite(&p.record[k], sizeof(float), 1, f);
            }
            std::fclose(f);
        }
    }

    if (control) {
        // The machine alone: the same server and client, no app in the loop.
        std::printf("control_xruns=%d\n", xruns);
        return xruns != 0 ? 3 : 0;
    }
    bool ok = true;
    const double outDb = rmsDb(p.record, starts.front(), p.record.size());
    const double inDb = rmsDb(p.play, starts.front(), p.play.size());
    std::printf("played_db=%.1f\nrecorded_db=%.1f\n", inDb, outDb);
    const bool silent = outDb < -70.0;
    std::printf("silent=%d\n", silent ? 1 : 0);
    if (silent) ok = false;

    int lag = 0;
    const std::size_t from = starts.front();
    const std::size_t to = std::min(p.play.size(), from + static_cast<std::size_t>(rate) * 3);
    const double correlation = bestCorrelation(p.play, p.record, from, to, 4096, lag);
    std::printf("dry_correlation=%.4f\ndry_lag=%d\n", correlation, lag);
    const bool dry = correlation > 0.98;
    if (dry != expectDry) ok = false;

    // The first note follows a second of the app's own silence; later notes
    // start in the tails of the delay and reverb, where no onset is exact.
    const long delay = probe::onset(p.record, starts.front(), static_cast<std::size_t>(rate) / 2);
    std::printf("delay=%ld\n", delay < 0 ? -1 : delay - static_cast<long>(starts.front()));
    if (latency >= 0) {
        // The reported latency, the JACK period (the app's output reaches us a
        // cycle later in a loop through two clients) and the rig's own onset:
        // how long the same rig, rendered offline, takes past its latency to
        // reach the same point of the same note.
        const long expected = latency + period + rigOnset;
        std::printf("expected_delay=%ld\n", expected);
        if (delay < 0 || std::labs(delay - static_cast<long>(starts.front()) - expected) > 2) ok = false;
    }
    std::printf("xruns=%d\n", xruns);
    std::printf("result=%s\n", ok && xruns == 0 ? "pass" : "fail");
    // 3: JACK reported an xrun, so the recording is void (JACK plays silence for
    // a client that missed its cycle, which also moves onsets and levels); the
    // caller may play again. Checks failed on a run without xruns are the app's.
    return xruns != 0 ? 3 : !ok ? 1 : 0;
}
