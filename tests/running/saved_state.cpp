// Reads the processor state the app saved in its settings file (the holder's
// "filterState") and prints it, for the running tests to check what a run
// left behind.
//
//   saved_state <settings file>            the state's XML
//   saved_state <settings file> <id>...    the plain value of each parameter
//                                          of the live state, one "id=value"
//                                          a line ("id=" when it is missing);
//                                          <tag>@<attribute> names an attribute
//                                          of the live state's first <tag>
//
// Exits 0, or 2 when the file holds no state this program can read.

#include <cstdio>

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

// The first element of that tag at or below `e`, depth first.
const juce::XmlElement* find(const juce::XmlElement& e, const juce::String& tag) {
    if (e.hasTagName(tag)) return &e;
    for (const auto* child : e.getChildIterator())
        if (const auto* found = find(*child, tag)) return found;
    return nullptr;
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
    // The live state: a workspace's "state", or the root itself.
    const auto* found = find(*xml, "state");
    const auto& live = found != nullptr ? *found : *xml;
    for (int a = 2; a < argc; ++a) {
        const juce::String id = juce::String::fromUTF8(argv[a]);
        juce::String value;
        if (id.contains("@")) {
            if (const auto* e = find(live, id.upToFirstOccurrenceOf("@", false, false)))
                value = e->getStringAttribute(id.fromFirstOccurrenceOf("@", false, false));
        } else {
            for (const auto* param : live.getChildWithTagNameIterator("PARAM"))
                if (param->getStringAttribute("id") == id) value = param->getStringAttribute("value");
        }
        std::printf("%s=%s\n", argv[a], value.toRawUTF8());
    }
    return 0;
}
