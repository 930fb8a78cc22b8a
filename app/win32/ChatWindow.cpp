#include "app/win32/ChatWindow.h"

#include <commctrl.h>

#include <utility>

#include "app/conversation/StartUp.h"
#include "app/win32/UiThreadCheck.h"

namespace velmora {
namespace {

constexpr wchar_t kWindowClass[] = L"VelmoraChatWindow";
constexpr UINT kDpiChangedMessage = 0x02E0;  // WM_DPICHANGED, Windows 8.1 on

// Fixed frame: a title bar with the system menu and its close button, a minimize button, no
// maximize button, no sizing border.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Multi-line, wrapping at the right edge (no ES_AUTOHSCROLL), following the caret downwards, no
// scroll bars; Enter breaks the line.
constexpr DWORD kEditStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
constexpr DWORD kTranscriptStyle = kEditStyle | ES_READONLY;
// A plain push button, not the default one: Enter in an edit box does not press it.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER;

// Child window ids, and the commands of the window's keys.
constexpr int kTranscriptBoxId = 1;
constexpr int kInputBoxId = 2;
constexpr int kSendButtonId = 3;
constexpr WORD kStopCommand = 100;
constexpr WORD kNewConversationCommand = 101;

template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
    const HMODULE loaded = GetModuleHandleW(module);
    if (!loaded) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

// The DPI that the screen's fonts are made for: the system's, whatever monitor a window is on.
unsigned SystemDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : ChatWindowLayout::kBaseDpi;
}

// The DPI of the monitor the window is on (Windows 10 on); the system's on older systems.
unsigned WindowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow =
        SystemFunction<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    }
    return SystemDpi();
}

// The system's default GUI font at dpi: null where the system's own fits (its DPI), else a copy
// scaled to dpi.
OwnedFont GuiFontForDpi(unsigned dpi) {
    const unsigned systemDpi = SystemDpi();
    if (dpi == systemDpi) return nullptr;
    LOGFONTW font{};
    if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font)) return nullptr;
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi));
    font.lfWidth = MulDiv(font.lfWidth, static_cast<int>(dpi), static_cast<int>(systemDpi));
    return OwnedFont(CreateFontIndirectW(&font));
}

// Normal weight, the GB2312 character set and no face name: the system picks a face that has
// Chinese glyphs.
OwnedFont InputFont(int height) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = GB2312_CHARSET;
    return OwnedFont(CreateFontIndirectW(&font));
}

void RegisterWindowClass(WNDPROC procedure) {
    static const bool registered = [procedure] {
        // The standard controls in the version the manifest asks for (Velmora.manifest).
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));      // IDI_APPLICATION
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

