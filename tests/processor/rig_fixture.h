#pragma once

// A real rig for the processor's headless test and its benchmark: a rig pack
// around the standard clean capture in a Devices folder of its own, and the
// real 4x12 cabinet response as the user's cabinet.

#include <filesystem>
#include <optional>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "processor/amp_processor.h"

namespace velotest {

inline const char* cleanCapture = "captures/standard-clean.nam";
inline const char* realCabinet = "cab-irs/4x12-v30-sm57-48k.wav";

// Writes "Clean Rig.velomrig" (rig.json and the capture) into the product's
// Devices folder below `roots`; false when it cannot be written. The capture
// file's output level is `outputDb`.
inline bool writeCleanRig(const velomamp::device::FolderRoots& roots, const std::filesystem::path& capture,
                          double outputDb = 0.0) {
    const auto folder =
        velomamp::device::devicesFolder("SorrelbyAmp", roots).getChildFile("Clean Rig.velomrig");
    if (!folder.createDirectory()) return false;
    const juce::String rig = juce::String(R"({"format": "velomrig", "schema": 3, "rig_id": "clean-rig",
        "name": "Clean Rig", "chain": [{"kind": "nam", "slot": "amp",
                   "controls": [{"name": "Gain", "role": "gain", "sweep": 10, "values": ["5"]}],
                   "files": [{"file": "clean.nam", "settings": {"Gain": "5"}, "output_db": )") +
                             juce::String(outputDb) + "}]}]}";
    return folder.getChildFile("rig.json").replaceWithText(rig) &&
           juce::File(capture.string()).copyFileTo(folder.getChildFile("clean.nam"));
}

// Makes the response file the user's cabinet (copied into the user's "IRs"
// folder) and lets the cabinet pass load it. Message thread.
inline bool loadCabinet(velomamp::AmpProcessor& processor, const std::filesystem::path& file) {
    const auto copy = processor.userIrFolder().getChildFile(juce::String(file.filename().string()));
    if (!juce::File(file.string()).copyFileTo(copy) || !processor.loadUserIrFile(copy)) return false;
    // A response waits while the audio thread still crosses over to the one
    // before; silent blocks and cabinet passes let it in.
    juce::AudioBuffer<float> silence(2, std::max(processor.preparedBlockSize(), 1));
    juce::MidiBuffer midi;
    auto& slot = processor.cabinetSlot();
    for (int i = 0; i < 400; ++i) {
        processor.syncCabinet();
        if (!slot.convolver.pending && slot.convolver.convolver.getSwitchState() == 0) break;
        silence.clear();
        processor.processBlock(silence, midi);
    }
    return processor.installedCabinet().tag.startsWith("user:") && !slot.convolver.pending;
}

// Plays `input` on both channels through the processor in host blocks of
// `hostBlock` samples; returns the first channel of what it played.
inline std::vector<float> playThrough(velomamp::AmpProcessor& processor, const std::vector<float>& input,
                                      int hostBlock) {
    const int total = static_cast<int>(input.size());
    juce::AudioBuffer<float> audio(2, total);
    for (int c = 0; c < 2; ++c) audio.copyFrom(c, 0, input.data(), total);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += hostBlock) {
        juce::AudioBuffer<float> piece(audio.getArrayOfWritePointers(), 2, start,
                                       std::min(hostBlock, total - start));
        processor.processBlock(piece, midi);
    }
    return {audio.getReadPointer(0), audio.getReadPointer(0) + total};
}

// Plays silence and runs timer ticks until the device's model plays (or the
// time runs out). Message thread.
inline bool waitForRig(velomamp::AmpProcessor& processor, int maxMs) {
    juce::AudioBuffer<float> silence(2, processor.preparedBlockSize());
    juce::MidiBuffer midi;
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(maxMs);
    auto& player = processor.capturedDevice().player;
    while (juce::Time::getMillisecondCounter() < until) {
        silence.clear();
        processor.processBlock(silence, midi);
        processor.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        const bool a = player.modelIdA.load() == 0 || player.liveModelA.load() == player.modelIdA.load();
        const bool b = player.modelIdB.load() == 0 || player.liveModelB.load() == player.modelIdB.load();
        if (player.modelIdA.load() != 0 && a && b && player.wetAudible.load()) return true;
    }
    return false;
}

}  // namespace velotest
