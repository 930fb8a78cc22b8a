#pragma once
// Where the chat service is and how to sign in: read once at start-up from the environment and
// from the user's configuration file. No token is built in.
//
// Sources, the first one that gives a value winning:
//   url:   VELMORA_API_URL; OPENAI_BASE_URL + "/chat/completions"; the file's `url`
//   key:   VELMORA_API_KEY; OPENAI_API_KEY; the file's `key`
//   model: VELMORA_MODEL; the file's `model`; "gpt-3.5-turbo"
//   proxy: VELMORA_PROXY; the file's `proxy`; then as curl reads the environment: https_proxy,
//          HTTPS_PROXY for an https URL, http_proxy (not HTTP_PROXY) for an http one, then
//          all_proxy, ALL_PROXY. "none" in any of them means a direct connection.
//   bypass: the file's `no_proxy` when it has the line, else no_proxy, NO_PROXY (rules in
//          http/ProxyRules.h). A service on localhost, 127.0.0.0/8 or ::1 is reached directly
//          unless VELMORA_PROXY or the file names the proxy.
//   context: --context N; VELMORA_CONTEXT; the file's `context`; 0 (each exchange stands alone)
//   system: VELMORA_SYSTEM; the file's `system`; none
// The file (ConfigFilePath) holds lines of `name = value` in UTF-8, '#' starting a comment line.
// A value holding a control character (a line break in a key would add a header of its own) is
// refused: the configuration then names that setting and is not used.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/TextBuffer.h"
#include "http/HttpClient.h"

namespace velmora {

struct ChatConfig {
    TextBuffer url;          // the full chat-completions URL
    TextBuffer key;          // the bearer token; never shown anywhere
    TextBuffer model;        // the request's `model` member
    TextBuffer configFile;   // the file that was (or would have been) read, for the user's notice
    TextBuffer proxy = {};   // the proxy URL for `url`, empty for a direct connection; its password
                             // is never shown
    int context = 0;         // how many earlier exchanges each request carries
    TextBuffer system = {};  // the system message sent first; empty for none
    // The context setting that is not a number from 0 to kMaxContext, as "NAME=value" (UTF-8),
    // for the user's message; empty when it is usable.
    std::string invalidContext = {};
    // The setting whose value holds a control character, as the user names it: an environment
    // variable, or `name` in the file. Empty when every value is usable.
    TextBuffer refusedSetting = {};
    // Not read from anywhere: tests shorten them to see a stalled service fail quickly.
    std::chrono::milliseconds connectTimeLimit = kConnectTimeLimit;
    std::chrono::milliseconds idleTimeLimit = kIdleTimeLimit;

    bool IsComplete() const { return !url.empty() && !key.empty(); }
};

inline constexpr int kMaxContext = 1000;

// A context setting's value: a whole number from 0 to kMaxContext, blanks around it allowed.
[[nodiscard]] std::optional<int> ParseContextCount(std::string_view text);

// Looks up one environment variable; std::nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The variable's value without blanks around it; std::nullopt when it is unset or blank.
[[nodiscard]] std::optional<std::string> NonBlankVariable(const EnvironmentLookup& environment,
                                                          const char* name);

// The process environment, its values in UTF-8 whatever the system's code page.
std::optional<std::string> ProcessEnvironment(const char* name);

// The user's configuration file, in UTF-8, by the platform's rule:
//   Linux:   $XDG_CONFIG_HOME/velmora/velmora.conf, else $HOME/.config/velmora/velmora.conf
//   Windows: %APPDATA%\Velmora\velmora.conf, else
//   %USERPROFILE%\AppData\Roaming\Velmora\velmora.conf
// Each platform has its own implementation, in app/conversation/linux/ and .../windows/.
[[nodiscard]] std::string ConfigFilePath(const EnvironmentLookup& environment);

[[nodiscard]] ChatConfig LoadChatConfig(const EnvironmentLookup& environment = ProcessEnvironment);

}  // namespace velmora
