// The generated 32-bit x86 trampolines: what the socket library relies on when it calls one.
#include <float.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "http/CallbackTrampoline.h"

namespace velmora {
namespace {

using Four = std::uintptr_t(VELMORA_CALLEE_CLEANS*)(std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                                    std::uintptr_t);
using Two = std::uintptr_t(VELMORA_CALLEE_CLEANS*)(std::uintptr_t, std::uintptr_t);
using TwoCallerCleans = std::uintptr_t (*)(std::uintptr_t, std::uintptr_t);

// The x87 floating-point control word itself (the C runtime's view mixes in SSE's settings).
std::uint16_t X87ControlWord() {
    std::uint16_t word;
    // fnstcw stores the control word without waiting for pending floating-point exceptions.
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}
void SetX87ControlWord(std::uint16_t word) {
    // fldcw loads the word into the x87 unit. The tests use it to set a caller's word and then to
    // restore the original.
    asm volatile("fldcw %0" : : "m"(word));
}
constexpr std::uint16_t kFreshControlWord = 0x037F;  // what fninit leaves

// Routines shaped like HttpClient's notifications: four and two arguments.
struct Receiver {
    std::uintptr_t id;
    std::atomic<int> calls{0};

    // self is the object bound into the trampoline. Each argument gets its own weight, so a wrong
    // receiver or a swapped or missing argument changes the result. For example, id 0x1000 with
    // arguments 1, 2, 3, 4 returns 0x1000 ^ (1 + 6 + 15 + 28) = 0x1000 ^ 50.
    static std::uintptr_t OnFour(Receiver* const& self, std::uintptr_t a, std::uintptr_t b,
                                 std::uintptr_t c, std::uintptr_t d) {
        ++self->calls;
        return self->id ^ (a + 3 * b + 5 * c + 7 * d);
    }
    // With id 3 and arguments 5 and 7 this gives 3000 + 5 + 7 = 3012, the value
    // KeepsTheCallersRegistersAndStack expects.
    static std::uintptr_t OnTwo(Receiver* const& self, std::uintptr_t a, std::uintptr_t b) {
        ++self->calls;
        return self->id * 1000 + a + b;
    }
    // The floating-point control word the routine runs with.
    static std::uintptr_t ControlWord(Receiver* const&, std::uintptr_t, std::uintptr_t) {
        return X87ControlWord();
    }

