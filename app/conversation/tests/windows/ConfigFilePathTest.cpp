/*
 * Checks that ConfigFilePath on Windows prefers APPDATA and ignores XDG_CONFIG_HOME. When APPDATA
 * is blank, the roaming folder is built under USERPROFILE. With neither set, the result names
 * %APPDATA%. Also checks that ProcessEnvironment returns UTF-8.
 */
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <map>

#include "app/conversation/ChatConfig.h"

namespace velmora {
namespace {

TEST(ConfigFilePath, AppDataThenUserProfile) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* path;
    } cases[] = {
        {"APPDATA",
         {{"APPDATA", "C:\\Users\\张三\\AppData\\Roaming"}, {"XDG_CONFIG_HOME", "C:\\xdg"}},
         "C:\\Users\\张三\\AppData\\Roaming\\Velmora\\velmora.conf"},
        {"blank APPDATA",
         {{"APPDATA", " "}, {"USERPROFILE", "C:\\Users\\me"}},
         "C:\\Users\\me\\AppData\\Roaming\\Velmora\\velmora.conf"},
        {"neither", {}, "%APPDATA%\\Velmora\\velmora.conf"},
    };
    for (const Case& c : cases) {
        const auto lookup = [&c](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(ConfigFilePath(lookup), c.path) << c.name;
    }
}

// Values reach the program in UTF-8, whatever the ANSI code page.
TEST(ProcessEnvironment, ValuesInUtf8) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELMORA_TEST_VALUE", L"\u4f60\u597d \U0001F600"));
    EXPECT_EQ(ProcessEnvironment("VELMORA_TEST_VALUE"), "你好 😀");
    // An empty value exists, yet GetEnvironmentVariableW gives zero for it, so it must still read
    // as an empty string.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELMORA_TEST_VALUE", L""));
    EXPECT_EQ(ProcessEnvironment("VELMORA_TEST_VALUE"), "");
    // A null value deletes the variable, which must then read as unset rather than empty.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELMORA_TEST_VALUE", nullptr));
    EXPECT_EQ(ProcessEnvironment("VELMORA_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace velmora
