/*
 * Checks that ConfigFilePath takes XDG_CONFIG_HOME first and HOME next. A blank value is skipped,
 * spaces around HOME are trimmed, and a literal tilde path is the result when neither variable is
 * set.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/conversation/ChatConfig.h"

namespace velmora {
namespace {

TEST(ConfigFilePath, XdgConfigHomeThenHome) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* path;
    } cases[] = {
        {"XDG_CONFIG_HOME",
         {{"XDG_CONFIG_HOME", "/tmp/conf"}, {"HOME", "/home/someone"}},
         "/tmp/conf/velmora/velmora.conf"},
        {"blank XDG_CONFIG_HOME",
         {{"XDG_CONFIG_HOME", " "}, {"HOME", "/home/someone"}},
         "/home/someone/.config/velmora/velmora.conf"},
        {"HOME", {{"HOME", " /home/someone "}}, "/home/someone/.config/velmora/velmora.conf"},
        {"neither", {}, "~/.config/velmora/velmora.conf"},
    };
    for (const Case& c : cases) {
        // Stands in for the process environment: a name missing from the case's map reads as
        // unset.
        const auto lookup = [&c](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(ConfigFilePath(lookup), c.path) << c.name;
    }
}

}  // namespace
}  // namespace velmora
