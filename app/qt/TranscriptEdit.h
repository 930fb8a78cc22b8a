#pragma once
// The transcript's edit box: read-only, and built for a reply that is one long paragraph. A
// paragraph laid out as one block is laid out whole again at every append, which for a paragraph
// of a megabyte keeps the UI thread busy for a good part of a second each time. So the box breaks
// a growing paragraph into blocks of a bounded length, each break where a wrapped line begins
// anyway, so that an append lays out the last few lines only and the text looks as it would in
// one block. Reading and copying join such blocks again: the text comes back exactly as it was
// put in.
//
// A reply may also come in faster than the box can lay it out: then most of a large append
// scrolls past above the view unseen. Such text goes in without being laid out, in blocks broken
// anywhere, and only the end that the view shows is laid out at once. Once the reply no longer
// outruns the box, the box joins those blocks again, a bounded piece at each turn of the UI
// thread, and breaks them where their wrapped lines begin.

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

class QMimeData;
class QTextBlock;
class QTextCursor;
class QTimer;

namespace velmora {

class TranscriptEdit final : public QPlainTextEdit {
public:
    // UI thread, as every member.
    explicit TranscriptEdit(QWidget* parent);

    // The whole text with "\n" line breaks; the caret at its start.
    void SetText(QStringView text);
    // Puts the caret at the end with an empty selection, scrolls it into view, then inserts text
    // ("\n" line breaks) there; the caret ends behind it, in view. The user cannot undo it.
    void AppendText(QStringView text);
    // The text as it was put in, with "\n" line breaks (and any U+2028 it holds).
    [[nodiscard]] QString Text() const;
    // Whether blocks put in without layout still wait to be joined (see above).
    [[nodiscard]] bool HasUnjoinedBlocks() const;

protected:
    // Copying and dragging take the selected text as it was put in.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void InsertAtEnd(QTextCursor& cursor, QStringView text);
    // Puts text at the end, laying out only its last laidOut characters (those in view); the
    // rest goes in unlaid out, in blocks broken anywhere.
    void InsertMostlyUnlaidOut(QTextCursor& cursor, QStringView text, qsizetype laidOut);
    // Characters the view shows a few times over, from the lines laid out so far.
    [[nodiscard]] qsizetype CharsToLayOut() const;
    void BreakLongLastBlock();
    // Within an edit that may have put new blocks at the end, before the edit ends: the last
    // block keeps its shaped glyphs after its layout, and formerLast (the last block before the
    // edit) no longer does. The end of the text is laid out, the caret placed in it and the view
    // painted at every turn; kept glyphs save shaping its text three times. Other blocks keep
    // none, so the memory this takes stays that of one block: a block lets go of its glyphs when
    // its text changes, as formerLast's does in every edit that calls this.
    void KeepGlyphsOfLastBlockOnly(const QTextBlock& formerLast);
    // Joins the first block put in without layout to the block before it and breaks the two
    // where wrapped lines begin; starts joinTimer_ again while more wait.
    void JoinNextBlock();
    [[nodiscard]] QTextBlock FirstUnjoinedBlock() const;

    QTimer* joinTimer_;
    // Characters of a wrapped line, from the last long block laid out.
    qsizetype charsPerLine_ = 80;
    // No block before this one waits to be joined.
    int firstUnjoinedBlock_ = 0;
};

}  // namespace velmora
