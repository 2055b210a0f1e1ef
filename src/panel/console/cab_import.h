#pragma once

#include <juce_core/juce_core.h>

namespace velomamp::face {

// What an import left out and has to tell the user about.
struct CabImportResult {
    juce::StringArray tooLarge;      // file names of responses over the size limit
    juce::StringArray notResponses;  // file names that do not read as a WAV or AIFF response
};

// Largest single response we add: responses travel inside the session that
// plays them, so each must stay small enough to embed.
inline constexpr juce::int64 maxCabinetBytes = 8388608;

// Copies the usable responses among `paths` into `library` (the user's
// cabinet folder): single WAV/AIFF files under a free name, folders as a tree
// under a free folder name, and the responses inside zip archives under a
// folder named after the archive or after its one common folder. Files
// already in the library are left alone; nothing is written outside it, and
// links inside a folder are followed only while they stay in it. Each file,
// whether dropped alone, inside a folder or in an archive, must read as a
// response of at most 8 MiB; the others are named in the result.
// Message thread (copies synchronously).
CabImportResult copyCabinetFiles(const juce::StringArray& paths, const juce::File& library);

// The "Not added" alert's sentence for what an import refused; empty when
// nothing was refused.
juce::String refusedCabinetsMessage(const CabImportResult& result);

}  // namespace velomamp::face
