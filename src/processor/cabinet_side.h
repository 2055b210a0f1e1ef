#pragma once

// The processor's cabinet: the slot whose convolver the render's cabinet
// stage runs, what the cabinet pass last loaded and installed, and the
// drawn-cabinet requests on the cabinet pool; and the test-loop player's
// buffer. Plain members of AmpProcessor, grouped here.

#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "cabinets/drawn_cab_requests.h"
#include "cabinets/factory_ir_library.h"
#include "cabinets/ir_choice.h"
#include "cabinets/ir_folders.h"
#include "cabinets/ir_slot.h"
#include "synth/pair_renderer.h"

namespace velomamp {

// The factory responses as seen from these folders: the program's shared
// caches for the system's folders, else caches of their own (kept for the
// process, like the shared ones). Any thread.
cabs::FactoryIrLibrary& factoryLibraryFor(const cabs::FolderRoots& roots);

struct CabinetSide {
    cabs::IrSlot slot;
    cabs::InstalledIr installed;
    // marks.cabIrChanged is the reload request: set by a prepare, a restore
    // and an adopted drawn cabinet, taken by the next cabinet pass.
    cabs::DrawnCabMarks marks;
    juce::String loadedTag;  // what the last message-thread pass loaded
    int index = -1;          // the last "cab_ir" index seen
    bool keepUser = true;    // the next index change keeps the user response
    // The choice's user bytes (owned by the store) for a reload off the
    // message thread; the missing flag the render's silence follows.
    std::atomic<const juce::MemoryBlock*> userImpulse{nullptr};
    std::atomic<bool> missing{false};

    // requestCabSynth: the newest request's generation and the newest one
    // adopted.
    std::atomic<int> latestRequest{0};
    int lastAppliedRequest = 0;
    // Used only on the cabinet pool's one thread.
    std::unique_ptr<cabir::synth::PairRenderer> renderer;
    std::unique_ptr<cabs::DrawnCabRequests> drawn;
};

// One test loop: the title the menu shows and the file below the set's folder.
struct TestLoop {
    const char* title;
    const char* fileName;
};

struct TestLoopSet {
    const char* folder;  // relative to the user's home folder
    std::vector<TestLoop> loops;
};

// The loop the render plays; the render's TestLoop record points into buffer.
struct TestLoopPlayer {
    int selected = -1;
    juce::AudioBuffer<float> buffer;
};

}  // namespace velomamp
