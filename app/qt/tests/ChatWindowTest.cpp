#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "app/conversation/ChatExchange.h"
#include "app/conversation/StartUp.h"
#include "app/conversation/tests/FaultyServices.h"
#include "app/qt/ChatWindow.h"
#include "app/qt/ChatWindowOperations.h"
#include "app/qt/TranscriptEdit.h"
#include "app/qt/WindowEvents.h"
#include "encoding/Utf8Text.h"
#include "tests/support/TestServer.h"
#include "tools/StandInService.h"

namespace velmora {
namespace {

constexpr int kWaitMs = 10000;

// Runs the UI thread's events until ready() holds; a posted call from a worker wakes it at once,
// the timer at the latest after a few milliseconds.
bool WaitUntil(const std::function<bool()>& ready, int waitMs = kWaitMs) {
    const QDeadlineTimer deadline(waitMs);
    QTimer tick;
    tick.start(5);
    while (!ready()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QString Utf8(const TextBuffer& text) {
    return QString::fromStdString(TextToUtf8(text));
}

class ChatWindowTest : public ::testing::Test {
protected:
    // Each click runs routine_, which the test may set before the click.
    void Open(SendClickHandler::ThreadStarter startThread = StartWorkerThread,
              std::shared_ptr<Conversation> conversation = nullptr) {
        window_ = std::make_unique<ChatWindow>(
            [this](WindowOperations& window, std::stop_token stop) {
                return routine_(window, stop);
            },
            std::move(startThread), std::move(conversation));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ops_ = window_->Operations();
    }
    void SetUp() override { Open(); }

    QPlainTextEdit* Edit(Control control) {
        return static_cast<QPlainTextEdit*>(window_->ControlWidget(control));
    }
    TranscriptEdit* Transcript() {
        return static_cast<TranscriptEdit*>(window_->ControlWidget(Control::TranscriptBox));
    }
    QPushButton* Send() {
        return static_cast<QPushButton*>(window_->ControlWidget(Control::SendButton));
    }

    ExchangeRoutine routine_ = [](WindowOperations&, std::stop_token) { return true; };
    std::unique_ptr<ChatWindow> window_;
    std::shared_ptr<WindowOperations> ops_;
};

TEST_F(ChatWindowTest, StartsWithTheGreetingAnEmptyInputAndSendEnabled) {
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
    EXPECT_EQ(Edit(Control::TranscriptBox)->toPlainText(),
              Utf8(GreetingText()).replace("\r\n", "\n"));
    EXPECT_EQ(ops_->ReadControlText(Control::InputBox), "");
    EXPECT_TRUE(Send()->isEnabled());
    EXPECT_EQ(Send()->text(), QString::fromUtf8("发送"));
    EXPECT_EQ(window_->windowTitle(), "Velmora");
}

TEST_F(ChatWindowTest, HasTheFixedGeometryFlagsAndFonts) {
    EXPECT_EQ(window_->frameGeometry().size(), QSize(547, 446));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window_->frameGeometry().topLeft(),
              screen.topLeft() + QPoint((screen.width() - 547) / 2, (screen.height() - 446) / 2));
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize()) << "not resizable";
    const Qt::WindowFlags flags = window_->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    const struct {
        Control control;
        QRect geometry;
    } controls[] = {
        {Control::TranscriptBox, {16, 8, 512, 312}},
        {Control::InputBox, {16, 344, 432, 48}},
        {Control::SendButton, {456, 345, 72, 48}},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(window_->ControlWidget(c.control)->geometry(), c.geometry);
    }
    for (Control control : {Control::TranscriptBox, Control::InputBox}) {
        QPlainTextEdit* edit = Edit(control);
        EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
    const QFontInfo inputFont(Edit(Control::InputBox)->font());
    EXPECT_EQ(inputFont.pixelSize(), 16);
    EXPECT_EQ(inputFont.weight(), QFont::Normal);
    EXPECT_TRUE(
        QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(inputFont.family()))
        << inputFont.family().toStdString();
    EXPECT_FALSE(Send()->autoDefault());
    EXPECT_FALSE(Send()->isDefault());
}

// Keys typed at the window, delivered the way the platform delivers them: to whichever control
// has the keyboard focus.
void TypeAtTheWindow(QWidget* window, const std::string& text) {
    for (char c : text) QTest::keyClick(window->windowHandle(), c);
}

std::string FocusedControl(const ChatWindow& window) {
    const QWidget* focused = QApplication::focusWidget();
    for (const auto& [control, name] :
         {std::pair{Control::TranscriptBox, "TranscriptBox"},
          std::pair{Control::InputBox, "InputBox"}, std::pair{Control::SendButton, "SendButton"}}) {
        if (focused == window.ControlWidget(control)) return name;
    }
    return focused == &window ? "the window" : "nothing of the window";
}

TEST_F(ChatWindowTest, CtrlNStartsANewConversationWhenContextIsOnAndNoReplyRuns) {
    const std::string greeting = TextToUtf8(GreetingText());
    const std::string mark = "——新对话——\r\n\r\n";
    const struct {
        const char* name;
        int context;
        Control focused;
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
        auto conversation = std::make_shared<Conversation>(c.context);
        conversation->Add(0, PastExchange{"earlier", "reply"});
        Open(StartWorkerThread, conversation);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        ops_->SetControlText(Control::InputBox, "draft");
        ops_->SetControlDisabled(Control::SendButton, c.replyRunning);
        window_->ControlWidget(c.focused)->setFocus();
        QTest::keyClick(window_->windowHandle(), Qt::Key_N, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(TextToUtf8(ops_->ReadControlText(Control::TranscriptBox)),
                  greeting + (c.forgotten ? mark : ""));
        EXPECT_EQ(conversation->Take().exchanges.empty(), c.forgotten || c.context == 0);
        EXPECT_EQ(ops_->ReadControlText(Control::InputBox), "draft") << "the input is kept";
    }
}

TEST_F(ChatWindowTest, TypingAtStartUpGoesIntoTheInputBox) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_EQ(FocusedControl(*window_), "InputBox");
    TypeAtTheWindow(window_.get(), "hello");
    EXPECT_EQ(ops_->ReadControlText(Control::InputBox), "hello");
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
}

// Sending moves the focus off the input box (a click focuses the button, and the button is then
// disabled); when the exchange ends, what the user types goes into the input box again, unless
// the user has put the focus somewhere else while the reply came in.
TEST_F(ChatWindowTest, TheInputBoxGetsTheFocusBackWhenAnExchangeEnds) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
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
        std::atomic<bool> started = false;
        std::promise<void> release;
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
            QTest::mouseClick(Send(), Qt::LeftButton);
        } else {
            Send()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(window_->windowHandle(), Qt::Key_Space);
        }
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        if (c.clickIntoTranscriptMeanwhile) {
            QTest::mouseClick(Edit(Control::TranscriptBox)->viewport(), Qt::LeftButton);
        }
        release.set_value();
        ASSERT_TRUE(WaitUntil([&] { return Send()->isEnabled(); }));

