/*
 * Builds ChatConfig from the environment and the configuration file. LoadChatConfig reads the
 * whole file first. It then takes each setting from the first source with a non-blank, trimmed
 * value, and converts the chosen UTF-8 values to the program's text type at the end. The proxy is
 * picked only once a URL is known, because its scheme, host and port decide which variables apply.
 * A bad context value or a control character in url, key or model is not an error here: it is
 * recorded in invalidContext or refusedSetting for the caller to report.
 */
#include "app/conversation/ChatConfig.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "encoding/Utf8Text.h"
#include "http/ProxyRules.h"
#include "http/UrlHelpers.h"

namespace velmora {
namespace {

constexpr const char* kDefaultModel = "gpt-3.5-turbo";

std::string Trim(std::string_view s) {
    const char* blank = " \t\r\n";
    std::size_t first = s.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    std::size_t last = s.find_last_not_of(blank);
    return std::string(s.substr(first, last - first + 1));
}

std::optional<std::string> NonEmpty(std::optional<std::string> value) {
    // Blank counts as unset, so an exported but empty VELMORA_API_URL falls through to the next
    // source.
    if (value && !Trim(*value).empty()) return Trim(*value);
    return std::nullopt;
}

// A value and where it was read, as the user names it: an environment variable, or the setting
// in the file.
struct Setting {
    std::string value;
    std::string source;
};

std::optional<Setting> FromEnvironment(const EnvironmentLookup& environment, const char* name) {
    if (auto value = NonEmpty(environment(name))) return Setting{*value, name};
    return std::nullopt;
}

struct FileValues {
    std::optional<Setting> url, key, model;
    std::optional<std::string> proxy, context, system;
    std::optional<std::string> noProxy;  // present, maybe empty, when the file has the line
};

FileValues ReadConfigFile(const std::string& path) {
    FileValues values;
    // By its UTF-8 name: on Windows the narrow file functions would read it in the ANSI code page.
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())));
    std::string line;
    while (std::getline(file, line)) {
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        std::size_t equals = trimmed.find('=');
        if (equals == std::string::npos) continue;
        std::string name = Trim(trimmed.substr(0, equals));
        std::optional<std::string> value = NonEmpty(trimmed.substr(equals + 1));
        std::optional<Setting> setting;
        if (value) {
            std::string source = path;
            source.append(" 中的 ").append(name);
            setting = Setting{*value, std::move(source)};
        }
        // A later line with the same name overwrites an earlier one, and a blank value unsets it:
        // url = x followed by url = leaves url unset.
        if (name == "url") values.url = setting;
        if (name == "key") values.key = setting;
        if (name == "model") values.model = setting;
        if (name == "proxy") values.proxy = value;
        if (name == "context") values.context = value;
        if (name == "system") values.system = value;
        // Unlike the other names, a blank no_proxy is kept as an empty string, so the line alone
        // replaces the environment's no_proxy.
        if (name == "no_proxy") values.noProxy = value.value_or("");
    }
    return values;
}

// C0 controls, DEL and the C1 controls U+0080-U+009F (C2 80-C2 9F in UTF-8).
bool HasControlCharacter(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // In UTF-8 a byte below 0x80 is always a whole character, and 0xC2 always opens one, so
        // neither check can match inside another character.
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < utf8.size() &&
            static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> FirstSet(const EnvironmentLookup& environment,
                                    std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto value = NonEmpty(environment(name))) return value;
    }
    return std::nullopt;
}

bool IsNone(const std::string& value) {
    // OR-ing 0x20 maps ASCII upper case to lower case, so NONE and None also match.
    return value.size() == 4 && (value[0] | 0x20) == 'n' && (value[1] | 0x20) == 'o' &&
           (value[2] | 0x20) == 'n' && (value[3] | 0x20) == 'e';
}

