// The Win32 chat window, driven as a user drives it: keys and clicks go through the system's input
// queue (SendInput) to whichever control has the focus.

#include <gtest/gtest.h>
#include <windows.h>
// needs windows.h before it
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/conversation/StartUp.h"
#include "app/win32/ChatWindow.h"
#include "app/win32/WindowFrontEnd.h"
#include "app/win32/WindowText.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

// Default limit for WaitUntil in milliseconds; the front-end test's user thread uses it as its
// deadline too.
constexpr DWORD kWaitMs = 10000;  // only a hang takes this long
// FlushInput presses this key last, and Pump watches for its key-up. Input is handled in order, so
// seeing it means every earlier key and click has been handled.
constexpr WORD kMarkerKey = VK_F24;

// The greeting as the transcript control holds it in UTF-16, ending in two "\r\n" breaks. It is
// compared with the raw control text and with what the clipboard receives.
constexpr wchar_t kGreeting[] =
    L"AI说：你好，我是AI机器人，您有任何问题都可以问我，我也支持自定义函数调用，"
    L"可以使用我来开发各种Agent智能体，让我们来聊一聊吧\r\n\r\n";

// Reads a control's text straight from the system, bypassing the program's own conversion. The +1
// leaves room for the null that GetWindowTextW writes, and the resize trims to the count it
// copied.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A control's rectangle in its parent's client coordinates, which is how the layout figures are
// given. MapWindowPoints treats the RECT as two POINTs.
RECT ClientPlace(HWND control) {
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// The LOGFONTW of the font a control uses, got through WM_GETFONT. It stays zeroed if GetObjectW
// fails.
LOGFONTW FontOf(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font;
}

// Queues one key event through SendInput, so it reaches whichever control has the focus, as real
// typing does. up selects release instead of press.
void SendKey(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// A key pressed and let go, with Ctrl held when control is true.
void PressKey(WORD key, bool control = false) {
    // Ctrl goes down before the key and up after it, so the control receives the key as a Ctrl
    // combination.
    if (control) SendKey(VK_CONTROL, false);
    SendKey(key, false);
    SendKey(key, true);
    if (control) SendKey(VK_CONTROL, true);
}

// Letters and digits typed on the keyboard.
void Type(const std::string& text) {
    for (char c : text) {
        // VkKeyScanW returns the virtual key in its low byte and the shift state in its high byte,
        // where bit 0 means Shift. Shift is pressed around any character that needs it.
        const SHORT key = VkKeyScanW(static_cast<wchar_t>(c));
        const bool shift = (key >> 8) & 1;
        if (shift) SendKey(VK_SHIFT, false);
        PressKey(static_cast<WORD>(key & 0xFF));
        if (shift) SendKey(VK_SHIFT, true);
    }
}

// Moves the real cursor to the control's centre and sends a left press and release there. The
// click is therefore hit-tested like a user's and goes to whatever window lies under that point.
void ClickAt(HWND control) {
    RECT place;
    GetWindowRect(control, &place);
    SetCursorPos((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// Owns one ChatWindow made on the test's thread, which therefore is the UI thread, and pumps that
// thread's messages itself in place of the program's loop. Every wait goes through WaitUntil, so
// the window keeps answering while workers call into it.
class ChatWindowTest : public ::testing::Test {
protected:
    // Each click runs routine_, which the test may set before the click.
    void Open(SendClickHandler::ThreadStarter startThread = StartWorkerThread,
              std::shared_ptr<Conversation> conversation = nullptr) {
        // The old window is destroyed before the new one is created, so only the new one is open
        // when the foreground wait below runs.
        window_.reset();
        window_ = std::make_unique<ChatWindow>(
            [this](WindowOperations& window, std::stop_token stop) {
                return routine_(window, stop);
            },
            std::move(startThread), std::move(conversation));
        ASSERT_TRUE(window_->IsOpen());
        window_->Show();
        ops_ = window_->Operations();
        // Keys sent through SendInput go to the foreground window, so the tests can only type once
        // this window is in front.
        ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window_->Handle(); }));
    }
    void SetUp() override { Open(); }
    // The final Pump runs with window_ null, so TranslateKeys is skipped, and it dispatches
    // whatever the destruction left queued.
    void TearDown() override {
        window_.reset();
        Pump();
    }

    // Dispatches the messages pending now, as the program's message loop does.
    void Pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Noted before any translation or dispatch, so the marker counts however the window
            // treats the key.
            if (message.message == WM_KEYUP && message.wParam == kMarkerKey) markerSeen_ = true;
            // WM_QUIT is recorded but not acted on: pumping goes on, and
            // ClosingReleasesWaitingWorkers checks the flag.
            if (message.message == WM_QUIT) {
                quitPosted_ = true;
                continue;
            }
            // As in the program's loop, a message that TranslateKeys takes is neither translated
            // nor dispatched to the focused control.
            if (window_ && window_->TranslateKeys(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // Runs the UI thread's messages until ready() holds; false after waitMs.
    bool WaitUntil(const std::function<bool()>& ready, DWORD waitMs = kWaitMs) {
        const ULONGLONG deadline = GetTickCount64() + waitMs;
        for (;;) {
            Pump();
            // ready is checked after each pump and before the deadline test, so a condition met on
            // the last pump still counts.
            if (ready()) return true;
            if (GetTickCount64() >= deadline) return false;
            // Waits at most 5 ms, or until new messages arrive. MWMO_INPUTAVAILABLE also returns
            // at once for messages already queued but seen. The 5 ms cap catches conditions that
            // another thread sets without posting anything.
            MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }

    HWND Control(velmora::Control control) { return window_->ControlHandle(control); }
    HWND Send() { return Control(Control::SendButton); }
    // Text read through the program's own conversion, then made UTF-8 for comparison with string
    // literals.
    std::string Read(velmora::Control control) {
        return TextToUtf8(ops_->ReadControlText(control));
    }
    // Names the control that has the focus, for readable failures. "the window" means the frame
    // itself has the focus, which the exchange tests expect while Send is disabled.
    std::string FocusedControl() {
        const HWND focus = GetFocus();
        for (const auto& [control, name] : {std::pair{Control::TranscriptBox, "TranscriptBox"},
                                            std::pair{Control::InputBox, "InputBox"},
                                            std::pair{Control::SendButton, "SendButton"}}) {
            if (focus == window_->ControlHandle(control)) return name;
        }
        return focus == window_->Handle() ? "the window" : "nothing of the window";
    }
    // Waits until every key and click sent so far has been handled: they are handled in order,
    // and the last is a key nothing else uses.
    void FlushInput() {
        // Cleared first, so a marker left over from an earlier flush cannot end this wait.
        markerSeen_ = false;
        PressKey(kMarkerKey);
        ASSERT_TRUE(WaitUntil([&] { return markerSeen_; }));
    }

    // The default routine returns true without touching the window, so a click in a test that sets
    // no routine changes nothing visible.
    ExchangeRoutine routine_ = [](WindowOperations&, std::stop_token) { return true; };
    std::unique_ptr<ChatWindow> window_;
    // Shared with the window; ClosingReleasesWaitingWorkers keeps calling through it after the
    // window is gone.
    std::shared_ptr<WindowOperations> ops_;
    // Set by Pump when it swallows WM_QUIT; the closing test resets it for each case.
    bool quitPosted_ = false;
    bool markerSeen_ = false;
};

TEST_F(ChatWindowTest, StartsWithTheGreetingAnEmptyInputAndSendEnabled) {
    // Checked both through the program's conversion and as raw UTF-16, where the greeting's breaks
    // must already be "\r\n".
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
    EXPECT_EQ(WindowText(Control(Control::TranscriptBox)), kGreeting);
    EXPECT_EQ(WindowText(Control(Control::InputBox)), L"");
    EXPECT_EQ(WindowText(Send()), L"发送");
    EXPECT_TRUE(IsWindowEnabled(Send()));
    EXPECT_EQ(WindowText(window_->Handle()), L"Velmora");
    // The focus starts in the input box, so typing needs no click first.
    EXPECT_EQ(FocusedControl(), "InputBox");
}

TEST_F(ChatWindowTest, HasTheFixedFrameSizeAndPlace) {
    const HWND window = window_->Handle();
    // Every figure below assumes 96 DPI. At any other DPI the ASSERT ends the test instead of
    // reporting each mismatch.
    ASSERT_EQ(window_->Dpi(), 96u) << "the figures below are those of 96 DPI";
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, 547);
    EXPECT_EQ(outer.bottom - outer.top, 446);
    // Centred on the primary screen: (screen width - 547) / 2, using integer division.
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 547) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 446) / 2);

    const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    for (DWORD wanted : {WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX}) {
        EXPECT_EQ(style & wanted, wanted) << std::hex << wanted;
    }
    for (DWORD unwanted : {WS_MAXIMIZEBOX, WS_THICKFRAME, WS_VSCROLL, WS_HSCROLL}) {
        EXPECT_EQ(style & unwanted, 0u) << std::hex << unwanted;
    }
    // The class background is the button-face system colour, given as colour index + 1 as Win32
    // window classes require.
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

    // Moved and minimized, yes; neither resized nor maximized.
    SetWindowPos(window, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // A move with SWP_NOSIZE ignores the zero width and height passed, so only the position
    // changes.
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    // A maximize request leaves the window un-zoomed and 547 wide, while minimizing still works
    // below.
    SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_FALSE(IsZoomed(window));
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, 547);
    SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(window));
}