        TypeAtTheWindow(window_.get(), "next");
        EXPECT_EQ(FocusedControl(*window_), c.focused);
        EXPECT_EQ(ops_->ReadControlText(Control::InputBox), c.focused == "InputBox" ? "next" : "");
        EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
    }
}

TEST_F(ChatWindowTest, TranscriptIgnoresKeystrokesButCanBeCopied) {
    QPlainTextEdit* transcript = Edit(Control::TranscriptBox);
    QGuiApplication::clipboard()->setText("pasted");
    QTest::keyClicks(transcript, "typed");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete}) {
        QTest::keyClick(transcript, key);
    }
    QTest::keyClick(transcript, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());

    QTest::keyClick(transcript, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(transcript, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), transcript->toPlainText());
}

TEST_F(ChatWindowTest, EnterInTheInputBoxBreaksTheLineAndSendsNothing) {
    int runs = 0;
    routine_ = [&](WindowOperations&, std::stop_token) { return ++runs > 0; };
    QPlainTextEdit* input = Edit(Control::InputBox);
    // Shift+Enter puts a line separator (U+2028) into the box rather than a new paragraph; the
    // box shows both alike, and both must reach the service as a line break.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } breaks[] = {
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Enter, Qt::KeypadModifier},
        {Qt::Key_Return, Qt::ShiftModifier},
        {Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier},
    };
    for (const auto& lineBreak : breaks) {
        ops_->SetControlText(Control::InputBox, "");
        QTest::keyClicks(input, "first");
        QTest::keyClick(input, lineBreak.key, lineBreak.modifiers);
        QTest::keyClicks(input, "second");
        QTest::keyClick(input, lineBreak.key, lineBreak.modifiers);
        EXPECT_EQ(ops_->ReadControlText(Control::InputBox), "first\r\nsecond\r\n")
            << "key " << lineBreak.key << " with modifiers " << lineBreak.modifiers.toInt();
    }
    QApplication::processEvents();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(Send()->isEnabled());
}

