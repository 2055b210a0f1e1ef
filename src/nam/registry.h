#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "nam/model_config.h"

namespace nam {

using ConfigParserFunction =
    std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config, double sample_rate)>;

// Maps a document's "architecture" name to the parser of its "config".
//
// The built-in architectures are registered by one explicit call made when the
// registry is first used (see architectures.cpp), so none of them can be
// dropped by the linker; the registry is only read after that.
class ConfigParserRegistry {
public:
    static ConfigParserRegistry& instance();

    // Throws std::runtime_error when the name is taken.
    void registerParser(const std::string& name, ConfigParserFunction parser);
    // Throws std::runtime_error when the name is not registered.
    std::unique_ptr<ModelConfig> parse(const std::string& name, const nlohmann::json& config,
                                       double sample_rate) const;
    bool has(const std::string& name) const { return parsers.count(name) != 0; }

private:
    ConfigParserRegistry() = default;
    std::unordered_map<std::string, ConfigParserFunction> parsers;
};

// Registers every architecture this library carries; called once, by
// ConfigParserRegistry::instance. Each architecture adds its line there.
void register_builtin_architectures(ConfigParserRegistry& registry);

}  // namespace nam