TEST_F(ChatWindowTest, ControlsHaveTheirPlacesStylesAndFonts) {
    LOGFONTW guiFont{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof guiFont, &guiFont);
    const struct {
        velmora::Control control;
        const wchar_t* windowClass;
        RECT place;
        DWORD wanted;
        DWORD unwanted;
        DWORD extendedStyle;
    } controls[] = {
        {Control::TranscriptBox,
         L"Edit",
         {16, 8, 16 + 512, 8 + 312},
         ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VISIBLE,
         ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | ES_NOHIDESEL | ES_CENTER | ES_RIGHT,
         WS_EX_CLIENTEDGE},
        {Control::InputBox,
         L"Edit",
         {16, 344, 16 + 432, 344 + 48},
         ES_MULTILINE | ES_AUTOVSCROLL | WS_VISIBLE,
         ES_READONLY | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | ES_NOHIDESEL | ES_CENTER |
             ES_RIGHT,
         WS_EX_CLIENTEDGE},
        {Control::SendButton,
         L"Button",
         {456, 345, 456 + 72, 345 + 48},
         WS_VISIBLE,
         BS_DEFPUSHBUTTON,
         0},
    };
    for (const auto& c : controls) {
        const HWND control = Control(c.control);
        SCOPED_TRACE(static_cast<int>(c.control));
        wchar_t windowClass[32] = {};
        GetClassNameW(control, windowClass, 32);
        // Class names are compared ordinally, ignoring case (the TRUE argument).
        EXPECT_EQ(CompareStringOrdinal(windowClass, -1, c.windowClass, -1, TRUE), CSTR_EQUAL);
        const RECT place = ClientPlace(control);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        EXPECT_EQ(place.bottom, c.place.bottom);
        const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        // Every wanted bit must be set and no unwanted one. The full style is printed in hex to
        // show which bit is off.
        EXPECT_EQ(style & c.wanted, c.wanted) << std::hex << style;
        EXPECT_EQ(style & c.unwanted, 0u) << std::hex << style;
        const auto extended = static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE));
        // Only WS_EX_CLIENTEDGE is compared: the boxes have it, and the button, expecting 0, must
        // not.
        EXPECT_EQ(extended & WS_EX_CLIENTEDGE, c.extendedStyle);
    }
    // BS_ values are codes inside BS_TYPEMASK, not independent bits. So beyond BS_DEFPUSHBUTTON
    // being clear, the whole type field must equal the plain push button.
    EXPECT_EQ(GetWindowLongW(Send(), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);

    for (velmora::Control control : {Control::TranscriptBox, Control::SendButton}) {
        // The transcript and the button use the stock GUI font object itself, compared by handle.
        EXPECT_EQ(SendMessageW(Control(control), WM_GETFONT, 0, 0),
                  reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
    }
    const LOGFONTW inputFont = FontOf(Control(Control::InputBox));
    // A negative lfHeight is a character height, here 16 pixels at 96 DPI. With GB2312_CHARSET and
    // an empty face name, the system's font mapper chooses the face.
    EXPECT_EQ(inputFont.lfHeight, -16);
    EXPECT_EQ(inputFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(inputFont.lfCharSet, GB2312_CHARSET);
    EXPECT_EQ(inputFont.lfFaceName[0], L'\0');

    // Neither box limits its text.
    for (velmora::Control control : {Control::TranscriptBox, Control::InputBox}) {
        // Any limit at or above 0x7FFFFFFE characters counts as none. The edit control's default
        // is 30000, as NoLengthLimitOnEitherBox notes.
        EXPECT_GE(static_cast<DWORD>(SendMessageW(Control(control), EM_GETLIMITTEXT, 0, 0)),
                  0x7FFFFFFEu);
    }
}

TEST_F(ChatWindowTest, TheManifestBringsCommonControls6AndPerMonitorDpiAwareness) {
    // Only the buttons of common controls 6 know their ideal size.
    SIZE ideal{};
    EXPECT_TRUE(SendMessageW(Send(), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));

    using GetContextFunction = HANDLE(WINAPI*)();
    using GetAwarenessFunction = int(WINAPI*)(HANDLE);
    // The DPI functions are looked up at run time. On a user32 without them the test still builds,
    // and it fails at the ASSERT instead.
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto getContext = reinterpret_cast<GetContextFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto getAwareness = reinterpret_cast<GetAwarenessFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    ASSERT_TRUE(getContext && getAwareness);
    EXPECT_EQ(getAwareness(getContext()), 2) << "per-monitor aware";
}

TEST_F(ChatWindowTest, ADpiChangeScalesTheWindowItsControlsAndFonts) {
    LOGFONTW stockFont{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof stockFont, &stockFont);
    const HWND window = window_->Handle();
    const struct {
        unsigned dpi;
        int outerWidth;
        int outerHeight;
        RECT transcript;  // left, top, right, bottom
        RECT send;
        int inputFontHeight;
    } cases[] = {
        {144, 821, 669, {24, 12, 24 + 768, 12 + 468}, {684, 518, 684 + 108, 518 + 72}, -24},
        {192, 1094, 892, {32, 16, 32 + 1024, 16 + 624}, {912, 690, 912 + 144, 690 + 96}, -32},
        {96, 547, 446, {16, 8, 16 + 512, 8 + 312}, {456, 345, 456 + 72, 345 + 48}, -16},
    };
    // The cases end back at 96 DPI, so the window ends as it began. The greeting check after the
    // loop then shows the text survived three rescalings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        // The suggested frame sits at (30, 40) with the expected size, and the window must take it
        // exactly as given.
        RECT suggested = {30, 40, 30 + c.outerWidth, 40 + c.outerHeight};
        // Sent directly, with the same DPI in both halves of wParam (X and Y), and lParam pointing
        // at the suggested rectangle.
        SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(c.dpi, c.dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(window_->Dpi(), c.dpi);
        RECT outer;
        GetWindowRect(window, &outer);
        EXPECT_EQ(outer.left, 30);
        EXPECT_EQ(outer.top, 40);
        EXPECT_EQ(outer.right - outer.left, c.outerWidth);
        EXPECT_EQ(outer.bottom - outer.top, c.outerHeight);
        const RECT transcript = ClientPlace(Control(Control::TranscriptBox));
        EXPECT_TRUE(EqualRect(&transcript, &c.transcript));
        const RECT send = ClientPlace(Send());
        EXPECT_TRUE(EqualRect(&send, &c.send));
        EXPECT_EQ(FontOf(Control(Control::InputBox)).lfHeight, c.inputFontHeight);
        const LOGFONTW gui = FontOf(Control(Control::TranscriptBox));
        // The GUI font is the stock font rescaled: its height is multiplied by the new DPI over 96
        // and rounded by MulDiv, with the face kept.
        EXPECT_EQ(gui.lfHeight, MulDiv(stockFont.lfHeight, static_cast<int>(c.dpi), 96));
        EXPECT_EQ(std::wstring(gui.lfFaceName), std::wstring(stockFont.lfFaceName));
        EXPECT_EQ(FontOf(Send()).lfHeight, gui.lfHeight);
    }
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
}

TEST_F(ChatWindowTest, TextsCrossToTheWindowAndBackUnchanged) {
    const struct {
        std::string utf8;
        std::wstring shown;
    } texts[] = {
        {"", L""},
        {"a\r\nb", L"a\r\nb"},
        {"\r\n\r\n", L"\r\n\r\n"},
        {"中文，标点\r\n第二行", L"中文，标点\r\n第二行"},
        {"😀 and € outside GBK", L"😀 and € outside GBK"},
        {"no\u00A0break", L"no\u00A0break"},
    };
    // Each text goes into all three controls, the button included. It must show as the given
    // UTF-16 and read back as the same program text, even for characters outside GBK, such as the
    // emoji, the euro sign and the no-break space.
    for (const auto& t : texts) {
        const TextBuffer text = Utf8ToText(t.utf8);
        for (velmora::Control control :
             {Control::TranscriptBox, Control::InputBox, Control::SendButton}) {
            ops_->SetControlText(control, text);
            EXPECT_EQ(WindowText(Control(control)), t.shown) << t.utf8;
            EXPECT_EQ(ops_->ReadControlText(control), text) << t.utf8;
        }
    }
}

TEST_F(ChatWindowTest, EveryLineBreakReadsBackAsCrLf) {
    const struct {
        const wchar_t* inTheBox;  // as a paste may leave it
        std::string read;
    } cases[] = {
        {L"a\nb", "a\r\nb"},
        {L"a\r\nb\n", "a\r\nb\r\n"},
        {L"\n\n", "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // SetWindowTextW bypasses the program's conversion, leaving a lone "\n" in the box as a
        // paste might.
        SetWindowTextW(Control(Control::InputBox), c.inTheBox);
        EXPECT_EQ(Read(Control::InputBox), c.read);
    }
    // A break written as a lone "\n" is shown as a line break, and one split over two appends
    // stays one.
    ops_->SetControlText(Control::TranscriptBox, "x\ny");
    ops_->AppendEditText(Control::TranscriptBox, "\r");
    ops_->AppendEditText(Control::TranscriptBox, "\nz\n");
    EXPECT_EQ(WindowText(Control(Control::TranscriptBox)), L"x\r\ny\r\nz\r\n");
    EXPECT_EQ(SendMessageW(Control(Control::TranscriptBox), EM_GETLINECOUNT, 0, 0), 4);
}

TEST_F(ChatWindowTest, TypingAtStartUpGoesIntoTheInputBoxAndEnterBreaksTheLine) {
    int runs = 0;
    // runs counts exchanges started; Enter must break the line instead of sending, so runs stays
    // 0.
    routine_ = [&](WindowOperations&, std::stop_token) { return ++runs > 0; };
    Type("first");
    PressKey(VK_RETURN);
    Type("second");
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return Read(Control::InputBox) == "first\r\nsecond\r\n"; }))
        << Read(Control::InputBox);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(IsWindowEnabled(Send()));
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
}

