// The code-page services on Windows: MultiByteToWideChar, WideCharToMultiByte and lstrlenW, each
// conversion called once for the size and once to fill. GB18030, which Wine lacks, goes through
// our own tables with the same contract.
#include <windows.h>

#include <cstring>
#include <string>

#include "encoding/CodePage.h"
#include "encoding/platform/windows/Gb18030Wide.h"
#include "encoding/platform/windows/WideText.h"

namespace velmora {
namespace {

bool IsHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The units of a zero-terminated string, terminator included, with each surrogate pair made one
// U+FFFD: a code page without characters beyond U+FFFF then writes one '?' for it, not two.
std::wstring PairsAsOneCharacter(const wchar_t* source) {
    std::wstring units;
    for (const wchar_t* p = source;; ++p) {
        if (IsHighSurrogate(p[0]) && IsLowSurrogate(p[1])) {
            units.push_back(L'\xFFFD');
            ++p;
            continue;
        }
        units.push_back(*p);
        if (*p == L'\0') return units;
    }
}

// The size query or the fill of a code-page service, for a result already converted.
template <typename Unit>
int Deliver(std::basic_string_view<Unit> converted, std::span<std::uint8_t> out) {
    const int units = static_cast<int>(converted.size());
    if (out.empty()) return units;
    if (out.size() < converted.size() * sizeof(Unit)) return 0;
    std::memcpy(out.data(), converted.data(), converted.size() * sizeof(Unit));
    return units;
}

}  // namespace

int MultiByteToUtf16(int codePage, const char* source, std::span<std::uint8_t> out) {
    if (detail::WindowsCodePage(codePage) == detail::kGb18030WindowsCodePage) {
        std::wstring wide =
            detail::Gb18030ToWide(std::string_view(source, std::strlen(source) + 1));
        return Deliver(std::wstring_view(wide), out);
    }
    auto* wide = reinterpret_cast<wchar_t*>(out.data());
    const int room = static_cast<int>(out.size() / 2);
    return MultiByteToWideChar(detail::WindowsCodePage(codePage), 0, source, -1,
                               out.empty() ? nullptr : wide, room);
}

int Utf16ToMultiByte(int codePage, const std::uint8_t* source, std::span<std::uint8_t> out) {
    const unsigned windowsCodePage = detail::WindowsCodePage(codePage);
    const auto* units = reinterpret_cast<const wchar_t*>(source);
    if (windowsCodePage == detail::kGb18030WindowsCodePage) {
        std::string bytes =
            detail::WideToGb18030(std::wstring_view(units, lstrlenW(units) + 1), "?");
        return Deliver(std::string_view(bytes), out);
    }
    std::wstring narrowed;
    DWORD flags = 0;
    if (!detail::HoldsEveryCharacter(windowsCodePage)) {
        narrowed = PairsAsOneCharacter(units);
        units = narrowed.c_str();
        flags = WC_NO_BEST_FIT_CHARS;
    }
    auto* bytes = reinterpret_cast<char*>(out.data());
    const int room = static_cast<int>(out.size());
    return WideCharToMultiByte(windowsCodePage, flags, units, -1, out.empty() ? nullptr : bytes,
                               room, nullptr, nullptr);
}

int Utf16Length(const std::uint8_t* source) {
    return lstrlenW(reinterpret_cast<const wchar_t*>(source));
}

}  // namespace velmora
