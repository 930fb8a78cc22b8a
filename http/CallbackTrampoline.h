#pragma once
// Binding a plain C callback to one routine of one object.
//
// The socket layer calls its notifications through plain function pointers and hands back no
// pointer of ours, so it cannot tell which HttpClient a notification is for. A trampoline is a
// small piece of executable code that the layer calls like a plain function and that calls one
// routine of one object with a reference to that object put in front of the layer's arguments.
// The code is the platform's: a libffi closure on Linux (http/platform/linux/), generated 32-bit
// x86 machine code on Windows (http/platform/windows/).
//
// The routine is chosen by its position, counted from 1, in the object's class table of routines
// (`T::RoutineTable()`). Every argument and the result are pointer-sized integers; the object
// comes first, by reference: a routine bound this way has the signature
//     std::uintptr_t Routine(T* const& object, std::uintptr_t a1, ..., std::uintptr_t aN)
// and the trampoline has the signature
//     std::uintptr_t VELMORA_CALLEE_CLEANS (std::uintptr_t a1, ..., std::uintptr_t aN)
// (or the plain one when built with callerCleans true). The routine runs on whichever thread
// calls the trampoline; several calls may overlap.

#include <cstdint>
#include <memory>
#include <span>

// The convention of a trampoline built with callerCleans false: on 32-bit x86 the called code
// removes its arguments (stdcall); elsewhere there is one convention only.
#if defined(__i386__)
#define VELMORA_CALLEE_CLEANS __attribute__((stdcall))
#else
#define VELMORA_CALLEE_CLEANS
#endif

namespace velmora {

// An entry of a class table of routines: any function, type-erased. A null entry marks a routine
// the class does not offer.
using RoutineAddress = void (*)();

template <typename Function>
RoutineAddress AsRoutine(Function* function) {
    return reinterpret_cast<RoutineAddress>(function);
}

// The most arguments a trampoline passes on: 512 bytes of 4-byte arguments; on 32-bit x86, where
// the generated code names the bytes the callee removes in one signed byte, 31.
#if defined(__i386__)
inline constexpr int kMaxTrampolineArguments = 31;
#else
inline constexpr int kMaxTrampolineArguments = 128;
#endif

namespace detail {
// The platform's code of one trampoline and what it refers to; freeing it frees the code.
struct TrampolineCode;
struct TrampolineCodeDeleter {
    void operator()(TrampolineCode* code) const;
};
using TrampolineCodeHandle = std::unique_ptr<TrampolineCode, TrampolineCodeDeleter>;

// The platform's part of MakeCallbackTrampoline, once the arguments have been checked: code that
// calls routine with a reference to object and the argumentCount arguments; entry receives the
// address to call. Null when the code cannot be made.
TrampolineCodeHandle BuildTrampolineCode(std::uintptr_t object, RoutineAddress routine,
                                         int argumentCount, bool callerCleans, void*& entry);
}  // namespace detail

// One bound callback. Empty when it could not be built. Releasing it (destruction or
// assignment) frees the code: the caller makes sure nothing can call it any more.
class CallbackTrampoline {
public:
    CallbackTrampoline() = default;

    // The address to hand to the C library as its function pointer; 0 when empty.
    std::uintptr_t Address() const { return reinterpret_cast<std::uintptr_t>(entry_); }
    explicit operator bool() const { return entry_ != nullptr; }

private:
    friend CallbackTrampoline MakeCallbackTrampoline(void* object,
                                                     std::span<const RoutineAddress> routines,
                                                     int routineNumber, int argumentCount,
                                                     bool callerCleans);

    detail::TrampolineCodeHandle code_;
    void* entry_ = nullptr;
};

// A trampoline calling routines[routineNumber - 1] with object first and the trampoline's
// argumentCount arguments after it, returning the routine's result to the caller. callerCleans
// names the caller's calling convention where the platform has a choice (32-bit x86: false means
// the callee removes its arguments, as stdcall); elsewhere there is only one and it is ignored.
// Empty when the routine number is outside the table, the entry is null, argumentCount is
// negative or above kMaxTrampolineArguments, or executable memory cannot be had.
[[nodiscard]] CallbackTrampoline MakeCallbackTrampoline(void* object,
                                                        std::span<const RoutineAddress> routines,
                                                        int routineNumber, int argumentCount = 0,
                                                        bool callerCleans = false);

// The same over the object's own class table, T::RoutineTable().
template <typename T>
[[nodiscard]] CallbackTrampoline MakeCallbackTrampoline(T* object, int routineNumber,
                                                        int argumentCount = 0,
                                                        bool callerCleans = false) {
    return MakeCallbackTrampoline(static_cast<void*>(object), T::RoutineTable(), routineNumber,
                                  argumentCount, callerCleans);
}

}  // namespace velmora