TEST_F(ChatWindowTest, PastedLineAndParagraphSeparatorsReadBackAsLineBreaks) {
    QPlainTextEdit* input = Edit(Control::InputBox);
    QGuiApplication::clipboard()->setText(QString::fromUtf8("a\u2028b\u2029c\nd"));
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ops_->ReadControlText(Control::InputBox), "a\r\nb\r\nc\r\nd");
}

TEST_F(ChatWindowTest, TextsCrossToTheToolkitAndBackUnchanged) {
    const std::string texts[] = {
        "", "a\r\nb", "\r\n\r\n", "中文，标点\r\n第二行", "😀 and € outside GBK", "no\u00A0break",
    };
    for (const std::string& utf8 : texts) {
        const TextBuffer text = Utf8ToText(utf8);
        for (Control control : {Control::TranscriptBox, Control::InputBox, Control::SendButton}) {
            ops_->SetControlText(control, text);
            EXPECT_EQ(ops_->ReadControlText(control), text) << utf8;
        }
        EXPECT_EQ(Edit(Control::InputBox)->toPlainText().count('\r'), 0) << "Qt sees \\n breaks";
    }
}

TEST_F(ChatWindowTest, AppendMovesTheCaretToTheEndAndCannotBeUndone) {
    QPlainTextEdit* input = Edit(Control::InputBox);
    QTest::keyClicks(input, "ab");
    input->moveCursor(QTextCursor::Start);
    ops_->AppendEditText(Control::InputBox, "cd\r\ne");
    EXPECT_EQ(input->textCursor().position(), input->document()->characterCount() - 1);
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ops_->ReadControlText(Control::InputBox), "abcd\r\ne");

    input->moveCursor(QTextCursor::Start);
    ops_->AppendEditText(Control::InputBox, "");
    EXPECT_EQ(input->textCursor().position(), input->document()->characterCount() - 1);
    EXPECT_EQ(ops_->ReadControlText(Control::InputBox), "abcd\r\ne");

    QPlainTextEdit* transcript = Edit(Control::TranscriptBox);
    for (int i = 0; i < 100; ++i) ops_->AppendEditText(Control::TranscriptBox, "line\r\n");
    EXPECT_GT(transcript->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(transcript->viewport()->rect().contains(transcript->cursorRect()))
        << "the end is in view";
}

TEST_F(ChatWindowTest, AppendsFromAnotherThreadArriveInOrderAndAreDoneOnReturn) {
    std::atomic<bool> done = false;
    int notYetVisible = 0;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string piece = "<" + std::to_string(i) + ">";
            ops_->AppendEditText(Control::TranscriptBox, piece);
            if (!ops_->ReadControlText(Control::TranscriptBox).ends_with(piece)) ++notYetVisible;
        }
        ops_->SetControlDisabled(Control::SendButton, true);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(notYetVisible, 0);
    std::string expected = TextToUtf8(GreetingText());
    for (int i = 0; i < 200; ++i) expected += "<" + std::to_string(i) + ">";
    EXPECT_EQ(TextToUtf8(ops_->ReadControlText(Control::TranscriptBox)), expected);
    EXPECT_FALSE(Send()->isEnabled()) << "disabled before the call returned";
}

// A long paragraph without a line break, as a reply may be: Latin words, Chinese without any
// space, and characters outside the Basic Multilingual Plane (two UTF-16 units each).
std::string LongParagraph(std::string_view phrase, std::size_t bytes) {
    std::string paragraph;
    while (paragraph.size() < bytes) paragraph += phrase;
    return paragraph;
}

