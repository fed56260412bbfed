#pragma once

#include <QtWidgets/QTextEdit>

namespace TELV {

// A text edit for one-line attributes that need more room than a line edit:
// pasted or dropped text loses its line breaks. Typed Return and Enter are
// filtered by the widget that embeds it.
class CNoNewLinesTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit CNoNewLinesTextEdit(QWidget* parent = nullptr, const char* name = nullptr);

public Q_SLOTS:
    // Pastes the clipboard, then removes every line break from the text.
    void paste();

protected:
    void insertFromMimeData(const QMimeData* source) override;
};

} // namespace TELV
