/*
 * Gives the program's arguments in UTF-8, split from the wide command line by the shell's rules so
 * that non-ASCII arguments survive; when the split fails, argv is returned as it is.
 */
#include "app/ProgramArguments.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <memory>

namespace velmora {
namespace {

struct LocalFreeDeleter {
    void operator()(wchar_t** block) const { LocalFree(block); }
};
using WideArguments = std::unique_ptr<wchar_t*, LocalFreeDeleter>;

std::string ToUtf8(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminating zero, so 1 or less means an empty string or a failed
    // conversion.
    if (length <= 1) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return utf8;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    // The deleter frees the returned array with LocalFree when wide leaves scope, on either return
    // path.
    const WideArguments wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(ToUtf8(wide.get()[i]));
    return arguments;
}

}  // namespace velmora
