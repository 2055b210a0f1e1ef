/*
 * Keeps one process-wide table from architecture name to config parser, filled on first use and
 * then consulted by parse.
 */
#include "nam/registry.h"

#include <stdexcept>

namespace nam {

ConfigParserRegistry& ConfigParserRegistry::instance() {
    static ConfigParserRegistry registry = [] {
        ConfigParserRegistry r;
        // Fills the local object directly; calling instance() from in here would re-enter the
        // static's own initialisation.
        register_builtin_architectures(r);
        return r;
    }();
    return registry;
}

void ConfigParserRegistry::registerParser(const std::string& name, ConfigParserFunction parser) {
    // Without this check emplace would silently keep the earlier parser.
    if (parsers.count(name) != 0) throw std::runtime_error("Config parser already registered for: " + name);
    parsers.emplace(name, std::move(parser));
}

std::unique_ptr<ModelConfig> ConfigParserRegistry::parse(const std::string& name,
                                                         const nlohmann::json& config,
                                                         double sample_rate) const {
    const auto found = parsers.find(name);
    if (found == parsers.end())
        throw std::runtime_error("No config parser registered for architecture: " + name);
    return found->second(config, sample_rate);
}

}  // namespace nam
