/*
 * Maps the program's code-page numbers to Windows ones and converts whole strings between those
 * pages and UTF-16. GB18030 goes to the program's own codec and skips the validity check. Every
 * other page must pass IsValidCodePage, then goes through two Windows calls: one measures the
 * result and one fills it.
 */
#include "encoding/platform/windows/WideText.h"

#include <windows.h>

#include <climits>

#include "encoding/platform/windows/Gb18030Wide.h"

namespace velmora::detail {
namespace {

constexpr unsigned kUtf8WindowsCodePage = 65001;

// Flags for WideCharToMultiByte: UTF-8 and GB18030 take none; elsewhere no "best fit", which
// would silently write 'e' for 'é' in ASCII.
DWORD NarrowingFlags(unsigned codePage) {
    return HoldsEveryCharacter(codePage) ? 0 : WC_NO_BEST_FIT_CHARS;
}

}  // namespace

unsigned WindowsCodePage(int codePage) {
    // Both 0 and 936 become 54936, whatever the system's ANSI code page is.
    if (codePage == 0 || codePage == 936) return kGb18030WindowsCodePage;
    // Code pages a Windows may lack (Wine 8 lacks all three): their characters in the code page
    // that holds them as a subset, or under another number.
    struct Substitute {
        int codePage;
        unsigned instead;
    };
    constexpr Substitute kSubstitutes[] = {{20936, 936}, {51932, 20932}, {51949, 949}};
    for (const Substitute& s : kSubstitutes) {
        // A substitute is taken only when Windows lacks the requested page, so 20936 on a Windows
        // that has it stays 20936.
        if (s.codePage == codePage && !IsValidCodePage(static_cast<unsigned>(codePage))) {
            return s.instead;
        }
    }
    return static_cast<unsigned>(codePage);
}

bool HoldsEveryCharacter(unsigned codePage) {
    return codePage == kUtf8WindowsCodePage || codePage == kGb18030WindowsCodePage;
}

std::optional<std::wstring> ToWide(unsigned codePage, std::string_view bytes) {
    if (codePage == kGb18030WindowsCodePage) return Gb18030ToWide(bytes);
    if (!IsValidCodePage(codePage)) return std::nullopt;
    if (bytes.empty()) return std::wstring();
    // Lengths are capped well below INT_MAX because the Windows calls take and return int counts.
    if (bytes.size() > INT_MAX / 2) return std::nullopt;
    const int length = static_cast<int>(bytes.size());
    // With a null buffer the call returns the needed unit count. A result of 0 means failure,
    // which becomes nullopt like an unknown page.
    int units = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    units = MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), units);
    if (units <= 0) return std::nullopt;
    wide.resize(static_cast<std::size_t>(units));
    return wide;
}

std::optional<std::string> FromWide(unsigned codePage, std::wstring_view wide) {
    // The '?' here matches the default character the header promises for the Windows-converted
    // pages.
    if (codePage == kGb18030WindowsCodePage) return WideToGb18030(wide, "?");
    if (!IsValidCodePage(codePage)) return std::nullopt;
    if (wide.empty()) return std::string();
    if (wide.size() > INT_MAX / 4) return std::nullopt;
    const int length = static_cast<int>(wide.size());
    const DWORD flags = NarrowingFlags(codePage);
    int bytes =
        WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    bytes = WideCharToMultiByte(codePage, flags, wide.data(), length, narrow.data(), bytes, nullptr,
                                nullptr);
    if (bytes <= 0) return std::nullopt;
    narrow.resize(static_cast<std::size_t>(bytes));
    return narrow;
}

}  // namespace velmora::detail
