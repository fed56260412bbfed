/*
 * Strips line breaks after each insertion from the clipboard or a drop, in the one method both go
 * through.
 */
#include "korgui/CNoNewLinesTextEdit.h"

#include <QtGui/QTextCursor>

namespace TELV {

CNoNewLinesTextEdit::CNoNewLinesTextEdit(QWidget* parent, const char* name) : QTextEdit(parent) {
    if (name) setObjectName(QString::fromLatin1(name));
    setAcceptRichText(false);
}

void CNoNewLinesTextEdit::paste() { QTextEdit::paste(); }

void CNoNewLinesTextEdit::insertFromMimeData(const QMimeData* source) {
    QTextEdit::insertFromMimeData(source);
    QString text = toPlainText();
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar::ParagraphSeparator);
    text.remove(QChar::LineSeparator);
    // Replacing the whole text resets the cursor, hence the move to the end. "a\nb" becomes "ab",
    // without a space.
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

} // namespace TELV
