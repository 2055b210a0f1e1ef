#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cabinets/cabinet_state.h"
#include "cabinets/toml_document.h"

// The cabinet definition text: a State as a TOML document with a version key
// "cabir" = 1. Strict about kinds and ranges, lenient about extra keys. No
// shared state: any thread may call these at once.

// The text of the record, or an empty text when it cannot be written (a string
// that is not UTF-8 or too long, a number that is not finite or too large).
std::string writeCabinetToml(const cabir::State& state);

// The record of a text, or nothing for any parse error, wrong kind, value out of
// range, missing or wrong version, or missing or empty box. The catalogue check
// is cabir::parseChecked's.
std::optional<cabir::State> readCabinetToml(const char* text, size_t length);

namespace cabir {

// One microphone's table as the writer emits it.
velomamp::toml::Table micTable(const Mic& mic);

}  // namespace cabir
