// Trampolines as generated 32-bit x86 machine code, each in a block of executable memory of its
// own. Every stub returns to the library through one shared piece of code, TrampolineReturn,
// which rebuilds the library's stack from the frame pointer the stub set up.
#include <windows.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "http/CallbackTrampoline.h"

namespace velmora::detail {

struct TrampolineCode {
    void* block = nullptr;
};

void TrampolineCodeDeleter::operator()(TrampolineCode* code) const {
    VirtualFreeEx(GetCurrentProcess(), code->block, 0, MEM_RELEASE);
    delete code;
}

namespace {

// mov ecx,[ebp-4] (the cleanup count); restore ebx, esi, edi and the library's floating-point
// control word; mov esp,ebp; pop ebp; lea esp,[esp+ecx+4] (over the return address and the
// arguments the callee removes); neg ecx; mov ecx,[esp+ecx-4] (the return address); jmp ecx.
constexpr std::array<std::uint8_t, 30> kTrampolineReturn = {
    0x8B, 0x4D, 0xFC, 0x8B, 0x5D, 0xF8, 0x8B, 0x75, 0xF4, 0x8B, 0x7D, 0xF0, 0xD9, 0x6D, 0xEC,
    0x8B, 0xE5, 0x5D, 0x8D, 0x64, 0x0C, 0x04, 0xF7, 0xD9, 0x8B, 0x4C, 0x0C, 0xFC, 0xFF, 0xE1,
};

// A block of executable memory holding bytes; nullptr when none can be had.
void* ExecutableCopy(const std::uint8_t* bytes, std::size_t length) {
    void* block = VirtualAlloc(nullptr, length, MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    if (block == nullptr) return nullptr;
    RtlMoveMemory(block, bytes, length);
    FlushInstructionCache(GetCurrentProcess(), block, length);
    return block;
}

// Made once, under call_once: objects may be constructed on several threads at once. Never
// released: it outlives every stub.
std::uint32_t TrampolineReturn() {
    static std::once_flag made;
    static void* code = nullptr;
    std::call_once(
        made, [] { code = ExecutableCopy(kTrampolineReturn.data(), kTrampolineReturn.size()); });
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code));
}

class StubWriter {
public:
    void Bytes(std::initializer_list<std::uint8_t> bytes) { code_.insert(code_.end(), bytes); }
    void Word(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            code_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    const std::vector<std::uint8_t>& Code() const { return code_; }

private:
    std::vector<std::uint8_t> code_;
};

}  // namespace

TrampolineCodeHandle BuildTrampolineCode(std::uintptr_t object, RoutineAddress routine,
                                         int argumentCount, bool callerCleans, void*& entry) {
    const std::uint32_t returnCode = TrampolineReturn();
    if (returnCode == 0) return nullptr;
    const std::uint32_t argumentBytes = 4 * static_cast<std::uint32_t>(argumentCount);
    const std::uint8_t cleanupCount = callerCleans ? 0 : static_cast<std::uint8_t>(argumentBytes);

    StubWriter stub;
    stub.Bytes({0x55});                // push ebp
    stub.Bytes({0x8B, 0xEC});          // mov ebp,esp
    stub.Bytes({0x6A, cleanupCount});  // push cleanup count       [ebp-4]
    stub.Bytes({0x53, 0x56, 0x57});    // push ebx, esi, edi       [ebp-8..-16]
    stub.Bytes({0x6A, 0x00});          // push 0                   [ebp-20]
    stub.Bytes({0xD9, 0x3C, 0x24});    // fnstcw [esp]
    stub.Bytes({0xDB, 0xE3});          // fninit
    stub.Bytes({0x68});                // push object              [ebp-24]
    stub.Word(static_cast<std::uint32_t>(object));
    stub.Bytes({0x8B, 0xC4});  // mov eax,esp: the object's cell
    if (argumentCount != 0) {
        stub.Bytes({0xB9});  // mov ecx,argument bytes
        stub.Word(argumentBytes);
        stub.Bytes({0x2B, 0xE1});        // sub esp,ecx
        stub.Bytes({0x8D, 0x75, 0x08});  // lea esi,[ebp+8]: the library's arguments
        stub.Bytes({0x8D, 0x3C, 0x24});  // lea edi,[esp]
        stub.Bytes({0xFC});              // cld
        stub.Bytes({0xF3, 0xA4});        // rep movsb
        stub.Bytes({0x8B, 0x4D, 0xF8});  // mov ecx,[ebp-8]
        stub.Bytes({0x8B, 0x75, 0xF4});  // mov esi,[ebp-12]
        stub.Bytes({0x8B, 0x7D, 0xF0});  // mov edi,[ebp-16]
    }
    stub.Bytes({0x50});  // push eax: the routine's first argument
    stub.Bytes({0xB8});  // mov eax,routine
    stub.Word(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(routine)));
    stub.Bytes({0x68});  // push TrampolineReturn: the routine's return address
    stub.Word(returnCode);
    stub.Bytes({0xFF, 0xE0});  // jmp eax

    void* block = ExecutableCopy(stub.Code().data(), stub.Code().size());
    if (block == nullptr) return nullptr;
    TrampolineCodeHandle code(new TrampolineCode{block});
    entry = block;
    return code;
}

}  // namespace velmora::detail
