#pragma once
// The program's arguments as the user typed them, in UTF-8, the program's name first.

#include <string>
#include <vector>

namespace velmora {

// On Linux argv as it stands. On Windows the wide command line, converted: main's argv is in the
// ANSI code page, in which a message outside it (Chinese under an English Windows, an emoji under
// any) would reach the program as question marks. Each platform has its own implementation, in
// app/linux/ and app/windows/.
[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace velmora
