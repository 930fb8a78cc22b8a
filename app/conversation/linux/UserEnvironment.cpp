// The environment and the configuration file's place on Linux.

#include <cstdlib>

#include "app/conversation/ChatConfig.h"

namespace velmora {
namespace {

// The variable's value without blanks around it; nothing when it is unset or blank.
std::optional<std::string> NonBlank(const EnvironmentLookup& environment, const char* name) {
    const std::optional<std::string> value = environment(name);
    const char* blank = " \t\r\n";
    if (!value || value->find_first_not_of(blank) == std::string::npos) return std::nullopt;
    const std::size_t first = value->find_first_not_of(blank);
    return value->substr(first, value->find_last_not_of(blank) - first + 1);
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string ConfigFilePath(const EnvironmentLookup& environment) {
    if (auto xdg = NonBlank(environment, "XDG_CONFIG_HOME")) return *xdg + "/velmora/velmora.conf";
    return NonBlank(environment, "HOME").value_or("~") + "/.config/velmora/velmora.conf";
}

}  // namespace velmora
