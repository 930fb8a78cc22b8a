// close-velmora-window: the user's side of the installed program's smoke test. Waits for the
// window "Velmora" of a velmora.exe started beside it, reports its size and the program's memory
// once it idles, closes the window as its close button does and waits for the program to end.
// Prints one line per step; the last is "ended with status N". Exit status 0 when all went so.

#include <windows.h>
// needs windows.h before it
#include <psapi.h>

#include <cstdio>

namespace {

constexpr DWORD kWaitMs = 60000;  // a cold prefix takes its time to start the first window

HWND FindVelmoraWindow() {
    const ULONGLONG deadline = GetTickCount64() + kWaitMs;
    for (;;) {
        const HWND window = FindWindowW(L"VelmoraChatWindow", L"Velmora");
        if (window && IsWindowVisible(window)) return window;
        if (GetTickCount64() > deadline) return nullptr;
        Sleep(50);
    }
}

}  // namespace

int main() {
    const HWND window = FindVelmoraWindow();
    if (!window) {
        std::printf("no window \"Velmora\" appeared\n");
        return 1;
    }
    RECT outer;
    GetWindowRect(window, &outer);
    std::printf("found the window \"Velmora\", %ld x %ld\n", outer.right - outer.left,
                outer.bottom - outer.top);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, processId);
    if (!process) {
        std::printf("cannot open the program's process\n");
        return 1;
    }
    Sleep(3000);  // idle
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process, &memory, sizeof memory)) {
        std::printf("idle: working set %lu KiB, committed private memory %lu KiB\n",
                    static_cast<unsigned long>(memory.WorkingSetSize / 1024),
                    static_cast<unsigned long>(memory.PagefileUsage / 1024));
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, kWaitMs) != WAIT_OBJECT_0) {
        std::printf("the program did not end after its window was closed\n");
        return 1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    std::printf("ended with status %lu\n", static_cast<unsigned long>(status));
    return status == 0 ? 0 : 1;
}
