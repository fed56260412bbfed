/*
 * Builds the statistics form out of nested layouts and connects its controls. Construction runs
 * from widgets to texts to size, and the signals are connected last. A derived dialog then writes
 * its values through the public label pointers, and since the two slots are virtual, the
 * connections made here reach its overrides.
 */
#include "wigpak_zarnparams/CDlgStatisticsSkel.h"

#include <QtCore/QEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include "sectionkit/CHistogramWidget.h"
#include "wigpak_zarnparams/FormHelpers.h"

namespace zarn {

using namespace Form;

namespace {
// Adds the vertical centring itself, so callers pass only the horizontal part. The minimum width
// keeps a column from narrowing when its number gets shorter; 0 leaves the width to the text.
QLabel* Aligned(QWidget* parent, const char* name, Qt::Alignment alignment, int minimumWidth) {
    QLabel* label = Label(parent, name);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setMinimumWidth(minimumWidth);
    return label;
}
// Giving the group to the constructor installs the column as the group's layout, and the group
// then owns it.
QVBoxLayout* GroupColumn(QGroupBox* group) {
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignTop);
    return column;
}
// The new layout has no parent, so it must be passed to addLayout on an outer layout, which takes
// ownership. Its margins are 0 because the enclosing group or dialog already keeps 11 pixels.
template <class Layout>
Layout* Inner(const char* name) {
    auto* layout = new Layout();
    layout->setObjectName(QString::fromLatin1(name));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}
}  // namespace

CDlgStatisticsSkel::CDlgStatisticsSkel(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "CDlgStatisticsSkel"));
    setModal(modal);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(0, 0);
    CDlgStatisticsSkelLayout = new QVBoxLayout(this);
    CDlgStatisticsSkelLayout->setObjectName(QStringLiteral("CDlgStatisticsSkelLayout"));
    CDlgStatisticsSkelLayout->setContentsMargins(11, 11, 11, 11);
    CDlgStatisticsSkelLayout->setSpacing(6);

    // This row holds the two groups side by side and joins the dialog's column only after both are
    // filled. The widgets inside are given their parent explicitly, as a layout not yet installed
    // has none to pass on.
    layout21 = Inner<QHBoxLayout>("layout21");
    grpHist = new QGroupBox(this);
    grpHist->setObjectName(QStringLiteral("grpHist"));
    QVBoxLayout* histColumn = GroupColumn(grpHist);
    // The grid has two rows and three columns: counts, histogram and spacer above, the bounds
    // below in column 1. Sharing that column lines the bounds up with the left and right edges of
    // the histogram.
    layout8 = Inner<QGridLayout>("layout8");
    layout7 = Inner<QVBoxLayout>("layout7");
    lblMaxCount = Aligned(grpHist, "lblMaxCount", Qt::AlignRight, 50);
    lblMaxCount->setLineWidth(1);
    layout7->addWidget(lblMaxCount);
    // The stretch between the two labels pushes the largest count to the top of the histogram and
    // the smallest towards its base.
    layout7->addItem(VExpanding(21, 220));
    lblMinCount = Aligned(grpHist, "lblMinCount", Qt::AlignRight, 50);
    layout7->addWidget(lblMinCount);
    layout7->addItem(VExpanding(20, 30));
    layout8->addLayout(layout7, 0, 0);
    wdgtHist = new SectionKit::CHistogramWidget(grpHist, "wdgtHist");
    // The histogram does not grow with the dialog; the spacer in column 2 takes the extra width.
    wdgtHist->setFixedSize(281, 300);
    layout8->addWidget(wdgtHist, 0, 1);
    layout8->addItem(HExpanding(41, 20), 0, 2);
    layout8->addItem(VFixed(20, 26), 1, 0);
    layout19 = Inner<QHBoxLayout>("layout19");
    lblLeftBound = Aligned(grpHist, "lblLeftBound", Qt::AlignLeft, 50);
    layout19->addWidget(lblLeftBound);
    layout19->addItem(new QSpacerItem(30, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));
    lblRightBound = Aligned(grpHist, "lblRightBound", Qt::AlignRight, 50);
    layout19->addWidget(lblRightBound);
    layout8->addLayout(layout19, 1, 1);
    layout8->addItem(HExpanding(41, 21), 1, 2);
    histColumn->addLayout(layout8);
    chckLogScale = new QCheckBox(grpHist);
    chckLogScale->setObjectName(QStringLiteral("chckLogScale"));
    chckLogScale->setChecked(false);
    histColumn->addWidget(chckLogScale);
    histColumn->addItem(VExpanding(51, 16));
    layout21->addWidget(grpHist);

    grpInfo = new QGroupBox(this);
    grpInfo->setObjectName(QStringLiteral("grpInfo"));
    QVBoxLayout* infoColumn = GroupColumn(grpInfo);
    layout15 = Inner<QGridLayout>("layout15");
    lblMin = Label(grpInfo, "lblMin");
    lblMinValue = Aligned(grpInfo, "lblMinValue", Qt::AlignRight, 75);
    lblMax = Label(grpInfo, "lblMax");
    lblMaxValue = Aligned(grpInfo, "lblMaxValue", Qt::AlignRight, 75);
    lblMean = Label(grpInfo, "lblMean");
    lblMeanValue = Aligned(grpInfo, "lblMeanValue", Qt::AlignRight, 75);
    lblStdDev = Label(grpInfo, "lblStdDev");
    lblStdDevValue = Aligned(grpInfo, "lblStdDevValue", Qt::AlignRight, 75);
    lblNotFinite = Label(grpInfo, "lblNotFinite");
    lblNotFiniteValue = Aligned(grpInfo, "lblNotFiniteValue", Qt::AlignRight, 75);
    // Rows 0 to 2 give the caption one column and the value two; rows 3 and 4 give the caption two
    // and the value one. The values still end at the same right edge, that of column 2.
    layout15->addWidget(lblMin, 0, 0);
    layout15->addWidget(lblMinValue, 0, 1, 1, 2);
    layout15->addWidget(lblMax, 1, 0);
    layout15->addWidget(lblMaxValue, 1, 1, 1, 2);
    layout15->addWidget(lblMean, 2, 0);
    layout15->addWidget(lblMeanValue, 2, 1, 1, 2);
    layout15->addWidget(lblStdDev, 3, 0, 1, 2);
    layout15->addWidget(lblStdDevValue, 3, 2);
    layout15->addWidget(lblNotFinite, 4, 0, 1, 2);
    layout15->addWidget(lblNotFiniteValue, 4, 2);
    // The explicit hide keeps this row out of sight when the dialog is shown, until a derived
    // dialog makes it visible.
    lblNotFinite->hide();
    lblNotFiniteValue->hide();
    infoColumn->addLayout(layout15);
    lblImageType = Aligned(grpInfo, "lblImageType", Qt::AlignHCenter, 0);
    infoColumn->addWidget(lblImageType);
    lblInfo = Aligned(grpInfo, "lblInfo", Qt::AlignHCenter, 0);
    infoColumn->addWidget(lblInfo);
    layout21->addWidget(grpInfo);
    CDlgStatisticsSkelLayout->addLayout(layout21);

    layout17 = Inner<QHBoxLayout>("layout17");
    btnExport = new QPushButton(this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    // Push buttons in a QDialog are auto-default unless told otherwise; switching it off here
    // keeps Enter from starting an export and leaves it to btnOk.
    btnExport->setAutoDefault(false);
    layout17->addWidget(btnExport);
    layout17->addItem(HExpanding(380, 21));
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    layout17->addWidget(btnOk);
    CDlgStatisticsSkelLayout->addLayout(layout17);

    // During construction this calls the version of this class, even if a derived class overrides
    // it. It precedes the resize because the size hint depends on the texts.
    languageChange();
    // The larger figure wins in each direction: a hint of 850 x 400 would give 850 x 468.
    resize(QSize(807, 468).expandedTo(minimumSizeHint()));
    // Connected after the check box got its start state, so building the form cannot call the
    // slot. Qt calls it virtually, so a derived ToggleLogScale is the one that runs.
    connect(chckLogScale, &QCheckBox::toggled, this, &CDlgStatisticsSkel::ToggleLogScale);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnExport, &QPushButton::clicked, this, &CDlgStatisticsSkel::CsvExport);
}