// UTF-8 text cut into pieces of about `bytes` bytes, never inside a character.
std::vector<std::string> Pieces(const std::string& utf8, std::size_t bytes) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t end = std::min(utf8.size(), at + bytes);
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
        pieces.push_back(utf8.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// The starts of the wrapped lines of the edit box's text, as offsets into its text without the
// block breaks: the transcript breaks a long paragraph into blocks, and must wrap it exactly as
// one block would be wrapped.
// From the block at `from` (a position in the document) on.
std::vector<int> LineStarts(const QPlainTextEdit& edit, int from = 0) {
    std::vector<int> starts;
    const QTextDocument* document = edit.document();
    int breaks = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++breaks) {
        if (block.position() + block.length() <= from) continue;
        document->documentLayout()->blockBoundingRect(block);  // lays the block out
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            starts.push_back(block.position() - breaks + layout->lineAt(i).textStart());
        }
    }
    return starts;
}

std::vector<int> OneBlockLineStarts(const QPlainTextEdit& edit, const QString& text) {
    const QTextDocument* document = edit.document();
    QTextLayout layout(text, document->defaultFont());
    layout.setTextOption(document->defaultTextOption());
    // The width the box gives its lines, from its first block laid out.
    document->documentLayout()->blockBoundingRect(document->begin());
    const qreal width = document->begin().layout()->lineAt(0).width();
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// However a long paragraph comes in (set at once, appended whole, or in pieces of any size from
// another thread), it reads back and copies exactly, wraps as one paragraph would, and leaves
// the caret at the end, in view. Of text that came in faster than the box lays it out, the part
// above the view may wait to be wrapped until the UI thread has a moment: the lines in view wrap
// as one at once, all of them once the UI thread has run its events for a while.
TEST_F(ChatWindowTest, ALongParagraphReadsBackCopiesAndWrapsAsOne) {
    QPlainTextEdit* transcript = Edit(Control::TranscriptBox);
    const struct {
        const char* name;
        std::string text;
        // Characters outside the Basic Multilingual Plane may wrap a little differently where
        // the paragraph is broken into blocks (a line a character or two longer or shorter).
        bool wrapsAsOne;
    } paragraphs[] = {
        {"Latin", LongParagraph("Velmora streams this reply. ", 60000), true},
        {"Chinese", LongParagraph("流式回复的一段很长的文字没有换行也没有空格", 60000), true},
        {"emoji", LongParagraph("a😀bc😀😀 ", 60000), false},
    };
    enum class Way { Set, AppendWhole, AppendFromAWorker };
    const struct {
        const char* name;
        Way way;
        std::size_t pieceBytes;
    } ways[] = {
        {"set", Way::Set, 0},
        {"appended whole", Way::AppendWhole, 0},
        {"one character at a time", Way::AppendFromAWorker, 1},
        {"pieces of 13 bytes", Way::AppendFromAWorker, 13},
        {"pieces of 20000 bytes", Way::AppendFromAWorker, 20000},
    };
    for (const auto& paragraph : paragraphs) {
        const TextBuffer text = Utf8ToText(paragraph.text);
        const QString shown = QString::fromStdString(paragraph.text);
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(paragraph.name) + ", " + way.name);
            ops_->SetControlText(Control::TranscriptBox, way.way == Way::Set ? text : "");
            if (way.way == Way::AppendWhole) ops_->AppendEditText(Control::TranscriptBox, text);
            if (way.way == Way::AppendFromAWorker) {
                std::atomic<bool> done = false;
                std::thread worker([&] {
                    for (const std::string& piece : Pieces(paragraph.text, way.pieceBytes)) {
                        ops_->AppendEditText(Control::TranscriptBox, Utf8ToText(piece));
                    }
                    ops_->SetControlDisabled(Control::SendButton, false);  // after the appends
                    done = true;
                });
                EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 60000));
                worker.join();
            }
            if (way.way != Way::Set) {
                EXPECT_EQ(transcript->textCursor().position(),
                          transcript->document()->characterCount() - 1);
                EXPECT_TRUE(transcript->viewport()->rect().contains(transcript->cursorRect()))
                    << "the end is in view";
            }
            EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), text);
            EXPECT_GT(transcript->document()->blockCount(), 2) << "not broken into blocks";
            if (paragraph.wrapsAsOne) {
                EXPECT_TRUE(WaitUntil([&] { return !Transcript()->HasUnjoinedBlocks(); }));
                EXPECT_EQ(LineStarts(*transcript), OneBlockLineStarts(*transcript, shown));
                EXPECT_TRUE(transcript->viewport()->rect().contains(transcript->cursorRect()) ||
                            way.way == Way::Set)
                    << "the end still in view";
            }

            QTest::keyClick(transcript, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(transcript, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
            // A selection across a break between blocks: the break is not in the copy.
            const int breakAt = transcript->document()->findBlockByNumber(1).position();
            QTextCursor across(transcript->document());
            across.setPosition(breakAt - 5);
            across.setPosition(breakAt + 5, QTextCursor::KeepAnchor);
            transcript->setTextCursor(across);
            QTest::keyClick(transcript, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), shown.mid(breakAt - 5, 9));

            if (way.way != Way::Set) {
                ops_->AppendEditText(Control::TranscriptBox, "");
                EXPECT_EQ(transcript->textCursor().position(),
                          transcript->document()->characterCount() - 1);
                EXPECT_FALSE(transcript->textCursor().hasSelection());
                EXPECT_TRUE(transcript->viewport()->rect().contains(transcript->cursorRect()))
                    << "the end is in view";
            }
        }
    }
}

