#include "app/terminal/windows/HandleStreams.h"

#include <vector>

namespace velmora::detail {
namespace {

// How many bytes at the end of data begin a UTF-8 character whose rest has not come yet.
std::size_t IncompleteTail(const char* data, std::size_t size) {
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(data[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

bool IsUsableHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    SetLastError(ERROR_SUCCESS);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == ERROR_SUCCESS;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != FALSE;
}

HandleOutputBuffer::HandleOutputBuffer(HANDLE handle)
    : handle_(handle), console_(IsConsole(handle)) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

HandleOutputBuffer::~HandleOutputBuffer() {
    Flush();
    // A character that never became whole is shown as U+FFFD rather than dropped.
    if (console_ && !heldBack_.empty()) WriteToConsole("", 0, true);
}

HandleOutputBuffer::int_type HandleOutputBuffer::overflow(int_type c) {
    if (!Flush()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int HandleOutputBuffer::sync() {
    return Flush() ? 0 : -1;
}

bool HandleOutputBuffer::Flush() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (size == 0) return true;
    return console_ ? WriteToConsole(buffer_, size, false) : WriteBytes(buffer_, size);
}

bool HandleOutputBuffer::WriteBytes(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle_, data, static_cast<DWORD>(size), &written, nullptr) ||
            written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool HandleOutputBuffer::WriteToConsole(const char* data, std::size_t size, bool last) {
    heldBack_.append(data, size);
    const std::size_t whole =
        heldBack_.size() - (last ? 0 : IncompleteTail(heldBack_.data(), heldBack_.size()));
    if (whole == 0) return true;
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, 0, heldBack_.data(), static_cast<int>(whole), nullptr, 0);
    std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
    MultiByteToWideChar(CP_UTF8, 0, heldBack_.data(), static_cast<int>(whole), wide.data(),
                        wideLength);
    heldBack_.erase(0, whole);
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(handle_, next, left, &written, nullptr) || written == 0) return false;
        next += written;
        left -= written;
    }
    return true;
}

HandleInputBuffer::HandleInputBuffer(HANDLE handle)
    : handle_(handle), console_(IsConsole(handle)) {}

HandleInputBuffer::int_type HandleInputBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    buffer_.clear();
    while (!ended_ && buffer_.empty()) {
        if (console_) {
            ended_ = !ReadFromConsole();
        } else {
            char bytes[4096];
            DWORD got = 0;
            // A closed pipe or the end of a file: ReadFile fails or reads nothing.
            ended_ = !ReadFile(handle_, bytes, sizeof bytes, &got, nullptr) || got == 0;
            buffer_.assign(bytes, got);
        }
    }
    if (buffer_.empty()) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return traits_type::to_int_type(*gptr());
}

bool HandleInputBuffer::ReadFromConsole() {
    wchar_t wide[1024];
    DWORD got = 0;
    if (!ReadConsoleW(handle_, wide, 1023, &got, nullptr) || got == 0) return false;
    if (wide[0] == 0x1A) return false;  // Ctrl+Z: the end of input
    // A character beyond the Basic Multilingual Plane read half: read its other half.
    if (wide[got - 1] >= 0xD800 && wide[got - 1] <= 0xDBFF) {
        DWORD more = 0;
        if (ReadConsoleW(handle_, wide + got, 1, &more, nullptr)) got += more;
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), nullptr, 0, nullptr, nullptr);
    buffer_.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), buffer_.data(), length, nullptr,
                        nullptr);
    return true;
}

}  // namespace velmora::detail
