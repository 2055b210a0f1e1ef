// Cabinet model texts: the section table, every section resolved with its
// parents and read into a model, as a render would read it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "synth/cab_synth.h"
#include "synth/synth_render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cabir::synth;
    const SectionTable table = parseTable(std::string_view(reinterpret_cast<const char*>(data), size), {});
    for (const Section& section : table) {
        const KeyValues map = resolveSection(table, section.name);
        Cab cab;
        resolveParams(cab, map);
        (void)micPose(cab);
    }
    return 0;
}