// Where each line of each paragraph of text (with "\n" breaks) begins when it is laid out as one
// block per paragraph, as offsets into the text without its line breaks.
std::vector<int> ParagraphLineStarts(const QPlainTextEdit& edit, const QString& text) {
    std::vector<int> starts;
    int offset = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            starts.push_back(offset);
            continue;
        }
        for (int start : OneBlockLineStarts(edit, paragraph)) starts.push_back(offset + start);
        offset += static_cast<int>(paragraph.size());
    }
    return starts;
}

// Of an append far larger than the view, the part above the view goes in unwrapped and is
// wrapped at the UI thread's leisure. Meanwhile and after, the text reads back and copies
// exactly, a selection keeps its text and the view its place; in the end every paragraph wraps as
// one block, whatever line breaks the text holds and wherever they fall.
TEST_F(ChatWindowTest, ALargeAppendIsWrappedLaterKeepingTextSelectionAndView) {
    TranscriptEdit* transcript = Transcript();
    const std::string latin = LongParagraph("Velmora streams this reply. ", 30000);
    std::string shortLines;
    for (int i = 0; i < 4000; ++i) shortLines += "line " + std::to_string(i) + "\r\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"paragraphs", latin + "\r\n" + latin.substr(0, 20000) + "\r\n\r\n" + latin},
        {"breaks at both ends", "\r\n" + latin + latin + "\r\n"},
        // Breaks right where the text is cut into blocks of 8 K characters.
        {"breaks at the cuts", latin.substr(0, 8191) + "\r\n" + latin.substr(0, 8191) + "\r\n" +
                                   latin.substr(0, 8192) + "\r\n" + latin},
        {"short lines", shortLines},
        {"Chinese", LongParagraph("流式回复的一段很长的文字没有换行也没有空格", 60000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBuffer text = Utf8ToText(c.text);
        QString shown = QString::fromStdString(c.text);
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        ops_->SetControlText(Control::TranscriptBox, "");
        ops_->AppendEditText(Control::TranscriptBox, text);
        EXPECT_TRUE(transcript->HasUnjoinedBlocks()) << "all of it laid out at once";
        EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), text);
        EXPECT_TRUE(transcript->viewport()->rect().contains(transcript->cursorRect()))
            << "the end is in view";

        // The user selects some text in the middle and scrolls to it.
        QTextCursor selection(transcript->document());
        const int middle = transcript->document()->characterCount() / 2;
        selection.setPosition(middle);
        selection.setPosition(middle + 3000, QTextCursor::KeepAnchor);
        transcript->setTextCursor(selection);
        transcript->ensureCursorVisible();
        QTest::keyClick(transcript, Qt::Key_C, Qt::ControlModifier);
        const QString selected = QGuiApplication::clipboard()->text();
        const auto topOfView = [&] {
            const QTextCursor top = transcript->cursorForPosition({0, 0});
            return top.position() - top.blockNumber();  // an offset into the text
        };
        const int topBefore = topOfView();

        EXPECT_TRUE(WaitUntil([&] { return !transcript->HasUnjoinedBlocks(); }));
        EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), text);
        QTest::keyClick(transcript, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
        EXPECT_NEAR(topOfView(), topBefore, 200) << "the view stays where it was";
        EXPECT_EQ(LineStarts(*transcript), ParagraphLineStarts(*transcript, shown));
    }
}

