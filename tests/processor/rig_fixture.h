#pragma once

// A real rig for the processor's headless test and its benchmark: a rig pack
// around the standard clean capture in a Devices folder of its own, and the
// real 4x12 cabinet response loaded into the render's cabinet convolver.

#include <filesystem>
#include <optional>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "processor/amp_processor.h"

namespace velotest {

inline const char* cleanCapture = "captures/standard-clean.nam";
inline const char* realCabinet = "cab-irs/4x12-v30-sm57-48k.wav";

// Writes "Clean Rig.velomrig" (rig.json and the capture) into the product's
// Devices folder below `roots`; false when it cannot be written.
inline bool writeCleanRig(const velomamp::device::FolderRoots& roots, const std::filesystem::path& capture) {
    const auto folder =
        velomamp::device::devicesFolder("SorrelbyAmp", roots).getChildFile("Clean Rig.velomrig");
    if (!folder.createDirectory()) return false;
    const char* rig = R"({"format": "velomrig", "schema": 3, "rig_id": "clean-rig", "name": "Clean Rig",
        "chain": [{"kind": "nam", "slot": "amp",
                   "controls": [{"name": "Gain", "role": "gain", "sweep": 10, "values": ["5"]}],
                   "files": [{"file": "clean.nam", "settings": {"Gain": "5"}}]}]})";
    return folder.getChildFile("rig.json").replaceWithText(rig) &&
           juce::File(capture.string()).copyFileTo(folder.getChildFile("clean.nam"));
}

// The first channel of a WAV file, or nothing.
inline std::optional<std::vector<float>> readResponse(const std::filesystem::path& file, double& rate) {
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(juce::File(file.string()).createInputStream().release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0) return std::nullopt;
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    rate = reader->sampleRate;
    return std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
}

// Makes the response the cabinet's, on both paths (after a prepare).
inline bool loadCabinet(velomamp::engine::Render& render, const std::vector<float>& response) {
    return velomamp::AmpProcessor::loadCabinetResponse(render, response);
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