TEST_F(ChatWindowTest, TranscriptIgnoresKeystrokesButCanBeCopied) {
    const HWND transcript = Control(Control::TranscriptBox);
    SetFocus(transcript);
    // Typing, Enter, Backspace, Delete, Ctrl+V and Ctrl+X are all sent to the read-only
    // transcript, which the last check shows unchanged.
    Type("typed");
    for (WORD key : {VK_RETURN, VK_BACK, VK_DELETE}) PressKey(key);
    PressKey('V', true);
    PressKey('X', true);
    // Ctrl+A and Ctrl+C copy the whole transcript (Ctrl+A needs common controls 6).
    PressKey('A', true);
    PressKey('C', true);
    std::wstring copied;
    // The clipboard is polled inside WaitUntil because the copy happens only once the keys are
    // handled. If OpenClipboard fails because another window holds the clipboard, the poll simply
    // retries.
    ASSERT_TRUE(WaitUntil([&] {
        if (!OpenClipboard(nullptr)) return false;
        if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            // The text is copied out before GlobalUnlock, while the locked pointer is still valid.
            copied = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return copied == kGreeting;
    })) << "copied: "
        << TextToUtf8(FromWindowText(copied));
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
}

TEST_F(ChatWindowTest, AppendMovesTheCaretToTheEndAndCannotBeUndone) {
    const HWND input = Control(Control::InputBox);
    Type("ab");
    ASSERT_TRUE(WaitUntil([&] { return Read(Control::InputBox) == "ab"; }));
    // The caret is put at the start, so the append must move it from there to the end.
    SendMessageW(input, EM_SETSEL, 0, 0);
    ops_->AppendEditText(Control::InputBox, "cd\r\ne");
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(input, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    // "abcd\r\ne" is 7 UTF-16 units long, so a caret at 7 is at the very end.
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(end, 7u);
    EXPECT_FALSE(SendMessageW(input, EM_CANUNDO, 0, 0));
    // FlushInput makes sure Ctrl+Z has been handled before the text is read.
    PressKey('Z', true);  // undo: takes back nothing of the append
    FlushInput();
    EXPECT_EQ(Read(Control::InputBox), "abcd\r\ne");

    // An empty text only moves the caret.
    SendMessageW(input, EM_SETSEL, 0, 2);
    // Selection 0..2 is set first, so the empty append can be seen to collapse it to the end.
    ops_->AppendEditText(Control::InputBox, "");
    SendMessageW(input, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(end, 7u);
    EXPECT_EQ(Read(Control::InputBox), "abcd\r\ne");

    // A selection the user made in the transcript gives way to the append, whose end is in view.
    const HWND transcript = Control(Control::TranscriptBox);
    SendMessageW(transcript, EM_SETSEL, 0, 5);
    // A hundred lines is far more than the box shows, so it must have scrolled, with its first
    // visible line above 0.
    for (int i = 0; i < 100; ++i) ops_->AppendEditText(Control::TranscriptBox, "line\r\n");
    ops_->AppendEditText(Control::TranscriptBox, "end");
    EXPECT_GT(SendMessageW(transcript, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    const auto length = static_cast<WPARAM>(GetWindowTextLengthW(transcript));
    // EM_POSFROMCHAR gives the last character's client position. It must fall inside the client
    // rectangle for the end to be in view.
    const LRESULT lastCharacter = SendMessageW(transcript, EM_POSFROMCHAR, length - 1, 0);
    RECT client;
    GetClientRect(transcript, &client);
    // LOWORD and HIWORD are cast through short so that a position above or left of the client area
    // comes out negative.
    const POINT at{static_cast<short>(LOWORD(lastCharacter)),
                   static_cast<short>(HIWORD(lastCharacter))};
    EXPECT_TRUE(PtInRect(&client, at)) << "the end is in view at " << at.x << "," << at.y;
}

TEST_F(ChatWindowTest, NoLengthLimitOnEitherBox) {
    std::string piece;
    while (piece.size() < 10000) piece += std::string(98, 'x') + "\r\n";
    // The piece is 100 lines of 98 'x' plus "\r\n", exactly 10000 bytes, so ten appends make
    // 100000.
    for (velmora::Control control : {Control::TranscriptBox, Control::InputBox}) {
        ops_->SetControlText(control, "");
        for (int i = 0; i < 10; ++i) ops_->AppendEditText(control, piece);
        EXPECT_EQ(ops_->ReadControlText(control).size(), 100000u);
    }
    // Typing past the edit control's default limit of 30000 characters.
    const HWND input = Control(Control::InputBox);
    SetFocus(input);
    // Caret at the end, after 100000 characters, before one more is typed.
    SendMessageW(input, EM_SETSEL, 100000, 100000);
    Type("y");
    FlushInput();
    EXPECT_EQ(ops_->ReadControlText(Control::InputBox).size(), 100001u);
}

TEST_F(ChatWindowTest, AppendsFromAnotherThreadArriveInOrderAndAreDoneOnReturn) {
    std::atomic<bool> done = false;
    std::atomic<int> notYetVisible = 0;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string piece = "<" + std::to_string(i) + ">";
            ops_->AppendEditText(Control::TranscriptBox, piece);
            // Checked as soon as the call returns, from the worker thread. A count of 0 shows that
            // each append was already in the control by then.
            if (!ops_->ReadControlText(Control::TranscriptBox).ends_with(piece)) ++notYetVisible;
        }
        // Checked only after the join, on the test thread. It shows this call too was carried out
        // before it returned.
        ops_->SetControlDisabled(Control::SendButton, true);
        done = true;
    });
    // The test thread pumps while the worker runs, which lets the worker's calls be carried out on
    // the UI thread.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(notYetVisible, 0);
    std::string expected = TextToUtf8(GreetingText());
    for (int i = 0; i < 200; ++i) expected += "<" + std::to_string(i) + ">";
    EXPECT_EQ(Read(Control::TranscriptBox), expected);
    EXPECT_FALSE(IsWindowEnabled(Send())) << "disabled before the call returned";
}

TEST_F(ChatWindowTest, AClickDisablesSendAndStartsExactlyOneWorker) {
    std::atomic<int> starts = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Records each start and holds until released, so the exchange is still running when the
    // second click and the Enter arrive.
    routine_ = [&starts, released](WindowOperations& window, std::stop_token) {
        ++starts;
        const bool waited =
            released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // The routine re-enables Send itself. The test takes Send being enabled again as the sign
        // that the exchange ended.
        window.SetControlDisabled(Control::SendButton, false);
        return waited;
    };
    ClickAt(Send());
    ASSERT_TRUE(WaitUntil([&] { return starts == 1; }));
    // The routine never disables Send, so this shows that the click itself did.
    EXPECT_FALSE(IsWindowEnabled(Send()));
    SetFocus(Control(Control::InputBox));
    // A click on the disabled button and an Enter in the input box must start nothing, so starts
    // is still 1 after release.
    ClickAt(Send());
    PressKey(VK_RETURN);
    FlushInput();
    EXPECT_EQ(Read(Control::InputBox), "\r\n") << "Enter breaks the line";
    release.set_value();
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(Send()) != FALSE; }));
    EXPECT_EQ(starts, 1);
}

