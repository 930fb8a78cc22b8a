#pragma once
// Stream buffers over a Windows handle, for the standard streams: UTF-8 text on the program's
// side; on the handle's side UTF-16 for a console, the bytes as they stand for anything else.

#include <windows.h>

#include <streambuf>
#include <string>

namespace velmora::detail {

// A handle that can be read or written: not null, not INVALID_HANDLE_VALUE, and open.
[[nodiscard]] bool IsUsableHandle(HANDLE handle);

// A console's input or screen buffer.
[[nodiscard]] bool IsConsole(HANDLE handle);

// UTF-8 text written to a handle. A character cut between two writes reaches a console whole,
// once its last byte has come; bytes that are no UTF-8 reach it as U+FFFD.
class HandleOutputBuffer final : public std::streambuf {
public:
    explicit HandleOutputBuffer(HANDLE handle);
    ~HandleOutputBuffer() override;
    HandleOutputBuffer(const HandleOutputBuffer&) = delete;
    HandleOutputBuffer& operator=(const HandleOutputBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool Flush();
    bool WriteBytes(const char* data, std::size_t size);
    // last: nothing more comes, so an unfinished character is written too.
    bool WriteToConsole(const char* data, std::size_t size, bool last);

    HANDLE handle_;
    bool console_;
    char buffer_[4096];
    std::string heldBack_;  // the start of a UTF-8 character not yet whole (console only)
};

// UTF-8 text read from a handle. Its end: the end of a file, a pipe closed by its writer, or a
// console line that begins with Ctrl+Z.
class HandleInputBuffer final : public std::streambuf {
public:
    explicit HandleInputBuffer(HANDLE handle);

protected:
    int_type underflow() override;

private:
    bool ReadFromConsole();

    HANDLE handle_;
    bool console_;
    bool ended_ = false;
    std::string buffer_;
};

}  // namespace velmora::detail
