// The environment and the configuration file's place on Linux.

#include <cstdlib>

#include "app/conversation/ChatConfig.h"

namespace velmora {

// An unset variable gives nullopt. A variable set to the empty string is returned as an empty
// copy.
std::optional<std::string> ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string ConfigFilePath(const EnvironmentLookup& environment) {
    // XDG_CONFIG_HOME decides when NonBlankVariable finds it. Otherwise HOME is used under
    // .config, or a literal "~" when HOME is not found either.
    if (auto xdg = NonBlankVariable(environment, "XDG_CONFIG_HOME"))
        return *xdg + "/velmora/velmora.conf";
    return NonBlankVariable(environment, "HOME").value_or("~") + "/.config/velmora/velmora.conf";
}

}  // namespace velmora