CDlgStatisticsSkel::~CDlgStatisticsSkel() = default;

void CDlgStatisticsSkel::changeEvent(QEvent* event) {
    // The texts are renewed first, and the event still goes on to QDialog for its own handling.
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

void CDlgStatisticsSkel::ToggleLogScale(bool) {
    qWarning("CDlgStatisticsSkel::ToggleLogScale(bool): Not implemented yet");
}

void CDlgStatisticsSkel::CsvExport() { qWarning("CDlgStatisticsSkel::CsvExport(): Not implemented yet"); }

// "&Ok" carries its accelerator (Alt+O) as its mnemonic; "Export..." has none.
void CDlgStatisticsSkel::languageChange() {
    const char* c = "CDlgStatisticsSkel";
    setWindowTitle(Tr(c, "Statistics"));
    grpHist->setTitle(Tr(c, "Histogram"));
    lblMaxCount->setText(Tr(c, "1"));
    lblMinCount->setText(Tr(c, "0"));
    lblLeftBound->setText(Tr(c, "0"));
    lblRightBound->setText(Tr(c, "1"));
    chckLogScale->setText(Tr(c, "Logarithmic Scale"));
    grpInfo->setTitle(Tr(c, "Statistics"));
    lblMin->setText(Tr(c, "Minimum"));
    lblMax->setText(Tr(c, "Maximum"));
    lblMean->setText(Tr(c, "Mean"));
    lblStdDev->setText(Tr(c, "StdDev"));
    lblNotFinite->setText(Tr(c, "Not finite"));
    lblNotFinite->setToolTip(Tr(c, "NaN and infinite values, left out of mean and deviation"));
    // When the form is being built, this runs before the body of the derived constructor, which
    // then replaces the zeros with the real figures.
    for (QLabel* value : {lblMinValue, lblMaxValue, lblMeanValue, lblStdDevValue, lblNotFiniteValue})
        value->setText(Tr(c, "0"));
    // These two have no placeholder: they stay blank until the derived dialog describes the image.
    lblImageType->setText(QString());
    lblInfo->setText(QString());
    btnExport->setText(Tr(c, "Export..."));
    btnOk->setText(Tr(c, "&Ok"));
}

}  // namespace zarn