// The proxy for url, empty for a direct connection.
std::string ChooseProxy(const std::string& url, const FileValues& file,
                        const EnvironmentLookup& environment) {
    std::optional<std::string> proxy = NonEmpty(environment("VELMORA_PROXY"));
    if (!proxy) proxy = file.proxy;
    // Recorded before the environment fallbacks, so only a proxy from VELMORA_PROXY or the file is
    // used for a loopback host.
    const bool namedForVelmora = proxy.has_value();
    if (!proxy) {
        // As curl reads them; curl ignores the upper-case HTTP_PROXY.
        proxy = IsHttpsUrl(url) ? FirstSet(environment, {"https_proxy", "HTTPS_PROXY"})
                                : FirstSet(environment, {"http_proxy"});
    }
    if (!proxy) proxy = FirstSet(environment, {"all_proxy", "ALL_PROXY"});
    // The search stops at the first source with a value, so VELMORA_PROXY=none also overrides
    // https_proxy.
    if (!proxy || IsNone(*proxy)) return {};

    std::string noProxy = file.noProxy ? *file.noProxy : "";
    if (!file.noProxy) {
        // A set but empty no_proxy still wins over NO_PROXY, since value_or falls through only for
        // an unset variable.
        noProxy = environment("no_proxy").value_or(environment("NO_PROXY").value_or(""));
    }
    const TextBuffer host = GetUrlHost(url, false);
    const auto port = static_cast<std::uint16_t>(GetUrlPort(url));
    if (NoProxyMatches(noProxy, host, port)) return {};
    // A local service is the common case: a proxy from the environment is not for it.
    if (!namedForVelmora && IsLoopbackHost(host)) return {};
    return *proxy;
}

}  // namespace

std::optional<int> ParseContextCount(std::string_view text) {
    const std::string digits = Trim(text);
    // More than four digits is refused before the loop, so count cannot overflow: 0042 gives 42,
    // while 1001 and 12345 fail.
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    int count = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (c - '0');
    }
    if (count > kMaxContext) return std::nullopt;
    return count;
}

std::optional<std::string> NonBlankVariable(const EnvironmentLookup& environment,
                                            const char* name) {
    return NonEmpty(environment(name));
}

ChatConfig LoadChatConfig(const EnvironmentLookup& environment) {
    std::string path = ConfigFilePath(environment);
    FileValues file = ReadConfigFile(path);

    std::optional<Setting> url = FromEnvironment(environment, "VELMORA_API_URL");
    if (!url) {
        if (auto base = FromEnvironment(environment, "OPENAI_BASE_URL")) {
            while (!base->value.empty() && base->value.back() == '/') base->value.pop_back();
            base->value += "/chat/completions";
            url = base;
        }
    }
    if (!url) url = file.url;

    std::optional<Setting> key = FromEnvironment(environment, "VELMORA_API_KEY");
    if (!key) key = FromEnvironment(environment, "OPENAI_API_KEY");
    if (!key) key = file.key;

    std::optional<Setting> model = FromEnvironment(environment, "VELMORA_MODEL");
    if (!model) model = file.model;

    // Without a URL there is nothing to pick a proxy for, and the configuration is incomplete
    // anyway.
    const std::string proxy = url ? ChooseProxy(url->value, file, environment) : "";

    std::string invalidContext;
    int context = 0;
    std::optional<std::string> contextText = NonEmpty(environment("VELMORA_CONTEXT"));
    // The prefix names the source in the user's words, so a bad file value is reported as context
    // = x.
    const char* contextSource = "VELMORA_CONTEXT=";
    if (!contextText) {
        contextText = file.context;
        contextSource = "context = ";
    }
    if (contextText) {
        if (std::optional<int> count = ParseContextCount(*contextText)) {
            context = *count;
        } else {
            // The text is kept as given for the message, and context stays 0.
            invalidContext = contextSource + *contextText;
        }
    }
    std::optional<std::string> system = NonEmpty(environment("VELMORA_SYSTEM"));
    if (!system) system = file.system;

    // The environment and the file are UTF-8; the program's texts are GB18030.
    ChatConfig config{
        .url = Utf8ToText(url ? url->value : ""),
        .key = Utf8ToText(key ? key->value : ""),
        .model = Utf8ToText(model ? model->value : kDefaultModel),
        .configFile = Utf8ToText(path),
        .proxy = Utf8ToText(proxy),
        .context = context,
        .system = Utf8ToText(system.value_or("")),
        .invalidContext = invalidContext,
    };
    // Only the first refused setting is named, checked in the order url, key, model; proxy and
    // system are not checked here.
    for (const std::optional<Setting>& setting : {url, key, model}) {
        if (setting && HasControlCharacter(setting->value)) {
            config.refusedSetting = Utf8ToText(setting->source);
            break;
        }
    }
    return config;
}

}  // namespace velmora
