#pragma once
// What the test process holds: open descriptors, threads and resident memory, for tests that
// show that many exchanges in a row leave nothing behind.

#include <gtest/gtest.h>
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

// Runs round(0), round(1), … until `rounds` have run or one returns false (it has reported its
// failure), and expects the process to hold as many descriptors and threads after the last round
// as after the first, the warm-up, and at most `residentSlackKiB` more resident memory. The
// memory figures go into the test's record.
template <typename Round>
void ExpectFlatOverRounds(int rounds, std::size_t residentSlackKiB, Round round) {
    ProcessResources afterWarmUp;
    for (int index = 0; index < rounds; ++index) {
        const bool passed = round(index);
        if (index == 0) afterWarmUp = MeasureProcess();
        if (!passed) break;
    }
    const ProcessResources atEnd = MeasureProcess();
    EXPECT_EQ(atEnd.descriptors, afterWarmUp.descriptors);
    EXPECT_EQ(atEnd.threads, afterWarmUp.threads);
#ifndef VELMORA_SANITIZED  // a sanitizer's allocator holds on to freed memory on purpose
    EXPECT_LE(atEnd.residentKiB, afterWarmUp.residentKiB + residentSlackKiB)
        << "after the warm-up " << afterWarmUp.residentKiB << " KiB";
#endif
    ::testing::Test::RecordProperty("resident_kib_after_warm_up",
                                    std::to_string(afterWarmUp.residentKiB));
    ::testing::Test::RecordProperty("resident_kib_at_end", std::to_string(atEnd.residentKiB));
}

}  // namespace velmora::testing
