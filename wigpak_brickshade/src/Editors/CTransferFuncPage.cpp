/*
 * Lays out a page around a curve widget and turns the user's actions into signals for the colour
 * table, the blend mode and the blend scale. The table lives in the curve widget and the signal
 * carries its address, so the slots for reset, blend scale and loading rebuild it before they
 * emit. Edits of the curve arrive through the widget's own signal and are passed on as they come,
 * while the choice of a channel stays within the page. Saving writes the control points together
 * with the table; loading replaces the points only after the file's checks have passed.
 */
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"

#include <iostream>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CValueMapFileVersionHandling.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "wigpak_brickshade/Editors/CTransferFuncWidget.h"
#include "wigpak_brickshade/Editors/ColorTableFile.h"
#include "wigpak_brickshade/Editors/FormHelpers.h"

CTransferFuncPageBase::CTransferFuncPageBase(QWidget* parent, const char* name) : QWidget(parent) {
    setObjectName(QString::fromLatin1(name ? name : "CTransferFuncPageBase"));
    CTransferFuncPageBaseLayout = new QGridLayout(this);
    CTransferFuncPageBaseLayout->setObjectName("CTransferFuncPageBaseLayout");
    Kalo::Form::SetMarginSpacing(CTransferFuncPageBaseLayout, 11, 6);

    m_TransferFuncWidget = new Kalo::CTransferFuncWidget(this, "m_TransferFuncWidget");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // A new policy starts without the height-for-width flag, so the widget's own setting is
    // carried over before the policy is replaced.
    policy.setHeightForWidth(m_TransferFuncWidget->sizePolicy().hasHeightForWidth());
    m_TransferFuncWidget->setSizePolicy(policy);
    CTransferFuncPageBaseLayout->addWidget(m_TransferFuncWidget, 0, 0, 1, 3);

    buttonGroup19 = new QGroupBox(this);
    buttonGroup19->setObjectName("buttonGroup19");
    QHBoxLayout* channels = Kalo::Form::ColumnBox<QHBoxLayout>(buttonGroup19);
    m_ChannelButtons = new QButtonGroup(buttonGroup19);
    // Makes the four check boxes act like radio buttons: checking one clears the others.
    m_ChannelButtons->setExclusive(true);
    // Addresses of the members, so that the loop can fill them in. The index also becomes the
    // button id, which SlotChannelChange uses to look up the channel; the order here and there
    // must agree.
    QCheckBox** boxes[4] = {&checkBox48, &checkBox49, &checkBox50, &checkBox51};
    const char* names[4] = {"checkBox48", "checkBox49", "checkBox50", "checkBox51"};
    for (int i = 0; i < 4; ++i) {
        *boxes[i] = new QCheckBox(buttonGroup19);
        (*boxes[i])->setObjectName(names[i]);
        channels->addWidget(*boxes[i]);
        m_ChannelButtons->addButton(*boxes[i], i);
    }
    // Only marks the box. The group's idClicked signal answers clicks, so SlotChannelChange does
    // not run for this.
    checkBox48->setChecked(true);
    CTransferFuncPageBaseLayout->addWidget(buttonGroup19, 1, 0, 1, 3);

    textLabel1_2 = Kalo::Form::Label(this, "textLabel1_2");
    CTransferFuncPageBaseLayout->addWidget(textLabel1_2, 2, 0);
    BlendModeBox = new QComboBox(this);
    BlendModeBox->setObjectName("BlendModeBox");
    BlendModeBox->setEditable(false);
    CTransferFuncPageBaseLayout->addWidget(BlendModeBox, 2, 1, 1, 2);

    textLabel1_3 = Kalo::Form::Label(this, "textLabel1_3");
    CTransferFuncPageBaseLayout->addWidget(textLabel1_3, 3, 0);
    BlendSlider = Kalo::Form::Slider(this, "BlendSlider", 1, 100, 1);
    CTransferFuncPageBaseLayout->addWidget(BlendSlider, 3, 1, 1, 2);

    m_pResetBtn = Kalo::Form::Button(this, "m_pResetBtn");
    m_LoadTableButton = Kalo::Form::Button(this, "m_LoadTableButton");
    m_SaveTableButton = Kalo::Form::Button(this, "m_SaveTableButton");
    CTransferFuncPageBaseLayout->addWidget(m_pResetBtn, 4, 0);
    CTransferFuncPageBaseLayout->addWidget(m_LoadTableButton, 4, 1);
    CTransferFuncPageBaseLayout->addWidget(m_SaveTableButton, 4, 2);
    CTransferFuncPageBaseLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 1);

    // Needs the widgets above and fills the blend mode box, which is empty until now.
    languageChange();
    Kalo::Form::InitialSize(this, QSize(300, 427));

    // textActivated answers the user's choice only, so refilling the box in languageChange sends
    // no blend mode. The slots connected here are pure virtual in this class and resolve to the
    // derived class's versions when called.
    connect(BlendModeBox, &QComboBox::textActivated, this, &CTransferFuncPageBase::SlotBlendChange);
    connect(m_ChannelButtons, &QButtonGroup::idClicked, this, &CTransferFuncPageBase::SlotChannelChange);
    connect(m_TransferFuncWidget, &Kalo::CTransferFuncWidget::SignalChange, this,
            &CTransferFuncPageBase::SlotFunctionChange);
    connect(m_pResetBtn, &QPushButton::clicked, this, &CTransferFuncPageBase::SlotReset);
    connect(m_LoadTableButton, &QPushButton::clicked, this, &CTransferFuncPageBase::SlotLoadTableBtn);
    connect(m_SaveTableButton, &QPushButton::clicked, this, &CTransferFuncPageBase::SlotSaveTableBtn);
    connect(BlendSlider, &QSlider::valueChanged, this, &CTransferFuncPageBase::SlotBlendSlider);

    Kalo::Form::TabOrder({checkBox48, checkBox49, checkBox50, checkBox51, BlendModeBox, BlendSlider, m_pResetBtn,
                          m_LoadTableButton, m_SaveTableButton});
}

