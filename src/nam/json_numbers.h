#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Integers of a model document. The JSON reader keeps any number a file holds
// (1e300 is a double, 2^63 an unsigned); converting such a value to int would be
// undefined or wrap, so every integer key goes through these, which refuse a
// value that is not a number, not integral or outside int with the key's name.
namespace nam {

// A number outside int or not integral throws std::runtime_error
// "'<key>' must be an integer from -2147483648 to 2147483647"; a value that is
// no number converts (or fails) as the JSON reader's get<int> does.
int read_int(const nlohmann::json& value, const std::string& key);
// The member `key` of `object` read with read_int, or `fallback` when absent.
int read_int_or(const nlohmann::json& object, const std::string& key, int fallback);
// An array of integers; anything but an array fails as get<std::vector<int>> does.
std::vector<int> read_int_list(const nlohmann::json& value, const std::string& key);

}  // namespace nam