TEST_F(ChatWindowTest, SendStaysEnabledWhenNoThreadStarts) {
    bool ran = false;
    routine_ = [&](WindowOperations&, std::stop_token) { return ran = true; };
    // This starter reports that no thread started, so the routine never runs and Send must not
    // stay disabled.
    Open([](const std::function<void()>&) { return false; });
    ClickAt(Send());
    FlushInput();
    EXPECT_TRUE(IsWindowEnabled(Send()));
    EXPECT_FALSE(ran);
}

// Sending moves the focus off the input box (a click focuses the button, and the button is then
// disabled); when the exchange ends, what the user types goes into the input box again, unless
// the user has put the focus somewhere else while the reply came in.
TEST_F(ChatWindowTest, TheInputBoxGetsTheFocusBackWhenAnExchangeEnds) {
    enum class Press { Click, SpaceOnTheButton };
    const struct {
        const char* name;
        Press press;
        bool clickIntoTranscriptMeanwhile;
        std::string focused;
    } cases[] = {
        {"click", Press::Click, false, "InputBox"},
        {"space on the focused button", Press::SpaceOnTheButton, false, "InputBox"},
        {"click, then the user clicks into the transcript", Press::Click, true, "TranscriptBox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh window; Open destroys the previous one first.
        Open();
        std::atomic<bool> started = false;
        std::promise<void> release;
        // Disables Send and empties the input as a send does, then holds until released, so the
        // focus checks below run mid-exchange.
        routine_ = [&started, released = release.get_future().share()](WindowOperations& window,
                                                                       std::stop_token) {
            window.SetControlDisabled(Control::SendButton, true);
            window.SetControlText(Control::InputBox, "");
            started = true;
            const bool waited =
                released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            window.SetControlDisabled(Control::SendButton, false);
            return waited;
        };
        ops_->SetControlText(Control::InputBox, "question");
        if (c.press == Press::Click) {
            ClickAt(Send());
        } else {
            SetFocus(Send());
            PressKey(VK_SPACE);
        }
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        EXPECT_EQ(FocusedControl(), "the window") << "keys still reach the window";
        if (c.clickIntoTranscriptMeanwhile) {
            ClickAt(Control(Control::TranscriptBox));
            ASSERT_TRUE(WaitUntil([&] { return FocusedControl() == "TranscriptBox"; }));
        }
        release.set_value();
        ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(Send()) != FALSE; }));
        // Waited for, since the focus comes back only after the exchange's end re-enables Send.
        EXPECT_TRUE(WaitUntil([&] { return FocusedControl() == c.focused; })) << FocusedControl();
        Type("next");
        // The typed text is checked only when the focus went back to the input box; in the
        // transcript, typing changes nothing, as the greeting check shows.
        if (c.focused == "InputBox") {
            EXPECT_TRUE(WaitUntil([&] { return Read(Control::InputBox) == "next"; }));
        }
        EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
    }
}

