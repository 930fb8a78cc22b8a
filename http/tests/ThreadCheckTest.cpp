/*
 * Checks that a ThreadCheck belongs to the first thread that calls Check, or to the last one that
 * calls BindHere, and that a Check from any other thread dies with a message naming its caller.
 */
#include <gtest/gtest.h>

#include <thread>

#include "http/ThreadCheck.h"

namespace velmora {
namespace {

TEST(ThreadCheck, TheFirstThreadToCheckOwnsIt) {
    ThreadCheck check;
    check.Check("first");
    check.Check("again on the same thread");
    if constexpr (!kCheckThreads) GTEST_SKIP() << "threads are checked in the sanitizer builds";
    // The threadsafe style re-executes the test binary for each death statement instead of forking
    // a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { check.Check("Routine::OnOtherThread"); }).join(),
                 "wrong thread: Routine::OnOtherThread");
}

TEST(ThreadCheck, BindHereOwnsItBeforeAnyCheck) {
    if constexpr (!kCheckThreads) GTEST_SKIP() << "threads are checked in the sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadCheck check;
    check.BindHere();
    EXPECT_DEATH(std::thread([&] { check.Check("Routine::Finish"); }).join(),
                 "wrong thread: Routine::Finish");
    // BindHere hands the check to whichever thread calls it last.
    std::thread([&] { check.BindHere(); }).join();
    EXPECT_DEATH(check.Check("Routine::Back"), "wrong thread: Routine::Back");
}

}  // namespace
}  // namespace velmora
