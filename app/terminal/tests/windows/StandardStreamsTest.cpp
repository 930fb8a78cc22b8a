// The standard streams' buffers on Windows over a pipe (as over a file): the UTF-8 bytes as they
// stand both ways.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <istream>
#include <ostream>
#include <string>

#include "app/terminal/windows/HandleStreams.h"

namespace velmora {
namespace {

using detail::HandleInputBuffer;
using detail::HandleOutputBuffer;

const std::string kText =
    "我说：你好\nworld 😀 \xC2\xA0"
    "end\n";

struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    Pipe() { CreatePipe(&read, &write, nullptr, 1 << 16); }
    ~Pipe() {
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
    }
    void CloseWriteEnd() {
        CloseHandle(write);
        write = nullptr;
    }
    std::string ReadAll() {
        CloseWriteEnd();
        std::string bytes;
        char piece[256];
        DWORD got = 0;
        while (ReadFile(read, piece, sizeof piece, &got, nullptr) && got > 0)
            bytes.append(piece, got);
        return bytes;
    }
};

TEST(HandleStreams, APipeGetsTheBytesAsWrittenWhereverTheyAreFlushed) {
    for (std::size_t cut = 0; cut <= kText.size(); ++cut) {
        Pipe pipe;
        {
            HandleOutputBuffer buffer(pipe.write);
            std::ostream out(&buffer);
            out << kText.substr(0, cut) << std::flush << kText.substr(cut);
        }
        EXPECT_EQ(pipe.ReadAll(), kText) << "cut at " << cut;
    }
}

TEST(HandleStreams, APipeIsReadAsItsBytesToItsEnd) {
    Pipe pipe;
    std::string sent = kText + "\r\nlast line without a break";
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(pipe.write, sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr));
    pipe.CloseWriteEnd();
    HandleInputBuffer buffer(pipe.read);
    std::istream in(&buffer);
    const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, sent);
}

TEST(HandleStreams, NoHandleReadsAsEmptyAndSwallowsWrites) {
    HandleInputBuffer input(nullptr);
    std::istream in(&input);
    std::string line;
    EXPECT_FALSE(std::getline(in, line));
    HandleOutputBuffer output(nullptr);
    std::ostream out(&output);
    out << kText << std::flush;
    EXPECT_TRUE(out.fail());
}

}  // namespace
}  // namespace velmora
