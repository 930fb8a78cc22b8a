/*
 * Checks the requested binding, then leaves building the executable code to the platform and wraps
 * that code with its entry address in a CallbackTrampoline.
 */
#include "http/CallbackTrampoline.h"

namespace velmora {

CallbackTrampoline MakeCallbackTrampoline(void* object, std::span<const RoutineAddress> routines,
                                          int routineNumber, int argumentCount, bool callerCleans) {
    // Routine numbers count from 1, so number 3 of a three-entry table is routines[2], while 0 or
    // 4 gives an empty trampoline.
    if (routineNumber < 1 || static_cast<std::size_t>(routineNumber) > routines.size()) return {};
    const RoutineAddress routine = routines[routineNumber - 1];
    if (routine == nullptr) return {};
    if (argumentCount < 0 || argumentCount > kMaxTrampolineArguments) return {};

    CallbackTrampoline trampoline;
    void* entry = nullptr;
    trampoline.code_ = detail::BuildTrampolineCode(reinterpret_cast<std::uintptr_t>(object),
                                                   routine, argumentCount, callerCleans, entry);
    if (!trampoline.code_ || entry == nullptr) return {};
    trampoline.entry_ = entry;
    return trampoline;
}

}  // namespace velmora