    // The tests ask for routines 1, 2 and 3 and call them as OnFour, OnTwo and ControlWord,
    // matching the order of this table. The static array outlives every call.
    static std::span<const RoutineAddress> RoutineTable() {
        static const std::array<RoutineAddress, 3> table = {AsRoutine(&OnFour), AsRoutine(&OnTwo),
                                                            AsRoutine(&ControlWord)};
        return table;
    }
};

template <typename Function>
Function As(const CallbackTrampoline& trampoline) {
    // Reinterprets the trampoline's code address as the given function pointer type. The calling
    // convention and argument count therefore come from Function and must match how the trampoline
    // was made.
    return reinterpret_cast<Function>(trampoline.Address());
}

// Four threads make 20000 iterations each and alternate between the two receivers by i + t. Every
// result is checked against the receiver's formula, so a call that reaches the wrong object or
// mixes arguments across threads is counted in wrong. Because b = 0xFFFFFFFF - a, the sums wrap,
// and they wrap the same way on both sides.
TEST(X86Trampoline, EachObjectGetsItsOwnCallsFromSeveralThreads) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 20000;
    std::array<Receiver, 2> receivers{};
    receivers[0].id = 0x1000;
    receivers[1].id = 0x2000;
    std::vector<CallbackTrampoline> fours, twos;
    for (Receiver& r : receivers) {
        fours.push_back(MakeCallbackTrampoline(&r, 1, 4));
        twos.push_back(MakeCallbackTrampoline(&r, 2, 2));
        ASSERT_TRUE(fours.back());
        ASSERT_TRUE(twos.back());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const std::size_t which = static_cast<std::size_t>(i + t) % receivers.size();
                const std::uintptr_t a = static_cast<std::uintptr_t>(i), b = 0xFFFFFFFFu - a;
                const std::uintptr_t id = receivers[which].id;
                if (As<Four>(fours[which])(a, b, t, 9) != (id ^ (a + 3 * b + 5 * t + 7 * 9))) {
                    ++wrong;
                }
                if (As<Two>(twos[which])(a, 1) != id * 1000 + a + 1) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    // Each iteration makes two calls, so the total is 2 × 4 × 20000 = 160000.
    EXPECT_EQ(receivers[0].calls + receivers[1].calls, 2 * kThreads * kCalls);
}

TEST(X86Trampoline, CallerCleansConventionLeavesTheArgumentsToTheCaller) {
    Receiver receiver{7};
    // The trailing true requests the caller-cleans form, which the test then calls through a plain
    // function pointer.
    const CallbackTrampoline trampoline = MakeCallbackTrampoline(&receiver, 2, 2, true);
    ASSERT_TRUE(trampoline);
    // A stack left unbalanced by a wrong convention would not survive many calls.
    for (std::uintptr_t i = 0; i < 100000; ++i) {
        ASSERT_EQ(As<TwoCallerCleans>(trampoline)(i, 2), 7000 + i + 2);
    }
}

// ControlWord reports the word the routine runs with, which must be kFreshControlWord even though
// the caller set another. The caller's word must be back after the call. The original word is
// restored before the checks, so a failing check cannot leave the altered setting for later tests.
TEST(X86Trampoline, RoutineGetsAFreshFloatingPointUnitAndTheCallersWordIsKept) {
    Receiver receiver{0};
    const CallbackTrampoline trampoline = MakeCallbackTrampoline(&receiver, 3, 2);
    ASSERT_TRUE(trampoline);
    const std::uint16_t original = X87ControlWord();
    constexpr std::uint16_t kCallers = 0x0C7F;  // 24-bit precision, rounding toward zero
    SetX87ControlWord(kCallers);
    const std::uintptr_t inside = As<Two>(trampoline)(0, 0);
    const std::uint16_t after = X87ControlWord();
    SetX87ControlWord(original);
    EXPECT_EQ(inside, kFreshControlWord);
    EXPECT_EQ(after, kCallers);
}

// Calls a two-argument stdcall trampoline with known values in ebx, esi, edi and ebp and reports
// what those registers and the stack pointer hold after it returned.
struct Registers {
    std::uint32_t ebx, esi, edi, ebp, stackAfter, stackBefore;
};
std::uintptr_t CallWatchingRegisters(std::uintptr_t target, Registers* out) {
    std::uintptr_t result;
    // Saves the callee-saved registers and out (in ecx) on the stack, and stores the stack pointer
    // at offset 20 of out, which is stackBefore. It pushes 7 and then 5, so the trampoline's
    // arguments are 5 and 7. After the call it reloads out from the top of the stack, because the
    // call may change ecx. stackAfter, at offset 16, equals stackBefore only if the callee popped
    // its two arguments.
    asm volatile(
        "pushl %%ebp\n\t"
        "pushl %%ebx\n\t"
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "pushl %%ecx\n\t"
        "movl %%esp, 20(%%ecx)\n\t"
        "movl $0x11111111, %%ebx\n\t"
        "movl $0x22222222, %%esi\n\t"
        "movl $0x33333333, %%edi\n\t"
        "movl $0x44444444, %%ebp\n\t"
        "pushl $7\n\t"
        "pushl $5\n\t"
        "call *%%eax\n\t"
        "movl (%%esp), %%ecx\n\t"
        "movl %%ebx, 0(%%ecx)\n\t"
        "movl %%esi, 4(%%ecx)\n\t"
        "movl %%edi, 8(%%ecx)\n\t"
        "movl %%ebp, 12(%%ecx)\n\t"
        "movl %%esp, 16(%%ecx)\n\t"
        "addl $4, %%esp\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        "popl %%ebx\n\t"
        "popl %%ebp\n\t"
        : "=a"(result)
        : "a"(target), "c"(out)
        : "edx", "memory", "cc");
    return result;
}

TEST(X86Trampoline, KeepsTheCallersRegistersAndStack) {
    Receiver receiver{3};
    const CallbackTrampoline trampoline = MakeCallbackTrampoline(&receiver, 2, 2);
    ASSERT_TRUE(trampoline);
    Registers registers{};
    EXPECT_EQ(CallWatchingRegisters(trampoline.Address(), &registers), 3000u + 5 + 7);
    EXPECT_EQ(registers.ebx, 0x11111111u);
    EXPECT_EQ(registers.esi, 0x22222222u);
    EXPECT_EQ(registers.edi, 0x33333333u);
    EXPECT_EQ(registers.ebp, 0x44444444u);
    EXPECT_EQ(registers.stackAfter, registers.stackBefore);  // the callee removed its arguments
}

}  // namespace
}  // namespace velmora
