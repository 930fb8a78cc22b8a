#include "app/qt/TranscriptEdit.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

#include "app/qt/UiThreadCheck.h"

namespace velmora {
namespace {

// The user state of a block that goes on the line of the block before it: the two are one
// paragraph, broken only to keep the layout of an append small.
constexpr int kContinuesLine = 1;

// Every insertion lays out the last block again, with the inserted text: a paragraph's last
// block is broken once it has more lines than this, and a long text goes in in pieces.
constexpr int kMostLines = 4;
constexpr qsizetype kLongestPiece = 8 * 1024;

bool ContinuesLine(const QTextBlock& block) {
    return block.userState() == kContinuesLine;
}

}  // namespace

TranscriptEdit::TranscriptEdit(QWidget* parent) : QPlainTextEdit(parent) {
    AssertOnUiThread();
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
}

void TranscriptEdit::SetText(QStringView text) {
    AssertOnUiThread();
    setPlainText(QString());
    QTextCursor cursor(document());
    InsertAtEnd(cursor, text);
    moveCursor(QTextCursor::Start);
}

void TranscriptEdit::AppendText(QStringView text) {
    AssertOnUiThread();
    // The caret goes to the end and the text in behind it; nothing is painted in between, so
    // the caret and the view are set once, with the caret behind the inserted text.
    QTextCursor cursor = textCursor();
    if (text.isEmpty()) {
        cursor.movePosition(QTextCursor::End);
    } else {
        InsertAtEnd(cursor, text);
        // The view goes to the end before the caret does: placing the caret, or scrolling in
        // view, lays out every block from the top of the view down to the caret, which would be
        // all of the new text. With the view's updates off, scrolling only notes the new top.
        viewport()->setUpdatesEnabled(false);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        viewport()->setUpdatesEnabled(true);
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

QString TranscriptEdit::Text() const {
    AssertOnUiThread();
    QString text;
    text.reserve(document()->characterCount());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin() && !ContinuesLine(block)) text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

QMimeData* TranscriptEdit::createMimeDataFromSelection() const {
    AssertOnUiThread();
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        // The break before this block is selected when the block starts after the selection's.
        if (block.position() > start && !ContinuesLine(block)) text += QLatin1Char('\n');
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        text += block.text().mid(from, to - from);
    }
    // Qt's own copy gives the line breaks a pasted text put inside a paragraph as "\n" too.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void TranscriptEdit::InsertAtEnd(QTextCursor& cursor, QStringView text) {
    cursor.clearSelection();
    while (!text.isEmpty()) {
        qsizetype length = std::min<qsizetype>(text.size(), kLongestPiece);
        if (length < text.size() && text[length - 1].isHighSurrogate()) --length;
        // As one edit, the cursor works out where it stands on its line only when asked, not at
        // every step; the document lays the piece out when the edit ends.
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.first(length).toString());
        cursor.endEditBlock();
        text = text.sliced(length);
        // Before the view follows the text: a broken block in view is laid out again.
        BreakLongLastBlock();
    }
}

void TranscriptEdit::BreakLongLastBlock() {
    const QTextBlock last = document()->lastBlock();
    const QTextLayout* layout = last.layout();
    const int lines = layout ? layout->lineCount() : 0;
    if (lines <= kMostLines) return;
    // The last two lines may still change as text joins them (a growing word moves down a line,
    // a mark that may not begin a line pulls the character before it along); the lines before
    // them stay as they are, so the block breaks where the second last line begins.
    const int keptLines = lines - 2;
    // A block that is broken is laid out again when it is painted. So when the block is taller
    // than the view, it also breaks at the first line in view while the end is shown (with a
    // line to spare): the part above stays out of view, and is laid out again only if the user
    // scrolls to it.
    int firstInView = keptLines;
    for (qreal height = 0; firstInView > 0 && height < viewport()->height(); --firstInView) {
        height += layout->lineAt(firstInView - 1).height();
    }
    firstInView = std::max(0, firstInView - 1);

    QTextBlockFormat format = last.blockFormat();
    format.setLayoutDirection(last.textDirection());  // that of the paragraph's first block
    QTextCursor breakAt(document());
    // As one edit, the cursor does not work out where it stands on its line.
    breakAt.beginEditBlock();
    int linesAfter = lines;
    for (int line : {keptLines, firstInView}) {
        if (line == 0 || (line == firstInView && line == keptLines)) continue;
        // The later break first, so that the earlier one's position still holds.
        breakAt.setPosition(last.position() + layout->lineAt(line).textStart());
        breakAt.insertBlock(format);
        breakAt.block().setUserState(kContinuesLine);
        // The parts keep their lines, which the view counts to scroll before it lays them out.
        breakAt.block().setLineCount(linesAfter - line);
        linesAfter = line;
    }
    document()->findBlock(last.position()).setLineCount(linesAfter);
    breakAt.endEditBlock();
}

}  // namespace velmora
