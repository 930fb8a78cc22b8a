// Trampolines as libffi closures.
#include <ffi.h>

#include <array>
#include <vector>

#include "http/CallbackTrampoline.h"

namespace velmora::detail {

struct ClosureDeleter {
    void operator()(ffi_closure* closure) const { ffi_closure_free(closure); }
};
using ClosureHandle = std::unique_ptr<ffi_closure, ClosureDeleter>;

struct TrampolineCode {
    std::uintptr_t object = 0;
    RoutineAddress routine = nullptr;
    int argumentCount = 0;
    // What the library calls: argumentCount integers.
    ffi_cif incoming{};
    // What the trampoline calls: the object's reference, then the same integers.
    ffi_cif outgoing{};
    std::vector<ffi_type*> argumentTypes;
    // Declared last so that it is released before what it points into.
    ClosureHandle closure;
};

void TrampolineCodeDeleter::operator()(TrampolineCode* code) const {
    delete code;
}

namespace {

ffi_type* PointerSizedInteger() {
    return sizeof(std::uintptr_t) == 8 ? &ffi_type_uint64 : &ffi_type_uint32;
}

ffi_abi CallingConvention([[maybe_unused]] bool callerCleans) {
#if defined(__i386__)
    return callerCleans ? FFI_SYSV : FFI_STDCALL;
#else
    return FFI_DEFAULT_ABI;
#endif
}

// Runs on the thread that called the trampoline.
void ForwardCall(ffi_cif*, void* result, void** arguments, void* userData) {
    auto& code = *static_cast<TrampolineCode*>(userData);
    std::array<void*, kMaxTrampolineArguments + 1> forwarded;
    // The routine gets a reference to the object: the address of a cell that holds it.
    std::uintptr_t object = code.object;
    std::uintptr_t* objectReference = &object;
    forwarded[0] = &objectReference;
    for (int i = 0; i < code.argumentCount; ++i) forwarded[i + 1] = arguments[i];
    ffi_arg routineResult = 0;
    ffi_call(&code.outgoing, code.routine, &routineResult, forwarded.data());
    *static_cast<ffi_arg*>(result) = routineResult;
}

}  // namespace

TrampolineCodeHandle BuildTrampolineCode(std::uintptr_t object, RoutineAddress routine,
                                         int argumentCount, bool callerCleans, void*& entry) {
    TrampolineCodeHandle code(new TrampolineCode);
    code->object = object;
    code->routine = routine;
    code->argumentCount = argumentCount;
    code->argumentTypes.assign(argumentCount + 1, PointerSizedInteger());
    // The incoming call lacks the object: it describes the tail of the same type list.
    if (ffi_prep_cif(&code->incoming, CallingConvention(callerCleans), argumentCount,
                     PointerSizedInteger(), code->argumentTypes.data() + 1) != FFI_OK ||
        ffi_prep_cif(&code->outgoing, FFI_DEFAULT_ABI, argumentCount + 1, PointerSizedInteger(),
                     code->argumentTypes.data()) != FFI_OK) {
        return nullptr;
    }
    void* executable = nullptr;
    code->closure.reset(
        static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &executable)));
    if (!code->closure || executable == nullptr) return nullptr;
    if (ffi_prep_closure_loc(code->closure.get(), &code->incoming, ForwardCall, code.get(),
                             executable) != FFI_OK) {
        return nullptr;
    }
    entry = executable;
    return code;
}

}  // namespace velmora::detail