void CTransferFuncPageBase::languageChange() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("CTransferFuncPageBase", text); };
    setWindowTitle(tr("Form2"));
    buttonGroup19->setTitle(tr("Channels"));
    checkBox48->setText(tr("Red"));
    checkBox49->setText(tr("Green"));
    checkBox50->setText(tr("Blue"));
    checkBox51->setText(tr("Alpha"));
    textLabel1_2->setText(tr("Blend mode:"));
    // Without clearing, a second call would list the modes twice. Refilling puts the selection
    // back on the first entry.
    BlendModeBox->clear();
    // SlotBlendChange compares the text of the chosen entry, so an entry renamed or added here
    // needs the same text there, or choosing it throws.
    BlendModeBox->addItem(tr("normal"));
    BlendModeBox->addItem(tr("MIP"));
    BlendModeBox->addItem(tr("X-Ray"));
    textLabel1_3->setText(tr("Blend scale:"));
    m_pResetBtn->setText(tr("Reset"));
    m_LoadTableButton->setText(tr("Load table"));
    m_SaveTableButton->setText(tr("Save table"));
}

namespace Kalo {

CTransferFuncPage::CTransferFuncPage(QWidget* parent, const char* name) : CTransferFuncPageBase(parent, name) {}

void CTransferFuncPage::SetHistogram(const THistogram* histogram) { m_TransferFuncWidget->m_pHistogram = histogram; }

// Forwards the pointer without rebuilding the table, so the caller has to have brought it up to
// date. Besides the curve widget's signal, the render manager's Apply button comes through here.
void CTransferFuncPage::SlotFunctionChange(const TTable* table) {
    if (table) emit SignalFunctionChange(table);
}

void CTransferFuncPage::SlotReset() {
    m_TransferFuncWidget->Reset();
    // Has to precede the emit, since listeners read the widget's own table through the pointer and
    // not a snapshot made for them.
    m_TransferFuncWidget->UpdateTable();
    emit SignalFunctionChange(&m_TransferFuncWidget->m_Table);
}

void CTransferFuncPage::SlotBlendChange(const QString& text) {
    if (text == QLatin1String("normal"))
        emit SignalBlendChange(BLEND_NORMAL);
    else if (text == QLatin1String("MIP"))
        emit SignalBlendChange(BLEND_MIP);
    else if (text == QLatin1String("X-Ray"))
        emit SignalBlendChange(BLEND_XRAY);
    else
        throw TELV::CException("CTransferFuncPage::SlotBlendChange", "Unknown blend mode selected.", nullptr);
}

void CTransferFuncPage::SlotBlendSlider(int value) {
    if (value < 1 || value > 100) return;
    // The scale falls as the slider rises: 1 gives 0.99, 50 gives 0.5 and 100 gives 0. Dividing by
    // 100.0 keeps the fraction that an integer division would drop.
    emit SignalBlendScaleChange(static_cast<float>(1.0 - value / 100.0));
    // The table follows the scale, so a directly connected listener already has the new scale when
    // the table reaches it.
    m_TransferFuncWidget->UpdateTable();
    emit SignalFunctionChange(&m_TransferFuncWidget->m_Table);
}

void CTransferFuncPage::SlotChannelChange(int id) {
    static const int channels[4] = {CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE, CHANNEL_ALPHA};
    // Keeps the index within the four entries of the array.
    if (id < 0 || id > 3)
        throw TELV::CException("CTransferFuncPage::SlotChannelChange", "Unknown channel button pressed", nullptr);
    m_TransferFuncWidget->SetChannelMode(channels[id]);
}

namespace {

// A table that could not be saved or loaded: the user is told why, in the
// page's error box.
void ShowFailure(QWidget* page, const char* reason) {
    // The reason is decoded as UTF-8, so exception texts with other characters than ASCII have to
    // be in that encoding.
    TELV::CDialogHook::Message(page, QMessageBox::Critical, QStringLiteral("Error..."), QString::fromUtf8(reason),
                               QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace

// Cancelling the file dialog returns before the table is rebuilt or anything is written.
void CTransferFuncPage::SlotSaveTableBtn() {
    TELV::CFileDialog dialog("table.ct", c_szColorTableTypes, TELV::CFileDialog::SAVE_OVERWRITE, this);
    if (!dialog.WasFileSelected()) return;
    try {
        // The file holds both the control points and the table computed from them; rebuilding
        // first makes the two agree.
        m_TransferFuncWidget->UpdateTable();
        std::unique_ptr<TELV::CValueMap> map =
            ColorTableToMap(m_TransferFuncWidget->Function(), m_TransferFuncWidget->m_Table);
        // Comes after the map is complete, so a failure while building it reaches the handlers
        // below before WriteColorTable is called.
        WriteColorTable(dialog.FilePath(), *map);
    } catch (const TELV::CException& e) {
        // The console gets the formatted text of the exception, the user the plain reason.
        std::cout << "TELV-EXCEPTION:" << e.FormattedWhat() << std::endl;
        ShowFailure(this, e.what());
    } catch (const std::exception& e) {
        // Nothing may leave a slot: Qt would end the program.
        std::cout << "TELV-EXCEPTION:" << e.what() << std::endl;
        ShowFailure(this, e.what());
    }
}

// Reads the file, checks its stamps, checks that control points are present, and only then
// replaces the curves. An early return on the way leaves the current curves as they were and emits
// nothing.
void CTransferFuncPage::SlotLoadTableBtn() {
    TELV::CFileDialog dialog(c_szColorTableTypes, this);
    if (!dialog.WasFileSelected()) return;
    const std::string path = dialog.FilePath();
    try {
        // The map is owned here and freed on each way out, including the early returns and
        // exceptions.
        std::unique_ptr<TELV::CValueMap> map = ReadColorTable(path);
        TELV::CValueMapFileVersionHandling stamps(c_szColorTableId, c_szColorTableVersion);
        // When the check fails, the slot returns without a message of its own.
        if (!stamps.VerifyLoadedMapWithErrorMessageBox(*map, path.c_str(), "ZARN colortable", "LoadColorTable"))
            return;
        // Tested before the conversion, so that a file without this entry gets its own message.
        if (!map->HasEntry("controlpoints")) {
            TELV::CDialogHook::Message(this, QMessageBox::Critical, QStringLiteral("Error..."),
                                       QStringLiteral("The loaded colortable has no control points points"),
                                       QMessageBox::Ok, QMessageBox::Ok);
            return;
        }
        // The points are taken over only when every channel was read whole.
        m_TransferFuncWidget->SetCtrlPoints(ControlPointsFromMap(*map));
    } catch (const TELV::CException& e) {
        std::cerr << "TELV-EXCEPTION:" << e.FormattedWhat() << std::endl;
        ShowFailure(this, e.what());
        return;
    }
    // Reached only after the new points are in place, as the failures handled above have returned.
    // The table is computed from those points; this slot takes no table from the file.
    m_TransferFuncWidget->UpdateTable();
    emit SignalFunctionChange(&m_TransferFuncWidget->m_Table);
    m_TransferFuncWidget->update();
}

}  // namespace Kalo
