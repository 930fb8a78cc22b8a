#pragma once
// What the test process holds: open descriptors, threads and resident memory, for tests that
// show that many exchanges in a row leave nothing behind.

#include <malloc.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::testing {

struct ProcessResources {
    std::size_t descriptors = 0;
    std::size_t threads = 0;
    std::size_t residentKiB = 0;
};

inline std::size_t DirectoryEntries(const char* directory) {
    const std::filesystem::directory_iterator entries(directory);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

inline ProcessResources MeasureProcess() {
    malloc_trim(0);  // free heap pages count as nothing that the program holds
    ProcessResources resources{DirectoryEntries("/proc/self/fd"),
                               DirectoryEntries("/proc/self/task"), 0};
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) resources.residentKiB = std::stoul(line.substr(6));
    }
    return resources;
}

}  // namespace velmora::testing
