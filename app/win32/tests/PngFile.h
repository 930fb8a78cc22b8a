#pragma once
// Writes a picture as a PNG file: 8-bit RGB, stored without compression (a test artefact needs
// no more, and so no library).

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

// rgb: height rows of width pixels, three bytes each, top row first. False when the file could
// not be written.
[[nodiscard]] bool WritePng(const std::wstring& path, int width, int height,
                            const std::vector<std::uint8_t>& rgb);

}  // namespace velmora::testing
