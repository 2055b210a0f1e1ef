// Reads the processor state the app saved in its settings file (the holder's
// "filterState") and prints it, for the running tests to check what a run
// left behind.
//
//   saved_state <settings file>            the state's XML
//   saved_state <settings file> <id>...    the plain value of each parameter
//                                          of the live state, one "id=value"
//                                          a line ("id=" when it is missing)
//
// Exits 0, or 2 when the file holds no state this program can read.

#include <cstdio>

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

// The live state: the root itself, or the workspace's "state" child.
const juce::XmlElement* liveState(const juce::XmlElement& root) {
    for (const auto* child : root.getChildIterator())
        if (child->hasTagName("state")) return child;
    return &root;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: saved_state <settings file> [parameter id]...\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings(juce::File(juce::String::fromUTF8(argv[1])), options);
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(settings.getValue("filterState")) || block.getSize() == 0) {
        std::fprintf(stderr, "no saved state in %s\n", argv[1]);
        return 2;
    }
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    if (xml == nullptr) {
        std::fprintf(stderr, "the saved state is not readable\n");
        return 2;
    }
    if (argc == 2) {
        std::puts(xml->toString().toRawUTF8());
        return 0;
    }
    const auto* live = liveState(*xml);
    for (int a = 2; a < argc; ++a) {
        const juce::String id = juce::String::fromUTF8(argv[a]);
        juce::String value;
        for (const auto* param : live->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == id) value = param->getStringAttribute("value");
        std::printf("%s=%s\n", argv[a], value.toRawUTF8());
    }
    return 0;
}