// A worker's appends of every size, from many small ones to ones larger than the UI thread puts
// in at one turn and than the queue holds before the worker waits, arrive whole and in order:
// each of the worker's reads sees all of its earlier appends.
TEST_F(ChatWindowTest, AppendsOfEverySizeFromAWorkerArriveWholeAndInOrder) {
    const struct {
        const char* name;
        int count;
        std::size_t size;  // characters of each append, an emoji (two UTF-16 units) among them
    } cases[] = {
        {"many small", 3000, 3},
        {"larger than a turn", 3, ChatWindowOperations::kCharsPerTurn + 1000},
        {"larger than the queue", 2, ChatWindowOperations::kMostPendingChars + 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ops_->SetControlText(Control::TranscriptBox, "");
        std::string expected;
        std::atomic<bool> done = false;
        int outOfOrder = 0;
        std::thread worker([&] {
            for (int i = 0; i < c.count; ++i) {
                std::string piece = "<" + std::to_string(i) + ">";
                while (piece.size() < c.size) piece += piece.size() % 5 ? "x" : "😀";
                expected += piece;
                ops_->AppendEditText(Control::TranscriptBox, Utf8ToText(piece));
                if (i % 100 == 0 || c.size > 1000) {
                    outOfOrder +=
                        TextToUtf8(ops_->ReadControlText(Control::TranscriptBox)) != expected;
                }
            }
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 60000));
        worker.join();
        EXPECT_EQ(outOfOrder, 0);
        EXPECT_EQ(TextToUtf8(ops_->ReadControlText(Control::TranscriptBox)), expected);
    }
}

// Several workers append at once, small pieces and pieces larger than a turn, some of them
// waiting for room: every piece arrives whole, once, and each worker's pieces in the order of its
// calls.
TEST_F(ChatWindowTest, AppendsFromSeveralWorkersArriveWholeAndInEachWorkersOrder) {
    constexpr int kWorkers = 4;
    constexpr int kPieces = 600;
    // Piece i of worker w: "[w:i:" and its letter repeated, then "]"; every 100th one is long,
    // so long that the workers' long pieces together fill the queue.
    const auto piece = [](int worker, int i) {
        const auto letters = static_cast<std::size_t>(
            i % 100 == 0 ? ChatWindowOperations::kMostPendingChars / 3 : 1 + i % 7);
        return "[" + std::to_string(worker) + ":" + std::to_string(i) + ":" +
               std::string(letters, static_cast<char>('a' + worker)) + "]";
    };
    ops_->SetControlText(Control::TranscriptBox, "");
    std::atomic<int> finished = 0;
    std::vector<std::thread> workers;
    workers.reserve(kWorkers);
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPieces; ++i) {
                ops_->AppendEditText(Control::TranscriptBox, piece(w, i));
            }
            ++finished;
        });
    }
    EXPECT_TRUE(WaitUntil([&] { return finished == kWorkers; }, 60000));
    for (std::thread& worker : workers) worker.join();

    const std::string text = TextToUtf8(ops_->ReadControlText(Control::TranscriptBox));
    std::vector<int> next(kWorkers, 0);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t colon = text.find(':', at);
        ASSERT_NE(colon, std::string::npos) << "at " << at;
        const int worker = std::atoi(text.c_str() + at + 1);
        ASSERT_TRUE(worker >= 0 && worker < kWorkers) << "at " << at;
        const std::string expected = piece(worker, next[worker]);
        ASSERT_EQ(text.compare(at, expected.size(), expected), 0)
            << "worker " << worker << "'s piece " << next[worker] << " whole and next, at " << at;
        at += expected.size();
        ++next[worker];
    }
    EXPECT_EQ(next, std::vector<int>(kWorkers, kPieces));
}

