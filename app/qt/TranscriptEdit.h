#pragma once
// The transcript's edit box: read-only, and built for a reply that is one long paragraph. A
// paragraph laid out as one block is laid out whole again at every append, which for a paragraph
// of a megabyte keeps the UI thread busy for a good part of a second each time. So the box breaks
// a growing paragraph into blocks of a bounded length, each break where a wrapped line begins
// anyway, so that an append lays out the last few lines only and the text looks as it would in
// one block. Reading and copying join such blocks again: the text comes back exactly as it was
// put in.

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

class QMimeData;
class QTextCursor;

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

protected:
    // Copying and dragging take the selected text as it was put in.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void InsertAtEnd(QTextCursor& cursor, QStringView text);
    void BreakLongLastBlock();
};

}  // namespace velmora