// A fake exchange that shows a start of a reply and then waits until it is stopped, as the real
// one waits for the network.
bool WaitForStop(WindowOperations& window, std::stop_token stop) {
    window.SetControlDisabled(Control::SendButton, true);
    window.AppendEditText(Control::TranscriptBox, "so far");
    // A local mutex and condition variable used only for the stoppable wait; nothing ever notifies
    // them.
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    // The predicate is always false, so wait_for returns false when stopped or after 10 s.
    // stop_requested() then tells a stop from a timeout.
    const bool wasStopped =
        stopped.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; }) ||
        stop.stop_requested();
    window.AppendEditText(Control::TranscriptBox,
                          Utf8ToText(wasStopped ? "（已停止）" : "（超时）"));
    window.SetControlDisabled(Control::SendButton, false);
    return wasStopped;
}

TEST_F(ChatWindowTest, EscStopsTheRunningExchangeWhicheverControlHasTheFocus) {
    routine_ = WaitForStop;
    const struct {
        const char* name;
        std::optional<velmora::Control> focus;  // none: where the click on Send left it
        std::string focusAfter;
    } cases[] = {
        {"where the click left it", std::nullopt, "InputBox"},
        {"in the input box", Control::InputBox, "InputBox"},
        {"in the transcript", Control::TranscriptBox, "TranscriptBox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken for each case, because every case appends to the transcript.
        const std::string before = Read(Control::TranscriptBox);
        ClickAt(Send());
        // Waits until the routine has appended "so far", so the exchange is surely running when
        // Esc arrives.
        ASSERT_TRUE(WaitUntil([&] { return Read(Control::TranscriptBox).ends_with("so far"); }));
        if (c.focus) SetFocus(Control(*c.focus));
        PressKey(VK_ESCAPE);
        ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(Send()) != FALSE; })) << "not stopped";
        // Esc stopped the exchange: the routine appended its stopped mark, not its timeout mark.
        EXPECT_EQ(Read(Control::TranscriptBox), before + "so far（已停止）");
        EXPECT_EQ(FocusedControl(), c.focusAfter);
    }
}