// Text that comes in while the window paces its turns (after a turn that put in much text) is
// shown at a later turn of its own, without a caller that waits for it: whether it comes during
// such a turn (a stream of long pieces) or after it, nothing stays behind once a reply stops.
TEST_F(ChatWindowTest, TextThatWaitsForAPacedTurnIsShownWithoutAnyoneAsking) {
    const std::string longPiece(300, 'x');
    const struct {
        const char* name;
        int longPieces;
        bool afterTheFastTurn;  // the last piece waits until the long ones are shown
    } cases[] = {{"during the fast turns", 300, false}, {"after the fast turn", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 10; ++round) {
            std::string expected;
            for (int i = 0; i < c.longPieces; ++i) expected += longPiece;
            const std::string tail = "<" + std::to_string(round) + ">";
            std::atomic<bool> longShown = false;
            std::atomic<bool> finished = false;
            std::thread worker([&] {
                for (int i = 0; i < c.longPieces; ++i) {
                    ops_->AppendEditText(Control::TranscriptBox, longPiece);
                    // A stream, not a burst: pieces come in during the window's turns too.
                    if (c.longPieces > 1)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                while (c.afterTheFastTurn && !longShown) std::this_thread::yield();
                ops_->AppendEditText(Control::TranscriptBox, tail);
                finished = true;
            });
            // Read from the widget: a window operation would put the queued text in itself.
            const auto shows = [&](const std::string& text) {
                return WaitUntil(
                    [&] { return Transcript()->Text().endsWith(QString::fromStdString(text)); });
            };
            EXPECT_TRUE(!c.afterTheFastTurn || shows(expected)) << "round " << round;
            longShown = true;
            EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
            worker.join();
            EXPECT_TRUE(shows(expected + tail)) << "round " << round;
            if (HasFailure()) return;
            ops_->SetControlText(Control::TranscriptBox, "");
        }
    }
}

// A worker that pours text in while the window closes (the UI thread not taking it, so the
// worker comes to wait for room) is let go, and its later appends do nothing.
TEST_F(ChatWindowTest, ClosingLetsGoAWorkerThatPoursTextIn) {
    std::atomic<int> appends = 0;
    auto finished = std::async(std::launch::async, [&] {
        const TextBuffer piece(10000, 'x');
        for (int i = 0; i < 200; ++i) {
            ops_->AppendEditText(Control::TranscriptBox, piece);
            ++appends;
        }
    });
    while (appends < 3) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // most likely waiting now
    window_->close();
    window_.reset();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(appends, 200);
    QApplication::processEvents();  // nothing left queued to crash on
}

TEST_F(ChatWindowTest, AClickDisablesSendAndStartsExactlyOneWorker) {
    std::atomic<int> starts = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    routine_ = [&starts, released](WindowOperations& window, std::stop_token) {
        ++starts;
        const bool waited =
            released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        window.SetControlDisabled(Control::SendButton, false);
        return waited;
    };
    QTest::mouseClick(Send(), Qt::LeftButton);
    EXPECT_FALSE(Send()->isEnabled()) << "disabled by the click itself";
    EXPECT_TRUE(WaitUntil([&] { return starts == 1; }));
    QTest::mouseClick(Send(), Qt::LeftButton);
    release.set_value();
    EXPECT_TRUE(WaitUntil([&] { return Send()->isEnabled(); }));
    EXPECT_EQ(starts, 1);
}

TEST_F(ChatWindowTest, AClickOnADisabledSendDoesNothing) {
    std::atomic<int> starts = 0;
    routine_ = [&](WindowOperations&, std::stop_token) { return ++starts > 0; };
    ops_->SetControlDisabled(Control::SendButton, true);
    QTest::mouseClick(Send(), Qt::LeftButton);
    QTest::keyClick(Edit(Control::InputBox), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(starts, 0);
}

TEST_F(ChatWindowTest, SendStaysEnabledWhenNoThreadStarts) {
    bool ran = false;
    routine_ = [&](WindowOperations&, std::stop_token) { return ran = true; };
    Open([](const std::function<void()>&) { return false; });
    QTest::mouseClick(Send(), Qt::LeftButton);
    EXPECT_TRUE(Send()->isEnabled());
    EXPECT_FALSE(ran);
}

TEST_F(ChatWindowTest, ThePumpRunsOtherThreadsCallsOnlyOnTheWindowThread) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
        ProcessPendingWindowEvents();  // not the window's thread: nothing to do, returns at once
        ops_->AppendEditText(Control::TranscriptBox, "pumped");
        done = true;
    });
    for (int i = 0; i < kWaitMs && !done; ++i) {
        ProcessPendingWindowEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_TRUE(ops_->ReadControlText(Control::TranscriptBox).ends_with("pumped"));
}

