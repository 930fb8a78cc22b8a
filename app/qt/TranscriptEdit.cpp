#include "app/qt/TranscriptEdit.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

#include "app/qt/UiThreadCheck.h"

namespace velmora {
namespace {

// The user state of a block that goes on the line of the block before it: the two are one
// paragraph, broken only to keep the layout of an append small.
constexpr int kContinuesLine = 1;
// The same, but broken anywhere rather than where a wrapped line begins: the block is shown as if
// it began a line until JoinNextBlock() joins it to the block before.
constexpr int kJoinPending = 2;

// Every insertion lays out the last block again, with the inserted text: a paragraph's last
// block is broken once it has more lines than this, and a long text goes in in pieces.
constexpr int kMostLines = 4;
constexpr qsizetype kLongestPiece = 8 * 1024;

// Of an append much larger than the view shows, the view's worth of text and half as much again
// is laid out at once; the rest waits, unseen above the view. An append is that much larger
// when it has at least kLeastUnlaidOut characters more.
constexpr qsizetype kLeastUnlaidOut = 1024;
// The blocks put in without layout are joined once no append has had to skip the layout for this
// long: while a reply outruns the box, the box keeps up with the reply first.
constexpr int kJoinDelayMs = 50;

bool ContinuesLine(const QTextBlock& block) {
    return block.userState() == kContinuesLine || block.userState() == kJoinPending;
}

// The longest start of text at most `most` long that does not end inside a surrogate pair.
qsizetype PieceLength(QStringView text, qsizetype most) {
    qsizetype length = std::min(text.size(), most);
    if (length > 1 && length < text.size() && text[length - 1].isHighSurrogate()) --length;
    return length;
}

void LayOut(const QTextBlock& block) {
    block.document()->documentLayout()->blockBoundingRect(block);
}

}  // namespace

TranscriptEdit::TranscriptEdit(QWidget* parent)
    : QPlainTextEdit(parent), joinTimer_(new QTimer(this)) {
    AssertOnUiThread();
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    joinTimer_->setSingleShot(true);
    connect(joinTimer_, &QTimer::timeout, this, [this] { JoinNextBlock(); });
}

void TranscriptEdit::SetText(QStringView text) {
    AssertOnUiThread();
    joinTimer_->stop();
    firstUnjoinedBlock_ = 0;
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
        if (const qsizetype laidOut = CharsToLayOut(); text.size() > laidOut + kLeastUnlaidOut) {
            InsertMostlyUnlaidOut(cursor, text, laidOut);
        } else {
            InsertAtEnd(cursor, text);
        }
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

bool TranscriptEdit::HasUnjoinedBlocks() const {
    AssertOnUiThread();
    return FirstUnjoinedBlock().isValid();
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
        const qsizetype length = PieceLength(text, kLongestPiece);
        // As one edit, the cursor works out where it stands on its line only when asked, not at
        // every step; the document lays the piece out when the edit ends.
        const QTextBlock formerLast = document()->lastBlock();
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.first(length).toString());
        KeepGlyphsOfLastBlockOnly(formerLast);
        cursor.endEditBlock();
        text = text.sliced(length);
        // Before the view follows the text: a broken block in view is laid out again.
        BreakLongLastBlock();
    }
}

void TranscriptEdit::InsertMostlyUnlaidOut(QTextCursor& cursor, QStringView text,
                                           qsizetype laidOut) {
    QTextBlockFormat format = document()->lastBlock().blockFormat();
    format.setLayoutDirection(document()->lastBlock().textDirection());
    const QStringView end = text.sliced(PieceLength(text, text.size() - laidOut));
    text.chop(end.size());
    cursor.clearSelection();
    // The view's top goes to where the last block starts: a view whose top line lies inside a
    // block lays that block out to place itself, which after the edit would be the last block
    // with the first piece of text. The view goes to the end after the edit, and paints nothing
    // in between.
    viewport()->setUpdatesEnabled(false);
    verticalScrollBar()->setValue(document()->lastBlock().firstLineNumber());
    viewport()->setUpdatesEnabled(true);
    // As one edit that spans several blocks, which Qt's plain text layout leaves to be laid out
    // when they are shown: the view lays out the blocks at the end that it shows, the end
    // broken off into a block of its own. The other blocks' counts of lines are guesses till
    // they are laid out, for the view to scroll by.
    // The first piece goes on in the block that is there; a piece that starts a line of its own
    // needs no break.
    const auto insertPiece = [&](QStringView piece, bool first) {
        if (!first && !piece.startsWith(u'\n')) {
            cursor.insertBlock(format);
            cursor.block().setUserState(kJoinPending);
        }
        cursor.insertText(piece.toString());
        QTextBlock(cursor.block())
            .setLineCount(std::max(1, static_cast<int>(cursor.block().length() / charsPerLine_)));
    };
    const QTextBlock formerLast = document()->lastBlock();
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (bool first = true; !text.isEmpty(); first = false) {
        const qsizetype length = PieceLength(text, kLongestPiece);
        insertPiece(text.first(length), first);
        text = text.sliced(length);
    }
    insertPiece(end, false);
    KeepGlyphsOfLastBlockOnly(formerLast);
    cursor.endEditBlock();
    // The end stays one block, laid out once: breaking it would have it laid out again, and the
    // next large append leaves it as it is. A small one breaks it then.
    LayOut(document()->lastBlock());
    joinTimer_->start(kJoinDelayMs);
}

