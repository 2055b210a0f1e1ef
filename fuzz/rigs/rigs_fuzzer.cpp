// Rig descriptions ("rig.json") as the device scan reads them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/device_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool accepted = false;
    try {
        (void)velomamp::device::DeviceLibrary::parsePack(
            std::string_view(reinterpret_cast<const char*>(data), size), accepted);
    } catch (const std::bad_alloc&) {
        // Allowed by parsePack's contract; the memory limit of the run still holds.
    }
    return 0;
}
