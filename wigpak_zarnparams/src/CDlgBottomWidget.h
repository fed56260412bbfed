// The row of buttons at the foot of the parameter dialogs: "&Suggestion",
// "&Default", "&Ok" and "&Cancel" under a separator line. The form lays them
// out; CDlgBottomWidget starts with the two optional buttons hidden, and the
// dialog that places the bar shows the ones it supports and connects them.
#pragma once

#include <QtWidgets/QWidget>

class QFrame;
class QGridLayout;
class QPushButton;

namespace zarn {

class CDlgBottomWidget_skel : public QWidget {
    Q_OBJECT
public:
    explicit CDlgBottomWidget_skel(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags flags = {});
    ~CDlgBottomWidget_skel() override;

    QFrame* line8;
    QPushButton* m_pSuggestionButton;
    QPushButton* m_pDefaultButton;
    QPushButton* m_pOkButton;
    QPushButton* m_pCancelButton;

protected:
    QGridLayout* CDlgBottomWidget_skelLayout;
    void changeEvent(QEvent* event) override;

protected slots:
    virtual void languageChange();
};

// The bar as the dialogs use it: "&Suggestion" and "&Default" hidden.
class CDlgBottomWidget : public CDlgBottomWidget_skel {
public:
    explicit CDlgBottomWidget(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags flags = {});
};

}  // namespace zarn
