#include "app/standalone/jack_log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include <jack/jack.h>

#include <juce_events/juce_events.h>

namespace tarnwick::appkit::jacklog {

namespace {

// One line of the table. A handler claims a free slot by setting its key (the
// line's hash) from 0, so that of two threads with the same line one keeps
// it; it writes the text, then marks the slot ready. Only the timer reads a
// ready slot and frees a logged one, and no handler writes into a slot whose
// key is set.
struct Slot {
    std::atomic<std::uint64_t> key{0};
    std::atomic<int> state{0};
    std::atomic<std::uint32_t> outage{0};
    // When it came, to log the lines in their order.
    std::atomic<std::uint64_t> order{0};
    char text[lineBytes];
};
enum : int { slotFree = 0, slotReady = 1, slotLogged = 2 };

Slot slots[capacity];
// Counts the clients of ours that got in: an outage is the time between two.
std::atomic<std::uint32_t> outageNumber{0};
std::atomic<std::uint64_t> linesTaken{0};

// FNV-1a over the bytes kept, never 0 (0 marks a free slot).
std::uint64_t hashOf(const char* text, std::size_t bytes) noexcept {
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < bytes; ++i) {
        h ^= static_cast<unsigned char>(text[i]);
        h *= 1099511628211ull;
    }
    return h != 0 ? h : 1;
}

// What the library says as it frees the clients of a server that went away.
constexpr char freeingLine[] = "Jack server was closed but clients are still allocated";
std::atomic<unsigned> freeings{0};

void onLibraryLine(const char* line) {
    if (line != nullptr && std::strncmp(line, freeingLine, sizeof freeingLine - 1) == 0)
        freeings.fetch_add(1, std::memory_order_acq_rel);
    take(line);
}

class Drain : public juce::DeletedAtShutdown, private juce::Timer {
public:
    Drain() { startTimer(200); }
    ~Drain() override {
        stopTimer();
        drain();
    }

private:
    void timerCallback() override { drain(); }
};

}  // namespace

void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    jack_set_error_function(&onLibraryLine);
    jack_set_info_function(&onLibraryLine);
    new Drain();
}

unsigned clientsFreedByLibrary() noexcept {
    return freeings.load(std::memory_order_acquire);
}

void clientGotIn() noexcept {
    outageNumber.fetch_add(1, std::memory_order_acq_rel);
}

void take(const char* line) noexcept {
    if (line == nullptr) return;
    std::size_t bytes = ::strnlen(line, lineBytes - 1);
    while (bytes > 0 && (line[bytes - 1] == '\n' || line[bytes - 1] == '\r')) --bytes;
    if (bytes == 0) return;
    const std::uint64_t key = hashOf(line, bytes);
    const std::uint32_t outage = outageNumber.load(std::memory_order_acquire);
    // Numbered before the table is looked at: a line another thread takes
    // once it has seen this one claimed comes after it.
    const std::uint64_t order = linesTaken.fetch_add(1, std::memory_order_relaxed);
    for (int probe = 0; probe < capacity; ++probe) {
        auto& slot = slots[(key + static_cast<std::uint64_t>(probe)) % capacity];
        std::uint64_t held = slot.key.load(std::memory_order_acquire);
        if (held == 0 && slot.key.compare_exchange_strong(held, key, std::memory_order_acq_rel)) {
            std::memcpy(slot.text, line, bytes);
            slot.text[bytes] = '\0';
            slot.outage.store(outage, std::memory_order_relaxed);
            slot.order.store(order, std::memory_order_relaxed);
            slot.state.store(slotReady, std::memory_order_release);
            return;
        }
        if (held == key) return;  // said already
    }
    // The table is full: the outage has said enough.
}

void drain() {
    const std::uint32_t now = outageNumber.load(std::memory_order_acquire);
    std::array<Slot*, capacity> ready{};
    std::size_t count = 0;
    for (auto& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == slotReady) ready[count++] = &slot;
    std::sort(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(count), [](Slot* a, Slot* b) {
        return a->order.load(std::memory_order_relaxed) < b->order.load(std::memory_order_relaxed);
    });
    for (std::size_t i = 0; i < count; ++i) {
        juce::Logger::writeToLog("JACK: " + juce::String::fromUTF8(ready[i]->text));
        ready[i]->state.store(slotLogged, std::memory_order_relaxed);
    }
    // What an earlier outage said may be said again.
    for (auto& slot : slots)
        if (slot.state.load(std::memory_order_relaxed) == slotLogged &&
            slot.outage.load(std::memory_order_relaxed) != now) {
            slot.state.store(slotFree, std::memory_order_relaxed);
            slot.key.store(0, std::memory_order_release);
        }
}

}  // namespace tarnwick::appkit::jacklog
