// Items of the "Devices" folder: an input starting like a zip archive is a rig
// pack, one starting like a compact container a bare ".qorm", anything else a
// bare ".nam". Each is written to a folder of its own and read as the scan
// reads it, with every capture file the pack lists.

#include <cstddef>
#include <cstdint>

#include <juce_core/juce_core.h>

#include "devices/device_library.h"
#include "stage/qorm.h"

namespace {

using velomamp::device::DeviceLibrary;

const juce::File& folder() {
    static const juce::File dir = [] {
        auto d = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("velo-fuzz-packs-" + juce::String(juce::Time::currentTimeMillis()) + "-" +
                                   juce::String(juce::Random::getSystemRandom().nextInt64()));
        d.createDirectory();
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool zipped = size >= 2 && data[0] == 'P' && data[1] == 'K';
    const char* name = zipped ? "item.velomrig.zip" : qorm::isQorm(data, size) ? "item.qorm" : "item.nam";
    const auto file = folder().getChildFile(name);
    file.replaceWithData(data, size);
    if (zipped) {
        if (const auto pack = DeviceLibrary::readRigPack(file, false, {}))
            for (const auto& stage : pack->rig.chain)
                for (const auto& capture : stage.controlSet.files)
                    (void)DeviceLibrary::readEntry(*pack, juce::String::fromUTF8(capture.file.c_str()));
    } else {
        (void)DeviceLibrary::readBareModel(file, false, {});
    }
    file.deleteFile();
    return 0;
}