TEST_F(ChatWindowTest, EscWhileNoExchangeRunsDoesNothing) {
    std::atomic<int> stoppedAtStart = 0;
    std::atomic<int> runs = 0;
    routine_ = [&](WindowOperations& window, std::stop_token stop) {
        // Counts exchanges whose token was already stopped when they began; an Esc from earlier
        // must not carry over.
        stoppedAtStart += stop.stop_requested();
        window.SetControlDisabled(Control::SendButton, false);
        return ++runs > 0;
    };
    Type("draft");
    PressKey(VK_ESCAPE);
    FlushInput();
    EXPECT_EQ(Read(Control::InputBox), "draft");
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
    EXPECT_TRUE(IsWindowEnabled(Send()));
    // Neither that Esc nor one after an exchange has ended stops the next exchange.
    for (int click = 1; click <= 2; ++click) {
        // Two exchanges, each followed by an Esc after it has ended. The second shows that neither
        // the first such Esc nor the one before the loop stopped it.
        ClickAt(Send());
        ASSERT_TRUE(WaitUntil([&] { return runs == click && IsWindowEnabled(Send()); }));
        PressKey(VK_ESCAPE);
    }
    EXPECT_EQ(stoppedAtStart, 0);
}

TEST_F(ChatWindowTest, CtrlNStartsANewConversationWhenContextIsOnAndNoReplyRuns) {
    const std::string greeting = TextToUtf8(GreetingText());
    const std::string mark = "——新对话——\r\n\r\n";
    const struct {
        const char* name;
        int context;
        velmora::Control focused;
        bool replyRunning;
        bool forgotten;
    } cases[] = {
        {"focus in the input box", 2, Control::InputBox, false, true},
        {"focus in the transcript", 2, Control::TranscriptBox, false, true},
        {"while a reply runs", 2, Control::InputBox, true, false},
        {"context off", 0, Control::InputBox, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One past exchange is added; the case's number is passed to the Conversation, and 0 is
        // the context-off case.
        auto conversation = std::make_shared<Conversation>(c.context);
        conversation->Add(0, PastExchange{"earlier", "reply"});
        Open(StartWorkerThread, conversation);
        ops_->SetControlText(Control::InputBox, "draft");
        // A disabled Send stands for a reply that is running.
        ops_->SetControlDisabled(Control::SendButton, c.replyRunning);
        SetFocus(Control(c.focused));
        PressKey('N', true);
        FlushInput();
        EXPECT_EQ(Read(Control::TranscriptBox), greeting + (c.forgotten ? mark : ""));
        // The exchanges are gone when Ctrl+N forgot them, and with context 0 the earlier Add kept
        // none.
        EXPECT_EQ(conversation->Take().exchanges.empty(), c.forgotten || c.context == 0);
        EXPECT_EQ(Read(Control::InputBox), "draft") << "the input is kept";
    }
}

TEST_F(ChatWindowTest, ClosingReleasesWaitingWorkersAndLaterOperationsDoNothing) {
    enum class Close { ByTheUser, ByTheProgram };
    for (Close close : {Close::ByTheUser, Close::ByTheProgram}) {
        SCOPED_TRACE(close == Close::ByTheUser ? "by the user" : "by the program");
        Open();
        quitPosted_ = false;
        std::atomic<bool> calling = false;
        std::promise<TextBuffer> afterClose;
        // The worker holds its own copy of ops, so the operations object outlives window_.reset().
        std::thread worker([&, ops = ops_] {
            calling = true;
            ops->AppendEditText(Control::TranscriptBox, "never shown");  // the UI thread is not
            ops->SetControlText(Control::InputBox, "x");                 // pumping: these wait
            afterClose.set_value(ops->ReadControlText(Control::TranscriptBox));
        });
        while (!calling) std::this_thread::yield();
        Sleep(20);  // most likely inside the wait now
        if (close == Close::ByTheUser) {
            // WM_CLOSE as the close button sends it; the window goes, the message loop ends.
            PostMessageW(window_->Handle(), WM_CLOSE, 0, 0);
            // WaitUntil keeps pumping after the window goes, so the WM_QUIT the close posts is
            // seen.
            ASSERT_TRUE(WaitUntil([&] { return !window_->IsOpen(); }));
            EXPECT_TRUE(WaitUntil([&] { return quitPosted_; })) << "the message loop goes on";
        } else {
            // Destroying the ChatWindow is the program closing it; the worker's waiting calls must
            // then return.
            window_.reset();
        }
        auto result = afterClose.get_future();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        worker.join();
        const TextBuffer shown = result.get();
        // Depending on whether the calls ran before the window went, the read returns either empty
        // text or text ending with the append.
        EXPECT_TRUE(shown.empty() || shown.ends_with("never shown")) << TextToUtf8(shown);
        ops_->SetControlDisabled(Control::SendButton, true);  // on the UI thread too: no effect
        // Once the window is closed, a read returns empty text.
        EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), "");
        Pump();  // and nothing left queued to crash on
    }
}

