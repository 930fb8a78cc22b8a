#include "app/qt/ChatWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <utility>

#include "app/conversation/StartUp.h"
#include "app/qt/TranscriptEdit.h"
#include "app/qt/UiThreadCheck.h"
#include "app/qt/WindowEvents.h"

namespace velmora {
namespace {

// Shows an edit box's selection only while the box has the keyboard focus, as a Windows edit
// control without ES_NOHIDESEL does.
class SelectionHider final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            auto* edit = static_cast<QPlainTextEdit*>(watched);
            QPalette palette = edit->palette();
            const bool focused = event->type() == QEvent::FocusIn;
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                palette.setColor(group, QPalette::Highlight,
                                 focused ? QApplication::palette().color(group, QPalette::Highlight)
                                         : Qt::white);
                palette.setColor(
                    group, QPalette::HighlightedText,
                    focused ? QApplication::palette().color(group, QPalette::HighlightedText)
                            : Qt::black);
            }
            edit->setPalette(palette);
        }
        return false;
    }
};

// Gives InputBox the keyboard focus back when an exchange ends. Qt hands the focus of a button
// being disabled to the next control, the read-only transcript, where whatever the user types
// next is lost. Instead the focus waits on the window itself, which takes no keys, and when Send
// is enabled again it goes to InputBox, unless the user has put it somewhere meanwhile (into the
// transcript to copy text, say).
class InputFocusReturner final : public QObject {
public:
    InputFocusReturner(QPushButton* sendButton, QWidget* inputBox)
        : QObject(sendButton), sendButton_(sendButton), inputBox_(inputBox) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != sendButton_) return false;
        QWidget* window = sendButton_->window();
        if (event->type() == QEvent::FocusOut) {
            // Qt moves the focus on before it tells the button that it is disabled.
            focusHandedOn_ = !sendButton_->isEnabled();
        } else if (event->type() == QEvent::EnabledChange) {
            if (!sendButton_->isEnabled() && std::exchange(focusHandedOn_, false)) {
                window->setFocus(Qt::OtherFocusReason);
            } else if (sendButton_->isEnabled() && window->focusWidget() == window) {
                inputBox_->setFocus(Qt::OtherFocusReason);
            }
        }
        return false;
    }

private:
    QPushButton* sendButton_;
    QWidget* inputBox_;
    bool focusHandedOn_ = false;
};

template <typename Edit>
Edit* MakeEditBox(QWidget* window, const QRect& geometry) {
    auto* edit = new Edit(window);
    edit->setGeometry(geometry);
    edit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPalette palette = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    edit->setPalette(palette);
    edit->installEventFilter(new SelectionHider(edit));
    return edit;
}

// A 16-pixel font of normal weight whose face has Chinese glyphs: the default face when it has
// them, else the first face that does.
QFont ChineseInputFont() {
    QFont font = QApplication::font();
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty() && !chinese.contains(QFontInfo(font).family())) {
        font.setFamilies({chinese.first()});
    }
    return font;
}

}  // namespace

ChatWindow::ChatWindow(ExchangeRoutine routine, SendClickHandler::ThreadStarter startThread,
                       std::shared_ptr<Conversation> conversation)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      transcriptBox_(MakeEditBox<TranscriptEdit>(this, {16, 8, 512, 312})),
      inputBox_(MakeEditBox<QPlainTextEdit>(this, {16, 344, 432, 48})),
      sendButton_(new QPushButton(this)),
      operations_(
          std::make_shared<ChatWindowOperations>(this, transcriptBox_, inputBox_, sendButton_)),
      clickHandler_(operations_, std::move(routine), std::move(startThread)),
      conversation_(std::move(conversation)) {
    AssertOnUiThread();
    setWindowTitle(QStringLiteral("Velmora"));
    setFixedSize(kOuterSize);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    inputBox_->setFont(ChineseInputFont());

    sendButton_->setGeometry(456, 345, 72, 48);
    sendButton_->setAutoDefault(false);
    sendButton_->setDefault(false);
    operations_->SetControlText(Control::SendButton, SendButtonCaption());
    connect(sendButton_, &QPushButton::clicked, this, [this] { clickHandler_.OnClick(); });
    sendButton_->installEventFilter(new InputFocusReturner(sendButton_, inputBox_));
    inputBox_->setFocus(Qt::OtherFocusReason);
    if (conversation_ && conversation_->IsOn()) {
        // From whichever control has the focus. While a reply runs (Send disabled) the key does
        // nothing, so the mark never lands inside a reply.
        auto* newConversationKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
        newConversationKey->setContext(Qt::WindowShortcut);
        connect(newConversationKey, &QShortcut::activated, this, [this] {
            if (sendButton_->isEnabled()) StartNewConversation(*operations_, *conversation_);
        });
    }
    // Esc stops the running exchange from whichever control has the focus; the edit boxes leave
    // the key to the window's shortcuts.
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey->setContext(Qt::WindowShortcut);
    connect(stopKey, &QShortcut::activated, this, [this] { clickHandler_.OnStop(); });

    PlaceOnScreen();
    detail::SetWindowEventThread(std::this_thread::get_id());
    OnChatWindowCreated(*operations_);
}

ChatWindow::~ChatWindow() {
    AssertOnUiThread();
    detail::SetWindowEventThread({});
    operations_->Close();
}

QWidget* ChatWindow::ControlWidget(Control control) const {
    return operations_->Widget(control);
}

bool ChatWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            FitFrame();
            break;
        default:
            break;
    }
    return handled;
}

void ChatWindow::FitFrame() {
    AssertOnUiThread();
    // A window manager tells the frame's size only after it has put the window on screen (the
    // frame window moves the inside, so a move event follows), and may change it later. The outer
    // size includes the frame, so the inside shrinks by it; the window is centred once the frame
    // is first known, and stays where the user may have moved it after that.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame == frame_) return;
    const bool firstFrame = frame_.isNull();
    frame_ = frame;
    setFixedSize(kOuterSize.shrunkBy(frame));
    if (firstFrame) PlaceOnScreen();
}

void ChatWindow::PlaceOnScreen() {
    AssertOnUiThread();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - kOuterSize.width()) / 2,
         area.y() + (area.height() - kOuterSize.height()) / 2);
}

}  // namespace velmora