TEST_F(ChatWindowTest, EscStopsTheRunningExchangeWhicheverControlHasTheFocus) {
    // A service that sends the start of a reply and then nothing until the client closes.
    std::atomic<int> closesSeen = 0;
    testsupport::TestServer service(
        [&](const testsupport::ReceivedRequest&, testsupport::ResponseWriter& response) {
            response.Write(std::string(testing::kStreamHead) +
                           testsupport::ChunkedPiece(standin::ContentEvent("so far")));
            if (response.AwaitClientClose()) ++closesSeen;
        });
    const ChatConfig config{.url = service.Url("/v1/chat/completions"),
                            .key = "sk-window-esc",
                            .model = "gpt-3.5-turbo",
                            .configFile = "/nowhere/velmora.conf",
                            .connectTimeLimit = std::chrono::seconds(60),
                            .idleTimeLimit = std::chrono::seconds(60)};
    routine_ = [config](WindowOperations& window, std::stop_token stop) {
        return SendChatMessage(window, config, nullptr, stop);
    };
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    const auto transcript = [this] {
        return TextToUtf8(ops_->ReadControlText(Control::TranscriptBox));
    };

    // Where the focus is when Esc is pressed, and where it is once the reply has stopped: the input
    // box, unless the user has put it elsewhere meanwhile.
    const struct {
        const char* name;
        QWidget* focus;  // null: where the click on Send left it
        std::string focusAfter;
    } cases[] = {
        {"where the click left it", nullptr, "InputBox"},
        {"in the input box", Edit(Control::InputBox), "InputBox"},
        {"in the transcript", Edit(Control::TranscriptBox), "TranscriptBox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = transcript();
        ops_->SetControlText(Control::InputBox, "question");
        QTest::mouseClick(Send(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return transcript().ends_with("so far"); }));
        if (c.focus) c.focus->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(WaitUntil([&] { return Send()->isEnabled(); })) << "not stopped";
        const std::string stopped =
            before + "我说：question\r\n\r\nAI说：so far\r\n（已停止）\r\n\r\n";
        EXPECT_EQ(transcript(), stopped);
        EXPECT_EQ(FocusedControl(*window_), c.focusAfter);
        EXPECT_TRUE(WaitUntil([&] {
            return closesSeen == static_cast<int>(service.Requests().size());
        })) << "the service did not see the connection closed";

        // A second Esc finds nothing to stop.
        QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(WaitUntil([&] { return transcript() != stopped; }, 100));
        EXPECT_TRUE(Send()->isEnabled());
    }
}

TEST_F(ChatWindowTest, EscWhileNoExchangeRunsDoesNothing) {
    std::atomic<int> stoppedAtStart = 0;
    std::atomic<int> runs = 0;
    routine_ = [&](WindowOperations& window, std::stop_token stop) {
        stoppedAtStart += stop.stop_requested();
        window.SetControlDisabled(Control::SendButton, false);
        return ++runs > 0;
    };
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QPlainTextEdit* input = Edit(Control::InputBox);
    input->setFocus();
    QTest::keyClicks(input, "draft");
    QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(ops_->ReadControlText(Control::InputBox), "draft");
    EXPECT_EQ(ops_->ReadControlText(Control::TranscriptBox), GreetingText());
    EXPECT_TRUE(Send()->isEnabled());

    // Neither that Esc nor one after an exchange has ended stops the next exchange.
    for (int click = 1; click <= 2; ++click) {
        QTest::mouseClick(Send(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return runs == click && Send()->isEnabled(); }));
        QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
    }
    EXPECT_EQ(stoppedAtStart, 0);
}

TEST_F(ChatWindowTest, ClosingReleasesAWaitingWorkerAndLaterOperationsDoNothing) {
    std::atomic<bool> calling = false;
    std::promise<TextBuffer> afterClose;
    std::thread worker([&] {
        calling = true;
        ops_->AppendEditText(Control::TranscriptBox, "never shown");  // the UI thread is not
        ops_->SetControlText(Control::InputBox, "x");                 // pumping: these wait
        afterClose.set_value(ops_->ReadControlText(Control::TranscriptBox));
    });
    while (!calling) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // most likely inside the wait now
    window_->close();
    window_.reset();
    auto result = afterClose.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    worker.join();
    EXPECT_EQ(result.get(), "");
    ops_->SetControlDisabled(Control::SendButton, true);  // on the UI thread too: no effect
    QApplication::processEvents();                        // and nothing left queued to crash on
}

#ifdef VELMORA_CHECK_THREADS
TEST_F(ChatWindowTest, AWidgetTouchedOffTheUiThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([this] { window_->ControlWidget(Control::InputBox); }).join(),
                 "runs off the UI thread");
}
#endif

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