qsizetype TranscriptEdit::CharsToLayOut() const {
    const int viewLines = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 1;
    return std::clamp<qsizetype>(viewLines * charsPerLine_ * 3 / 2, 1024, kLongestPiece);
}

void TranscriptEdit::KeepGlyphsOfLastBlockOnly(const QTextBlock& formerLast) {
    const QTextBlock last = document()->lastBlock();
    if (formerLast.isValid() && formerLast != last) formerLast.layout()->setCacheEnabled(false);
    last.layout()->setCacheEnabled(true);
}

QTextBlock TranscriptEdit::FirstUnjoinedBlock() const {
    QTextBlock block = document()->findBlockByNumber(firstUnjoinedBlock_);
    if (!block.isValid()) block = document()->begin();
    while (block.isValid() && block.userState() != kJoinPending) block = block.next();
    return block;
}

void TranscriptEdit::JoinNextBlock() {
    AssertOnUiThread();
    const QTextBlock unjoined = FirstUnjoinedBlock();
    if (!unjoined.isValid()) return;
    const QTextBlock before = unjoined.previous();
    if (!before.isValid()) {  // nothing to join to; it begins the text
        QTextBlock(unjoined).setUserState(-1);
        joinTimer_->start(0);
        return;
    }
    // The view keeps showing the text it shows: at the end, or from the same line on. A cursor
    // keeps its place in the text across the edits below.
    const bool viewAtEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QTextCursor topOfView(document());
    if (const QTextBlock top = firstVisibleBlock(); top.isValid()) {
        LayOut(top);
        const int line = verticalScrollBar()->value() - top.firstLineNumber();
        topOfView.setPosition(top.position() + (line > 0 && line < top.layout()->lineCount()
                                                    ? top.layout()->lineAt(line).textStart()
                                                    : 0));
    }
    const int joinAt = before.length() - 1;  // where the unjoined text starts once joined
    const int state = before.userState();
    const int start = before.position();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(unjoined.position() - 1);
    cursor.setPosition(unjoined.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    QTextBlock joined = document()->findBlock(start);
    joined.setUserState(state);
    firstUnjoinedBlock_ = joined.blockNumber();
    LayOut(joined);
    const QTextLayout* layout = joined.layout();
    const int lines = layout->lineCount();

    // Where a line begins at the old break, the text after it was laid out right already.
    int lineAtJoin = -1;
    for (int line = 0; line < lines && lineAtJoin < 0; ++line) {
        if (layout->lineAt(line).textStart() == joinAt) lineAtJoin = line;
    }
    int breakAtLine = lineAtJoin;
    if (lineAtJoin < 0) {
        if (joined == document()->lastBlock()) {
            BreakLongLastBlock();
        } else {
            // The last line may now end elsewhere, so a block that goes on from it is joined
            // next, with that line only.
            QTextBlock next = joined.next();
            if (ContinuesLine(next)) next.setUserState(kJoinPending);
            breakAtLine = lines - 1;
        }
    }
    if (breakAtLine > 0) {
        QTextBlockFormat format = joined.blockFormat();
        format.setLayoutDirection(joined.textDirection());
        cursor.beginEditBlock();
        cursor.setPosition(joined.position() + layout->lineAt(breakAtLine).textStart());
        cursor.insertBlock(format);
        cursor.block().setUserState(kContinuesLine);
        if (lineAtJoin < 0) cursor.block().setLineCount(1);
        joined.setLineCount(breakAtLine);
        cursor.endEditBlock();
    }
    if (viewAtEnd) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        const QTextBlock top = topOfView.block();
        LayOut(top);
        const QTextLine line = top.layout()->lineForTextPosition(topOfView.positionInBlock());
        verticalScrollBar()->setValue(top.firstLineNumber() +
                                      (line.isValid() ? line.lineNumber() : 0));
    }
    if (FirstUnjoinedBlock().isValid() && !joinTimer_->isActive()) joinTimer_->start(0);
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
    charsPerLine_ = std::max(1, layout->lineAt(keptLines).textStart() / keptLines);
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
    KeepGlyphsOfLastBlockOnly(last);
    breakAt.endEditBlock();
}

}  // namespace velmora
