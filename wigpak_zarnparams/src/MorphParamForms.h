// The forms of the structuring-element dialogs: the 2-D element (square,
// rectangle, line, custom over four directions), the 3-D element (cube,
// cuboid, approximated ball, line, custom over thirteen directions) and the
// line-length dialog. They lay out the widgets with their texts, ranges and
// defaults; the classes derived from them read and keep the values.
//
// Choosing an entry of m_pStructElComboBox raises the stack page of the same
// index; setting the entry from code does not (only activated(int) does).
#pragma once

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace zarn {

// A bare widget meant to be embedded, with no buttons of its own. The widget members are raw
// pointers without initializers, so they hold nothing usable until the constructor has assigned
// them. They are public, and code that includes this header can reach them by name, so renaming or
// removing one breaks that code as well as the derived class.
class CMorphParam2DWidget_skel : public QWidget {
    Q_OBJECT
public:
    explicit CMorphParam2DWidget_skel(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags flags = {});
    ~CMorphParam2DWidget_skel() override;

    QLabel* textLabel3;
    QComboBox* m_pStructElComboBox;
    // Its pages are found by index alone, with no key tying a page to a combo box entry. Adding,
    // removing or moving an entry therefore has to be done in the combo box and in this stack
    // together.
    QStackedWidget* m_pWidgetStack;
    QWidget* WStackPage;
    QLabel* m_pFilterSizeLabel_2;
    QLabel* m_pFilterSizeLabel;
    QSpinBox* m_pSquareSizeSpinBox;
    QWidget* WStackPage_2;
    QLabel* m_pFilterSizeLabel_2_2;
    QLabel* m_pFilterSizeLabel_3;
    QSpinBox* m_pRectSizeXSpinBox;
    QLabel* m_pFilterSizeLabel_3_2;
    QSpinBox* m_pRectSizeYSpinBox;
    QWidget* WStackPage_3;
    QLabel* m_pFilterSizeLabel_2_4;
    QLabel* m_pFilterSizeLabel_5;
    QComboBox* m_pLineDirComboBox;
    QLabel* m_pFilterSizeLabel_5_2;
    QSpinBox* m_pLineSizeSpinBox;
    QWidget* WStackPage_4;
    QLabel* m_pFilterSizeLabel_2_5;
    QLabel* textLabel4;
    QLabel* m_pFilterSizeLabel_6;
    // Four boxes for four directions: a 3x3 neighbourhood has 8 neighbours, which form 4 opposite
    // pairs, and a direction and its reverse count as one.
    QSpinBox* m_pCustomSpinBox_0;
    QLabel* m_pFilterSizeLabel_6_2;
    QSpinBox* m_pCustomSpinBox_1;
    QLabel* textLabel4_2_2;
    QLabel* m_pFilterSizeLabel_6_3_2_3;
    QSpinBox* m_pCustomSpinBox_2;
    QLabel* m_pFilterSizeLabel_6_4_2_2;
    QSpinBox* m_pCustomSpinBox_3;

protected:
    QGridLayout* CMorphParam2DWidget_skelLayout;
    QGridLayout* WStackPageLayout;
    QGridLayout* WStackPageLayout_2;
    QGridLayout* WStackPageLayout_3;
    QGridLayout* WStackPageLayout_4;
    // Qt announces a newly installed translator to a widget as a change event, not as a signal, so
    // this override is the place where a form can learn that its texts need renewing.
    void changeEvent(QEvent* event) override;

protected slots:
    // Being virtual, it can be extended by a derived form, but a call made while this class's
    // constructor is running still lands in this class's version.
    virtual void languageChange();
};

// It repeats many member names of the 2-D form, yet the two share no base but QWidget, so code for
// one cannot take the other. The ball page comes in between here: the line page is declared
// fourth, against third in the 2-D form, and a page index is not portable between them.
class CMorphParam3DWidget_skel : public QWidget {
    Q_OBJECT
public:
    explicit CMorphParam3DWidget_skel(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags flags = {});
    ~CMorphParam3DWidget_skel() override;

    QLabel* textLabel3;
    QComboBox* m_pStructElComboBox;
    QStackedWidget* m_pWidgetStack;
    QWidget* WStackPage;
    QLabel* m_pFilterSizeLabel_2;
    QLabel* m_pFilterSizeLabel;
    QSpinBox* m_pCubeSizeSpinBox;
    QWidget* WStackPage_2;
    QLabel* m_pFilterSizeLabel_2_2;
    QLabel* m_pFilterSizeLabel_3;
    QSpinBox* m_pCuboidSizeXSpinBox;
    QLabel* m_pFilterSizeLabel_3_2;
    QSpinBox* m_pCuboidSizeYSpinBox;
    QLabel* m_pFilterSizeLabel_3_3;
    QSpinBox* m_pCuboidSizeZSpinBox;
    QWidget* WStackPage_3;
    QLabel* m_pFilterSizeLabel_2_3;
    QLabel* m_pFilterSizeLabel_4;
    QSpinBox* m_pBallSizeSpinBox;
    QWidget* WStackPage_4;
    QLabel* m_pFilterSizeLabel_2_4;
    QLabel* m_pFilterSizeLabel_5;
    QComboBox* m_pLineDirComboBox;
    QLabel* m_pFilterSizeLabel_5_2;
    QSpinBox* m_pLineSizeSpinBox;
    QWidget* WStackPage_5;
    QLabel* m_pFilterSizeLabel_2_5;
    QLabel* textLabel4;
    QLabel* textLabel4_2;
    QLabel* textLabel4_2_2;
    // The custom direction rows, labels and spin boxes 0..12 in key order.
    QLabel* m_pCustomLabels[13];
    // The labels sit in an array but the spin boxes are separate members, so a loop over the
    // directions needs its own table of these pointers. Thirteen is the 3-D count of opposite
    // neighbour pairs: (27 - 1) / 2.
    QSpinBox* m_pCustomSpinBox_0;
    QSpinBox* m_pCustomSpinBox_1;
    QSpinBox* m_pCustomSpinBox_2;
    QSpinBox* m_pCustomSpinBox_3;
    QSpinBox* m_pCustomSpinBox_4;
    QSpinBox* m_pCustomSpinBox_5;
    QSpinBox* m_pCustomSpinBox_6;
    QSpinBox* m_pCustomSpinBox_7;
    QSpinBox* m_pCustomSpinBox_8;
    QSpinBox* m_pCustomSpinBox_9;
    QSpinBox* m_pCustomSpinBox_10;
    QSpinBox* m_pCustomSpinBox_11;
    QSpinBox* m_pCustomSpinBox_12;

protected:
    QGridLayout* CMorphParam3DWidget_skelLayout;
    QGridLayout* WStackPageLayout;
    QGridLayout* WStackPageLayout_2;
    QGridLayout* WStackPageLayout_3;
    QGridLayout* WStackPageLayout_4;
    QGridLayout* WStackPageLayout_5;
    void changeEvent(QEvent* event) override;

protected slots:
    virtual void languageChange();
};

// Unlike the two forms above this is a complete QDialog, so it can be run by itself and ends with
// a result code.
class CMorphParamLineDlg_skel : public QDialog {
    Q_OBJECT
public:
    explicit CMorphParamLineDlg_skel(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                     Qt::WindowFlags flags = {});
    ~CMorphParamLineDlg_skel() override;

    QLabel* textLabel1;
    QLabel* textLabel2;
    QFrame* frame4;
    QLabel* m_pFilterSizeLabel_2_2_2;
    QLabel* m_pFilterSizeLabel_3_2_2;
    QSpinBox* m_pLineLenSpinBox;
    QFrame* line1;
    QPushButton* pushButton1;
    QPushButton* pushButton2;

protected:
    QGridLayout* CMorphParamLineDlg_skelLayout;
    QGridLayout* frame4Layout;
    void changeEvent(QEvent* event) override;

protected slots:
    virtual void languageChange();
};

}  // namespace zarn
