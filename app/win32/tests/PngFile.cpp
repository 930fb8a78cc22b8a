/*
 * Builds the whole PNG in memory, then writes it in one call. The image rows, each led by a filter
 * byte, go into a zlib stream of uncompressed blocks. That stream, the header and an end marker
 * become three chunks after the signature, with their lengths and checksums written big-endian.
 */
#include "app/win32/tests/PngFile.h"

#include <windows.h>

#include <array>
#include <fstream>
#include <string_view>

namespace velmora::testing {
namespace {

// Table-driven CRC-32; the 256-entry table is built on the first call only.
std::uint32_t Crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void PutBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// The length field counts the data alone, while the CRC covers the type and the data together.
void PutChunk(std::string& out, std::string_view type, std::string_view data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed += data;
    out += typed;
    PutBigEndian(out, Crc32(typed));
}

// A zlib stream of stored deflate blocks.
std::string StoredZlib(std::string_view data) {
    // A stored block holds at most 65535 bytes, so 70000 bytes become a block of 65535 and a last
    // one of 4465. Empty input still yields one empty last block, because the do-while runs once.
    std::string out = "\x78\x01";
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        // Each block's header is the last-block flag, then the length and its ones' complement,
        // both little-endian.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(length & 0xFF));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xFF));
        out.push_back(static_cast<char>((~length >> 8) & 0xFF));
        out.append(data.substr(at, length));
        at += length;
    } while (at < data.size());
    // The trailer is the Adler-32 of the uncompressed data, big-endian.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian(out, (b << 16) | a);
    return out;
}

}  // namespace

bool WritePng(const std::wstring& path, int width, int height,
              const std::vector<std::uint8_t>& rgb) {
    std::string header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    header +=
        std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string rows;
    // Width 2 gives 6 bytes a row, 7 with its filter byte, and rgb must hold height such rows.
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        rows.push_back('\0');  // filter: none
        rows.append(reinterpret_cast<const char*>(rgb.data()) + y * rowBytes, rowBytes);
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(rows));
    PutChunk(png, "IEND", "");

    // An existing file is replaced, and the result is true only when every byte was written.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
        written == png.size();
    CloseHandle(file);
    return ok;
}

}  // namespace velmora::testing