TEST_F(ChatWindowTest, AControlTouchedOffTheUiThreadStopsTheProgram) {
    // The threadsafe style re-runs the test binary for the death test instead of forking a process
    // that already has a window and threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Calling ControlHandle from a thread other than the window's must end the process, with a
    // message containing this text.
    EXPECT_DEATH(std::thread([this] { window_->ControlHandle(Control::InputBox); }).join(),
                 "runs off the UI thread");
}

// The whole front-end: the window opens, a click starts an exchange that never ends by itself,
// and closing the window returns at once, the worker still running.
TEST(WindowFrontEndTest, ClosingDuringAnExchangeReturnsWithoutWaitingForIt) {
    std::atomic<bool> exchangeRuns = false;
    std::promise<void> endExchange;
    std::shared_future<void> exchangeEnded = endExchange.get_future().share();
    // Appends a dot every millisecond until released, so it never ends by itself and keeps calling
    // into the window while the window closes.
    const ExchangeRoutine routine = [&](WindowOperations& window, std::stop_token) {
        exchangeRuns = true;
        while (exchangeEnded.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            window.AppendEditText(Control::TranscriptBox, ".");
        }
        return false;
    };
    // RunWindowFrontEnd blocks the test thread and creates the window itself, so a second thread
    // finds it by class and title and acts as the user.
    std::thread user([&] {
        HWND window = nullptr;
        const ULONGLONG deadline = GetTickCount64() + kWaitMs;
        while (!(window = FindWindowW(L"VelmoraChatWindow", L"Velmora")) ||
               !IsWindowVisible(window)) {
            if (GetTickCount64() > deadline) return;
            Sleep(10);
        }
        // The first Button child is taken as Send; a posted BN_CLICKED stands in for the click and
        // needs no foreground or cursor.
        const HWND send = FindWindowExW(window, nullptr, L"Button", nullptr);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(send), BN_CLICKED),
                     reinterpret_cast<LPARAM>(send));
        while (!exchangeRuns && GetTickCount64() < deadline) Sleep(10);
        // Closes once the exchange runs, or at the deadline.
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    // Runs the whole front-end, message loop included, on this thread until the close.
    const int status = RunWindowFrontEnd({"velmora"}, routine);
    user.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exchangeRuns);
    // The exchange is released only after the front-end has returned. The loop then waits for
    // RunningWorkerCount to reach 0, so no worker outlives the test.
    endExchange.set_value();
    while (RunningWorkerCount() > 0) Sleep(1);
}

TEST(WindowFrontEndTest, RefusesOptionsItDoesNotKnow) {
    ::testing::internal::CaptureStderr();
    // An unknown option gives status 2 and one line on stderr; the routine can be null because it
    // is never run.
    EXPECT_EQ(RunWindowFrontEnd({"velmora", "--geometry"}, nullptr), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "velmora: unknown option --geometry (try --help)\n");
}

}  // namespace
}  // namespace velmora
