// The environment and the configuration file's place on Windows. The environment is read in
// UTF-16 and handed on in UTF-8: the narrow getenv would give it in the ANSI code page, in which a
// Chinese system message or a user name outside it would be lost.

#include <windows.h>

#include <string>
#include <vector>

#include "app/conversation/ChatConfig.h"

namespace velmora {
namespace {

std::wstring Widen(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
    wide.pop_back();  // the terminating zero
    return wide;
}

std::string ToUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
    const std::wstring wideName = Widen(name);
    SetLastError(ERROR_SUCCESS);  // an empty value also gives 0
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::vector<wchar_t> value(needed);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    if (length == 0 || length >= needed) return std::string();
    return ToUtf8(std::wstring(value.data(), length));
}

std::string ConfigFilePath(const EnvironmentLookup& environment) {
    if (auto appData = NonBlankVariable(environment, "APPDATA")) {
        return *appData + "\\Velmora\\velmora.conf";
    }
    if (auto profile = NonBlankVariable(environment, "USERPROFILE")) {
        return *profile + "\\AppData\\Roaming\\Velmora\\velmora.conf";
    }
    // Named as the user knows it, for the notice; no such file is found, as with no settings.
    return "%APPDATA%\\Velmora\\velmora.conf";
}

}  // namespace velmora