OwnedWindow CreateTopLevel(WNDPROC procedure) {
    RegisterWindowClass(procedure);
    const ChatWindowLayout layout = LayoutForDpi(ChatWindowLayout::kBaseDpi);
    return OwnedWindow(CreateWindowExW(0, kWindowClass, L"Velmora", kWindowStyle, CW_USEDEFAULT,
                                       CW_USEDEFAULT, layout.outerWidth, layout.outerHeight,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
}

OwnedWindow CreateControl(HWND parent, const wchar_t* windowClass, DWORD style, DWORD extendedStyle,
                          int id) {
    if (!parent) return nullptr;
    return OwnedWindow(CreateWindowExW(extendedStyle, windowClass, L"", style, 0, 0, 0, 0, parent,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                       GetModuleHandleW(nullptr), nullptr));
}

}  // namespace

ChatWindow::ChatWindow(ExchangeRoutine routine, SendClickHandler::ThreadStarter startThread,
                       std::shared_ptr<Conversation> conversation)
    : uiThread_(GetCurrentThreadId()),
      window_(CreateTopLevel(WindowProcedure)),
      transcriptBox_(CreateControl(window_.get(), L"EDIT", kTranscriptStyle, WS_EX_CLIENTEDGE,
                                   kTranscriptBoxId)),
      inputBox_(CreateControl(window_.get(), L"EDIT", kEditStyle, WS_EX_CLIENTEDGE, kInputBoxId)),
      sendButton_(CreateControl(window_.get(), L"BUTTON", kButtonStyle, 0, kSendButtonId)),
      operations_(std::make_shared<ChatWindowOperations>(window_.get(), transcriptBox_.get(),
                                                         inputBox_.get(), sendButton_.get())),
      clickHandler_(operations_, std::move(routine), std::move(startThread)),
      conversation_(std::move(conversation)) {
    if (!window_ || !transcriptBox_ || !inputBox_ || !sendButton_) {
        operations_->Close();
        ForgetWindows();
        window_.reset();
        return;
    }
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // No limit on either box's text (the default stops typing and appends at 30000 characters).
    for (HWND edit : {transcriptBox_.get(), inputBox_.get()}) {
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    }
    ApplyLayout(WindowDpi(window_.get()));
    PlaceOnScreen();
    operations_->SetControlText(Control::SendButton, SendButtonCaption());

    // Esc stops the running exchange from whichever control has the focus; Ctrl+N starts afresh.
    ACCEL keys[] = {
        {FVIRTKEY, VK_ESCAPE, kStopCommand},
        {FVIRTKEY | FCONTROL, 'N', kNewConversationCommand},
    };
    const int keyCount = conversation_ && conversation_->IsOn() ? 2 : 1;
    keys_.reset(CreateAcceleratorTableW(keys, keyCount));

    OnChatWindowCreated(*operations_);
}

ChatWindow::~ChatWindow() {
    detail::AssertOnUiThread(uiThread_);
    operations_->Close();
    if (!window_) return;
    // From here on the window's messages do not reach this object.
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
    ForgetWindows();
    window_.reset();
}

void ChatWindow::ForgetWindows() {
    // The controls go with the window that holds them.
    transcriptBox_.release();
    inputBox_.release();
    sendButton_.release();
}

bool ChatWindow::IsOpen() const {
    detail::AssertOnUiThread(uiThread_);
    return window_ != nullptr;
}

void ChatWindow::Show() {
    detail::AssertOnUiThread(uiThread_);
    if (!window_) return;
    ShowWindow(window_.get(), SW_SHOWDEFAULT);
    UpdateWindow(window_.get());
    SetForegroundWindow(window_.get());
    SetFocus(inputBox_.get());
}

HWND ChatWindow::Handle() const {
    detail::AssertOnUiThread(uiThread_);
    return window_.get();
}

HWND ChatWindow::ControlHandle(Control control) const {
    detail::AssertOnUiThread(uiThread_);
    return detail::PickForControl(control, transcriptBox_.get(), inputBox_.get(),
                                  sendButton_.get());
}

unsigned ChatWindow::Dpi() const {
    detail::AssertOnUiThread(uiThread_);
    return dpi_;
}

bool ChatWindow::TranslateKeys(MSG& message) {
    detail::AssertOnUiThread(uiThread_);
    if (!window_ || !keys_) return false;
    if (message.hwnd != window_.get() && !IsChild(window_.get(), message.hwnd)) return false;
    return TranslateAcceleratorW(window_.get(), keys_.get(), &message) != 0;
}

void ChatWindow::ApplyLayout(unsigned dpi) {
    dpi_ = dpi;
    const ChatWindowLayout layout = LayoutForDpi(dpi);
    OwnedFont guiFont = GuiFontForDpi(dpi);
    OwnedFont inputFont = InputFont(layout.inputFontHeight);
    const HFONT gui =
        guiFont ? guiFont.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const std::pair<Control, HFONT> controls[] = {
        {Control::TranscriptBox, gui},
        {Control::InputBox, inputFont.get()},
        {Control::SendButton, gui},
    };
    for (const auto& [control, font] : controls) {
        const PixelRect& place = layout.Of(control);
        const HWND window = ControlHandle(control);
        SetWindowPos(window, nullptr, place.left, place.top, place.width, place.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    // The old fonts go only now that no control uses them.
    guiFont_ = std::move(guiFont);
    inputFont_ = std::move(inputFont);
}

void ChatWindow::PlaceOnScreen() {
    const ChatWindowLayout layout = LayoutForDpi(dpi_);
    const int left = (GetSystemMetrics(SM_CXSCREEN) - layout.outerWidth) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - layout.outerHeight) / 2;
    SetWindowPos(window_.get(), nullptr, left, top, layout.outerWidth, layout.outerHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK ChatWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    auto* self = reinterpret_cast<ChatWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT ChatWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND window = window_.get();
    switch (message) {
        case kRunSentCallMessage:
            return operations_->RunSentCall(lParam);
        case WM_COMMAND:
            OnCommand(wParam, lParam);
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC: {
            // Black on white in both boxes; a read-only box would otherwise be grey.
            const auto control = reinterpret_cast<HWND>(lParam);
            if (control != transcriptBox_.get() && control != inputBox_.get()) break;
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        case WM_ACTIVATE:
            // The focus goes back where it was when the window was left; to InputBox at first,
            // and when it waited on the window for an exchange that has ended since.
            if (LOWORD(wParam) == WA_INACTIVE) {
                focusWhenInactive_ = GetFocus();
            } else {
                HWND focus = focusWhenInactive_;
                const bool ours = focus == window || (focus && IsChild(window, focus));
                if (!ours || !IsWindowEnabled(focus) ||
                    (focus == window && IsWindowEnabled(sendButton_.get()))) {
                    focus = inputBox_.get();
                }
                SetFocus(focus);
            }
            return 0;
        case kDpiChangedMessage: {
            // The window keeps the place the system suggests and takes the size of the new DPI.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            const unsigned dpi = LOWORD(wParam);
            const ChatWindowLayout layout = LayoutForDpi(dpi);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, layout.outerWidth,
                         layout.outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
            ApplyLayout(dpi);
            return 0;
        }
        case WM_SYSCOMMAND:
            // A fixed frame: a maximize or size command that reaches the window anyway (sent
            // by a program, or by a shell's snapping keys) does nothing.
            if ((wParam & 0xFFF0) == SC_MAXIMIZE || (wParam & 0xFFF0) == SC_SIZE) return 0;
            break;
        case WM_DESTROY:
            // The user closed the window (the destructor's own destroying does not come here):
            // the message loop ends.
            operations_->Close();
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            ForgetWindows();
            window_.release();
            return DefWindowProcW(window, message, wParam, lParam);
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ChatWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
    const WORD id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    const bool sendUsable = IsWindowEnabled(sendButton_.get()) != FALSE;
    if (lParam == 0 && code == 1) {  // a key of the accelerator table
        if (id == kStopCommand) {
            clickHandler_.OnStop();
        } else if (id == kNewConversationCommand && conversation_ && conversation_->IsOn() &&
                   sendUsable) {
            // While a reply runs (Send disabled) the key does nothing, so the mark never lands
            // inside a reply.
            StartNewConversation(*operations_, *conversation_);
        }
        return;
    }
    if (id == kSendButtonId && code == BN_CLICKED && sendUsable) clickHandler_.OnClick();
}

}  // namespace velmora
