// Test loops: recorded playing that replaces the instrument input, for trying
// a sound without a guitar. The files are developer material below the home
// folder; a fresh machine has none, and the menu then offers none.
#include <algorithm>
#include <thread>
#include <utility>

#include <juce_audio_formats/juce_audio_formats.h>

#include "processor/amp_processor.h"

namespace velomamp {

namespace {

// Holds the render's loop lock word for the scope. The audio thread only ever
// tries it and holds it for one block, so the message thread waits briefly.
class LoopLock {
public:
    // A failed exchange writes the value it found into expected, so each round sets it back to 0;
    // otherwise the next try would match a held lock and take it twice. The acquire order makes
    // the previous holder's writes to the loop fields visible here.
    explicit LoopLock(std::atomic<int>& word) : lock(word) {
        for (int expected = 0; !lock.compare_exchange_weak(expected, 1, std::memory_order_acquire);
             expected = 0)
            std::this_thread::yield();
    }
    ~LoopLock() { lock.store(0, std::memory_order_release); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    std::atomic<int>& lock;
};

}  // namespace

// Both sets are built once, on the first call, so the returned reference stays good. A loop's
// place in its list is the index that testLoopFile and playTestLoop take, so reordering entries
// changes what an index means.
const TestLoopSet& AmpProcessor::testLoopFiles(bool bass) {
    static const TestLoopSet guitar{".quillfen/test-loops",
                                    {{"Clean Arpeggios", "01-clean-arpeggios.wav"},
                                     {"Open Chords", "02-open-chords.wav"},
                                     {"Funk Rhythm", "03-funk-rhythm.wav"},
                                     {"Palm Mutes", "04-palm-mutes.wav"},
                                     {"Power Chords", "05-power-chords.wav"},
                                     {"Blues Lead", "06-blues-lead.wav"},
                                     {"Single Notes", "07-single-notes.wav"},
                                     {"Double Stops", "08-double-stops.wav"},
                                     {"Slow Swells", "09-slow-swells.wav"}}};
    static const TestLoopSet bassSet{".quillfen/test-loops/bass-clean",
                                     {{"Fingers", "01-fingers.wav"},
                                      {"Pick", "02-pick.wav"},
                                      {"Slap", "03-slap.wav"},
                                      {"Octaves", "04-octaves.wav"},
                                      {"Walking Line", "05-walking-line.wav"}}};
    return bass ? bassSet : guitar;
}

juce::File AmpProcessor::testLoopFile(int index) const {
    const auto& set = testLoopFiles(productRef.isBass());
    // An index out of range lands on the nearest end: with the nine guitar loops, -1 gives the
    // first and 12 gives the ninth.
    const int last = static_cast<int>(set.loops.size()) - 1;
    const auto& loop = set.loops[static_cast<size_t>(std::clamp(index, 0, last))];
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(set.folder)
        .getChildFile(loop.fileName);
}

// Decodes the whole file into a fresh buffer before taking the lock, so the slow disk work never
// holds up the render. Every failure returns false before anything shared is touched, leaving the
// previous loop and selection as they were.
bool AmpProcessor::playTestLoop(int index) {
    const int last = static_cast<int>(testLoopFiles(productRef.isBass()).loops.size()) - 1;
    const int chosen = std::clamp(index, 0, last);
    const auto file = testLoopFile(chosen);
    if (!file.existsAsFile()) return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // The length is cast to int for the buffer below, so a longer file is turned away rather than
    // cut.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0 ||
        reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;
    juce::AudioBuffer<float> fresh(static_cast<int>(reader->numChannels),
                                   static_cast<int>(reader->lengthInSamples));
    if (!reader->read(&fresh, 0, fresh.getNumSamples(), 0, true, true)) return false;
    const double hostRate = render.sampleRate() > 0.0 ? render.sampleRate() : getSampleRate();
    {
        const LoopLock lock(render.testLoop.lock);
        std::swap(loops.buffer, fresh);
        auto& loop = render.testLoop;
        // The channel pointers lead into loops.buffer, so they are taken after the swap and under
        // the same lock; the render can't pair old pointers with a new length.
        loop.channels = loops.buffer.getArrayOfReadPointers();
        loop.numChannels = loops.buffer.getNumChannels();
        loop.length = loops.buffer.getNumSamples();
        // A file that states no rate counts as recorded at the host's.
        loop.loopRate = reader->sampleRate > 0.0 ? reader->sampleRate : hostRate;
        loop.hostRate = hostRate;
        loop.position = 0.0;
    }
    loops.selected = chosen;
    return true;  // the previous loop is freed here, outside the lock
}

void AmpProcessor::stopTestLoop() noexcept {
    // Cleared before waiting for the lock, so the flag is down even while a block still holds it.
    // The position is rewound under the lock because the render shares it; the loaded buffer
    // stays.
    render.testLoop.playing.store(false, std::memory_order_release);
    const LoopLock lock(render.testLoop.lock);
    render.testLoop.position = 0.0;
}

}  // namespace velomamp
