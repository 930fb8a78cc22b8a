#pragma once
// The window's Win32 handles, each owned by a unique_ptr that gives it back to the system.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace velmora {
namespace detail {
struct WindowDestroyer {
    void operator()(HWND window) const { DestroyWindow(window); }
};
struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
struct AcceleratorTableDestroyer {
    void operator()(HACCEL table) const { DestroyAcceleratorTable(table); }
};
}  // namespace detail

// Destroying a window destroys its child windows too.
using OwnedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, detail::WindowDestroyer>;
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, detail::FontDeleter>;
using OwnedAcceleratorTable =
    std::unique_ptr<std::remove_pointer_t<HACCEL>, detail::AcceleratorTableDestroyer>;

}  // namespace velmora
