#pragma once

// Presets: named sounds of the whole product kept as files in the product's
// "Presets" folder (an XML state with CR LF line ends, extension "." + the
// product key in lower case). This handle names and finds the files, writes
// the current sound (the whole file or nothing), renames, reads a file back
// with every check a file from outside deserves, tells whether the sound
// still equals the last loaded or saved preset, and resets to "Init".
// Message thread only.

#include <utility>

#include "panel/channels/channels.h"
#include "processor/state_blob.h"

namespace velomamp::channels {

class Presets {
public:
    ProductHost* processor = nullptr;
    Channels* channels = nullptr;

    Presets(ProductHost& host, Channels& model) : processor(&host), channels(&model) {}

    using FileKind = std::pair<juce::String, juce::String>;  // product key, extension

    FileKind fileKind() const;
    juce::File folder(const juce::String& productKey) const;
    juce::File fileFor(const FileKind& kind, const juce::String& name) const;
    // The name a preset is stored and listed under. The menu lists the files
    // by their names, so a name the folder holds a file of is kept as it is,
    // whatever its length or characters. Any other name loses the characters
    // a file name cannot hold and is cut to 128 characters, and further where
    // its file name (with the temporary one written beside it) would pass the
    // 255 bytes a file name may take.
    juce::String storedName(const juce::String& name) const;
    bool exists(const juce::String& name) const;
    juce::String snapshot() const;
    bool isChanged() const;
    void markLoaded(const juce::String& name);
    bool save(const juce::String& name);
    // A save under `typed` would write over the file of another preset than
    // the current one (the name as `storedName` makes it; a name that is the
    // current preset's own file, whatever its case, is not another).
    bool replacesAnother(const juce::String& typed) const;
    bool rename(const juce::String& newName);
    // Deletes the current preset's file and leaves no preset current. False,
    // the name kept, when the file could not be deleted, or (with no error,
    // there being nothing to do) when it no longer exists.
    bool removeCurrent();
    void load();  // the "Init" sound
    static void setParam(juce::ValueTree tree, const juce::String& id, float value);

    // What the last failed save, rename, delete or read found, for the
    // message the console shows; empty after a success. A rename onto the
    // current name fails with it empty: there was nothing to do.
    juce::String lastError;
    // The file the last failed save, rename or delete was about (none when
    // the name gave no file name at all).
    juce::File lastFile;
    // The last refused read found a file that may be another product's
    // preset or no preset at all (no text, no XML document, no preset
    // state), rather than a preset of this amp that it refuses (holding more
    // than a preset can among them: its reason says what), a file it could
    // not read, or a preset it knows for another product's (which its reason
    // says).
    bool lastNotOurs = false;
    // The last successful save or rename had to cut the name to make a file
    // name of it.
    bool nameShortened = false;

    // A preset file read and checked without touching the live state: the
    // state tree, or an invalid tree and `lastError` saying why.
    juce::ValueTree read(const juce::File& file);
    // Reads a preset by name and, when every check passes, makes it the live
    // sound as one undoable step "Load <name>", keeping the running input trim
    // and amp smoothing. False (and the live state untouched) otherwise.
    bool loadPreset(const juce::String& name);

    // Files larger than this are not presets.
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
    // The most elements, attributes and texts a file of a preset holds: a
    // preset is one state with its responses' element, so as many as the
    // state of a slot holds and a few dozen for that element, the responses
    // in it (at most 16) and the product's header.
    static constexpr std::size_t maxNodes = state::largestStateOfASlotNodes + 128;

private:
    bool fail(const juce::String& why, const juce::File& file = {});
    // A save or rename done: clears the failure and notes whether `stored`
    // had to cut the `typed` name.
    bool succeed(const juce::String& stored, const juce::String& typed);
    juce::String storedName(const FileKind& kind, const juce::String& name) const;
};

}  // namespace velomamp::channels
