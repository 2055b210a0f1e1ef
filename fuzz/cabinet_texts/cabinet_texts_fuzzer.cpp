// TOML documents and cabinet definitions: the TOML reader, then the cabinet
// reader over the same text and the writer over what it accepted.

#include <cstddef>
#include <cstdint>

#include "cabinets/cabinet_toml.h"
#include "cabinets/toml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    (void)velomamp::toml::parse(text, size);
    if (const auto state = readCabinetToml(text, size)) {
        const std::string written = writeCabinetToml(*state);
        (void)readCabinetToml(written.data(), written.size());
    }
    return 0;
}
