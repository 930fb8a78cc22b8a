/*
 * Copies each argv entry into a string, as given.
 */
#include "app/ProgramArguments.h"

namespace velmora {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv, argv + argc};
}

}  // namespace velmora
