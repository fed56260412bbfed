/*
 * Lets the user place one or two grey-value thresholds while a preview, a histogram and an area
 * fraction follow along. The sliders hold the thresholds; the spin boxes mirror them for pixels
 * below 4 bytes and merely display text for 4-byte pixels. Changes of either end in BoundsUpdate,
 * which passes the bounds to the preview filter and the histogram and recomputes the fraction.
 * Float and 32-bit images are complete only after SetFloatRange or SetIntegerRange has been
 * called. The histogram widget and the preview drawer point into objects owned here, so those
 * pointers are renewed or cleared whenever the objects change.
 */
#include "wigpak_zarnparams/CBinarizeDialog.h"

#include <cstring>
#include <limits>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include "korgui/CTypedFields.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CHistogramWidget.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "wigpak_zarnparams/DialogCommon.h"
#include "wigpak_zarnparams/HistogramBuilders.h"
#include "Xelo/Algorithm/Labeling/LabelingData.h"

using namespace TELV;

namespace zarn {

CBinarizeDialog::CBinarizeDialog(QWidget* parent, const char* name, SectionKit::CSliceIterator& iterator,
                                 bool twoThresholds, const std::type_info& pixelType)
    : CPreviewDialog(parent, name, QStringLiteral("Binarization"), iterator, nullptr, nullptr),
      m_nBytesPerPixel(iterator.GetBytesPerPixel()),
      m_bTwoThresholds(twoThresholds),
      m_sPixelType(pixelType.name()) {
    const bool isFloat = pixelType == typeid(float);
    m_pFilter = std::make_unique<SectionKit::CBinarizationFilter>(isFloat);
    // The base class was constructed without filters, so it gets this one now; m_pFilter keeps the
    // ownership and the destructor takes the pointer back out of the drawer.
    ResetFilter(m_pFilter.get());
    if (pixelType == typeid(std::uint8_t)) {
        // The divisor is the number of grey values in one of 256 classes: 65536 / 256 = 256 for
        // 16-bit and 4294967296 / 256 = 16777216 for 32-bit pixels. Float has no fixed class width
        // and gets 0, which also selects the "MAX" text of the upper field. The largest value
        // matters only below 4 bytes, where it sets the control ranges.
        m_nLargest = 255, m_nDivisor = 1;
    } else if (pixelType == typeid(std::uint16_t)) {
        m_nLargest = 65535, m_nDivisor = 256;
    } else if (pixelType == typeid(std::uint32_t)) {
        m_nLargest = -1, m_nDivisor = 16777216;
    } else if (isFloat) {
        m_nLargest = 0, m_nDivisor = 0;
    } else {
        m_nLargest = 0, m_nDivisor = 1;
    }
    m_sliceControls = {m_pSliceLabel, SliceSlider(), SliceSpinBox()};

    InformationGroup()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pHistogram = new SectionKit::CHistogramWidget(InformationGroup(), "histogramframe");
    m_pHistogram->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    InformationGroup()->layout()->addWidget(m_pHistogram);

    if (m_bTwoThresholds) {
        setWindowTitle(QStringLiteral("Binarization"));
        InsertLowThresholdControls();
        m_pHighCaption = new QLabel(QStringLiteral("Upper threshold:"), ControlGroup());
        AddRow(m_pHighCaption, nullptr);
    } else {
        setWindowTitle(QStringLiteral("Threshold"));
        m_pHighCaption = new QLabel(QStringLiteral("Threshold:"), ControlGroup());
        AddRow(m_pHighCaption, nullptr);
    }
    // The caption must exist by now, because the spin box is made its buddy. The statistics
    // controls in turn must exist before SetUpForDimension, which hides or enables some of them.
    InsertHighThresholdControls();
    InsertStatisticsControls();
    const CImage* image = iterator.GetImagePtr();
    SetUpForDimension(image && IsTwoDimensional(*image));

    // Float and 32-bit images skip this first fill: their range arrives later through
    // SetFloatRange or SetIntegerRange, and a float histogram without a range would throw.
    if (!isFloat && pixelType != typeid(std::uint32_t)) {
        UpdateSliceHistogram();
        SetPreviewBounds();
        PreviewDrawer()->TriggerFilterUpdate();
        DrawSlice(CurrentSlice());
        UpdateAreaFraction();
    }
    OrigViewDrawer()->SetDrawAxisLabels(true);
    PreviewDrawer()->SetDrawAxisLabels(true);
}

CBinarizeDialog::~CBinarizeDialog() {
    // The drawers and the histogram widget outlive this body: they must not
    // keep pointers into what is freed here.
    PreviewDrawer()->SetFilterOperation(nullptr);
    m_pHistogram->SetHistogram(nullptr);
}

void CBinarizeDialog::AddRow(QWidget* left, QWidget* right) {
    // rowCount() is the row after the last one in use, so each call appends. A null widget leaves
    // its column empty, as for the Otsu button, which stands alone on the right.
    const int row = m_pControlLayout->rowCount();
    if (left) m_pControlLayout->addWidget(left, row, 0);
    if (right) m_pControlLayout->addWidget(right, row, 1);
}

void CBinarizeDialog::InsertLowThresholdControls() {
    auto* caption = new QLabel(QStringLiteral("Lower threshold:"), ControlGroup());
    AddRow(caption, nullptr);
    m_pLowSlider = new QSlider(Qt::Horizontal, ControlGroup());
    m_pLowSlider->setObjectName(QStringLiteral("LowSlider"));
    m_pLowSpin = new CTypedSpinBox(ControlGroup());  // keeps what was typed; Ok refuses what it cannot hold
    caption->setBuddy(m_pLowSpin);
    m_pLowSpin->setObjectName(QStringLiteral("LowSpinBox"));
    // Below 4 bytes each slider position is one grey value and the field can be typed into. With 4
    // bytes the slider has 257 coarse positions and the disabled field just shows the computed
    // threshold as its special value text.
    if (m_nBytesPerPixel < 4) {
        m_pLowSlider->setRange(0, m_nLargest);
        m_pLowSlider->setPageStep(1);
        m_pLowSlider->setValue(0);
        m_pLowSpin->setRange(0, m_nLargest);
        m_pLowSpin->setSingleStep(1);
        // Qt calls the slots in the order of connection, so the slider already holds the new value
        // when SlotBoundsUpdate reads it. The loop from field to slider and back ends by itself,
        // since setting an unchanged value emits no signal.
        connect(m_pLowSpin, &QSpinBox::valueChanged, m_pLowSlider, &QSlider::setValue);
        connect(m_pLowSpin, &QSpinBox::valueChanged, this, &CBinarizeDialog::SlotBoundsUpdate);
    } else {
        m_pLowSlider->setRange(0, 256);
        m_pLowSlider->setValue(0);
        m_pLowSpin->setRange(0, 256);
        m_pLowSpin->setSpecialValueText(QStringLiteral("0"));
        m_pLowSpin->setValue(m_pLowSpin->minimum());
        m_pLowSpin->setEnabled(false);
    }
    AddRow(m_pLowSlider, m_pLowSpin);
    // Connected after the initial values are set: a signal during construction would reach
    // BoundsUpdate, which uses the high slider and the histogram controls before they exist.
    connect(m_pLowSlider, &QSlider::valueChanged, this, &CBinarizeDialog::SlotLowSliderUpdate);
}

void CBinarizeDialog::InsertHighThresholdControls() {
    m_pHighSlider = new QSlider(Qt::Horizontal, ControlGroup());
    m_pHighSlider->setObjectName(QStringLiteral("HighSlider"));
    m_pHighSpin = new CTypedSpinBox(ControlGroup());
    m_pHighSpin->setObjectName(QStringLiteral("HighSpinBox"));
    m_pHighCaption->setBuddy(m_pHighSpin);
    if (m_nBytesPerPixel < 4) {
        // One more than the largest grey value, because the upper bound is exclusive: with 8-bit
        // pixels 256 is needed to keep 255 in the two-threshold form. In the one-threshold form
        // the same position keeps nothing.
        m_pHighSlider->setRange(0, m_nLargest + 1);
        m_pHighSlider->setPageStep(1);
        m_pHighSlider->setValue(m_nLargest + 1);
        m_pHighSpin->setRange(0, m_nLargest + 1);
        m_pHighSpin->setSingleStep(1);
        m_pHighSpin->setValue(m_nLargest + 1);
        connect(m_pHighSpin, &QSpinBox::valueChanged, m_pHighSlider, &QSlider::setValue);
        connect(m_pHighSpin, &QSpinBox::valueChanged, this, &CBinarizeDialog::SlotBoundsUpdate);
    } else {
        m_pHighSlider->setRange(0, 256);
        m_pHighSlider->setValue(256);
        m_pHighSpin->setRange(0, 256);
        m_pHighSpin->setSpecialValueText(m_nDivisor == 0 ? QStringLiteral("MAX")
                                                         : QString::asprintf("%u", 4294967295u));
        m_pHighSpin->setValue(m_pHighSpin->maximum());
        m_pHighSpin->setEnabled(false);
    }
    AddRow(m_pHighSlider, m_pHighSpin);
    connect(m_pHighSlider, &QSlider::valueChanged, this, &CBinarizeDialog::SlotHighSliderUpdate);
}

void CBinarizeDialog::InsertStatisticsControls() {
    QWidget* box = ControlGroup();
    m_pLogBox = new QCheckBox(QStringLiteral("Logarithmic scale"), box);
    m_pWholeBox = new QCheckBox(QStringLiteral("Whole image histogram"), box);
    m_pMean = new QLabel(QStringLiteral("???"), box);
    m_pStdDev = new QLabel(QStringLiteral("???"), box);
    m_pAreaCaption = new QLabel(QStringLiteral("Area fraction of current slice:"), box);
    m_pAreaValue = new QLabel(QStringLiteral("???"), box);
    m_pAreaValue->setObjectName(QStringLiteral("AreaValue"));
    m_pOtsu = new QPushButton(QStringLiteral("Otsu's threshold"), box);
    m_pLogBox->setObjectName(QStringLiteral("LogScaleBox"));
    m_pWholeBox->setObjectName(QStringLiteral("WholeImageBox"));
    m_pOtsu->setObjectName(QStringLiteral("OtsuButton"));
    AddRow(m_pLogBox, nullptr);
    AddRow(m_pWholeBox, nullptr);
    AddRow(new QLabel(QStringLiteral("Mean:"), box), m_pMean);
    AddRow(new QLabel(QStringLiteral("Standard deviation:"), box), m_pStdDev);
    AddRow(m_pAreaCaption, m_pAreaValue);
    AddRow(nullptr, m_pOtsu);
    // The caption changes with the histogram shown: room for the longest one.
    m_pAreaCaption->setMinimumWidth(
        m_pAreaCaption->fontMetrics().horizontalAdvance(QStringLiteral("Volume fraction of whole image:")));
    // Pixels of 4 bytes are offered the slice histogram only.
    m_pWholeBox->setEnabled(m_nBytesPerPixel != 4);
    // Enabled later, either at once for a two-dimensional image or, for a stack, while the
    // whole-image box is ticked.
    m_pOtsu->setEnabled(false);
    connect(m_pLogBox, &QCheckBox::toggled, this, &CBinarizeDialog::SlotLogToggled);
    connect(m_pWholeBox, &QCheckBox::toggled, this, &CBinarizeDialog::SlotBinarizeWholeImageToggled);
    connect(m_pOtsu, &QPushButton::clicked, this, &CBinarizeDialog::SlotCalculateOtsuThreshold);
}

// In a two-dimensional image the single slice is the whole image, so the slice controls and the
// whole-image box are hidden and Otsu works on the slice histogram. Only a stack gets the slice
// signals connected.
void CBinarizeDialog::SetUpForDimension(bool twoDimensional) {
    if (twoDimensional) {
        for (QWidget* w : m_sliceControls)
            if (w) w->hide();
        m_pWholeBox->setEnabled(false);
        m_pWholeBox->setChecked(false);
        m_pWholeBox->hide();
        m_pAreaCaption->setText(QStringLiteral("Area fraction of image:"));
        m_pOtsu->setEnabled(true);
    } else {
        for (QWidget* w : m_sliceControls)
            if (w) w->show();
        connect(SliceSlider(), &QSlider::valueChanged, this, &CBinarizeDialog::SlotChangeSlice);
        connect(SliceSpinBox(), &QSpinBox::valueChanged, this, &CBinarizeDialog::SlotChangeSlice);
    }
}

int CBinarizeDialog::CurrentSlice() const { return SliceSlider() ? SliceSlider()->value() : 0; }

// Built anew on each call, so that a range set after construction takes effect in the next
// threshold computed. The slider gives only its limits; the caller passes the position.
StThresholdScale CBinarizeDialog::Scale(const QSlider* slider) const {
    StThresholdScale s;
    s.sliderMin = slider->minimum();
    s.sliderMax = slider->maximum();
    s.rangeSet = RangeSet();
    s.rangeMin = FMin();
    s.rangeMax = FMax();
    s.bytesPerPixel = m_nBytesPerPixel;
    s.divisor = m_nDivisor;
    return s;
}

double CBinarizeDialog::GetLowThreshold() const {
    // The low slider is never created in the one-threshold form, so this check also guards the
    // null pointer.
    if (!m_bTwoThresholds) return 0.0;
    return Scale(m_pLowSlider).Threshold(m_pLowSlider->value());
}

double CBinarizeDialog::GetHighThreshold() const { return Scale(m_pHighSlider).Threshold(m_pHighSlider->value()); }

void CBinarizeDialog::SliderUpdate(QSlider*, QSpinBox* spin, double threshold) {
    if (m_nBytesPerPixel < 4) return;
    // The field shows a rounded text only: with a range set, 0.12345 appears as 0.12. The
    // threshold itself is computed from the slider position again whenever it is asked for.
    const QString text = RangeSet() ? QString::asprintf("%6.2g", threshold) : QString::asprintf("%.0f", threshold);
    spin->setSpecialValueText(text);
    spin->setValue(spin->minimum());
    // The special text shows only at the minimum: repaint it in place.
    spin->update();
    // Called directly because the field of a 4-byte image has no connection to SlotBoundsUpdate.
    BoundsUpdate();
}

void CBinarizeDialog::LowSliderUpdate(int value) {
    // Marks the change as a slider move for everything called from here. Dragging sets the field,
    // whose signal reaches BoundsUpdate inside this scope, so the other slider may be pushed.
    // After typing, the field's own SlotBoundsUpdate runs once this scope has ended, and nothing
    // is pushed.
    const CSliderMove move(m_nSliderMoves);
    if (m_nBytesPerPixel < 4) {
        m_pLowSpin->setValue(value);
        return;
    }
    SliderUpdate(m_pLowSlider, m_pLowSpin, GetLowThreshold());
}

void CBinarizeDialog::HighSliderUpdate(int value) {
    const CSliderMove move(m_nSliderMoves);
    if (m_nBytesPerPixel < 4) {
        m_pHighSpin->setValue(value);
        return;
    }
    SliderUpdate(m_pHighSlider, m_pHighSpin, GetHighThreshold());
}

void CBinarizeDialog::SlotLowSliderUpdate(int value) {
    // The slots wrap plain methods so that SetFloatRange and SetIntegerRange can call those
    // methods directly, with their exceptions going straight to the caller instead of through
    // m_slots.
    m_slots.Run(this, [&] { LowSliderUpdate(value); });
}

void CBinarizeDialog::SlotHighSliderUpdate(int value) {
    m_slots.Run(this, [&] { HighSliderUpdate(value); });
}

void CBinarizeDialog::SlotBoundsUpdate() {
    m_slots.Run(this, [&] { BoundsUpdate(); });
}

// Brings everything shown in line with the sliders. It is the high slider that gives way: with the
// high one at 100, dragging the low one to 120 moves the high one to 120 too. That setValue enters
// this method a second time, where the thresholds are equal and the push does not repeat.
void CBinarizeDialog::BoundsUpdate() {
    // A slider pushed past the other one takes it along; a threshold typed
    // into its field is left as typed (Ok refuses a lower above the upper).
    if (m_bTwoThresholds && m_nSliderMoves > 0 && GetLowThreshold() > GetHighThreshold())
        m_pHighSlider->setValue(m_pLowSlider->value());
    // The filter needs its new bounds before the drawer is told to apply it again.
    SetPreviewBounds();
    PreviewDrawer()->TriggerFilterUpdate();
    if (m_bTwoThresholds)
        m_pHistogram->SlotSetLowBounds(
            static_cast<unsigned char>(Scale(m_pLowSlider).Mark(m_pLowSlider->value(), GetLowThreshold())));
    m_pHistogram->SlotSetHighBounds(
        static_cast<unsigned char>(Scale(m_pHighSlider).Mark(m_pHighSlider->value(), GetHighThreshold())));
    UpdateAreaFraction();
    Update();
    // A threshold changed by hand is no longer Otsu's. Slice changes and the whole-image box also
    // pass through here and clear the flag, even if the thresholds stay where they were.
    m_bOtsu = false;
}

void CBinarizeDialog::accept() {
    // The typed texts are checked first, so the comparison below works on values the fields could
    // accept. Equal thresholds pass. Disabled fields, those of 4-byte images, are left out of the
    // comparison because they rest at their minimum and carry the threshold only as text.
    if (!AcceptTypedFields(*this)) return;
    // The upper threshold of two cannot lie below the lower one.
    if (m_bTwoThresholds && m_pHighSpin->isEnabled() && m_pHighSpin->value() < m_pLowSpin->value()) {
        ShowRefusal(*this,
                    InvalidValueText(QStringLiteral("Upper threshold"), m_pHighSpin->text(),
                                     QString::number(m_pLowSpin->value()), QString::number(m_pHighSpin->maximum())),
                    m_pHighSpin);
        return;
    }
    CPreviewDialog::accept();
}

// The counts behind the histogram on display, or null while none has been computed, as in a float
// dialog before its range is set. The pointer is good only until the histogram is rebuilt.
const std::vector<std::uint32_t>* CBinarizeDialog::ShownCounts() const {
    if (m_pWholeBox->isChecked() && m_pWholeHistogram) return &m_pWholeHistogram->m_histogram;
    if (m_pSliceHistogram) return &m_pSliceHistogram->m_histogram;
    return nullptr;
}

void CBinarizeDialog::SetPreviewBounds() {
    // Two thresholds keep lower <= v < upper; one threshold keeps what the
    // threshold tool keeps, v >= threshold.
    if (m_bTwoThresholds) m_pFilter->SetBounds(GetLowThreshold(), GetHighThreshold());
    else m_pFilter->SetBounds(GetHighThreshold(), std::numeric_limits<double>::infinity());
}

void CBinarizeDialog::UpdateAreaFraction() {
    const std::vector<std::uint32_t>* h = ShownCounts();
    if (!h) return;
    const int top = m_pHighSlider->maximum();
    double fraction = 0;
    if (m_nBytesPerPixel == 2) {
        // Counted per grey value, as the tools keep them (the histogram's
        // 256 classes would count whole classes of 256 values).
        const std::vector<std::uint64_t>& counts = LevelCounts16();
        // Slider positions are grey values here, so they index the counts directly: 1000 and 1001
        // keep exactly the value 1000. With one threshold the end is counts.size(), 65536, so
        // 65535 is included.
        const std::size_t low = m_bTwoThresholds ? std::size_t(m_pLowSlider->value()) : std::size_t(m_pHighSlider->value());
        const std::size_t high = m_bTwoThresholds ? std::size_t(m_pHighSlider->value()) : counts.size();
        double total = 0, kept = 0;
        for (std::size_t v = 0; v < counts.size(); ++v) {
            total += double(counts[v]);
            if (v >= low && v < high) kept += double(counts[v]);
        }
        // Without any pixels the fraction is 0 rather than a division by zero.
        fraction = total > 0 ? kept / total * 100.0 : 0.0;
    } else {
        // With one threshold the kept part runs from the slider position to the top of the scale.
        fraction = m_bTwoThresholds ? AreaFraction(*h, m_pLowSlider->value(), m_pHighSlider->value(), top)
                                    : AreaFraction(*h, m_pHighSlider->value(), top, top);
    }
    m_pAreaValue->setText(QStringLiteral("%1 %").arg(QString::number(fraction, 'f', 2)));
}

void CBinarizeDialog::UpdateSliceHistogram() {
    // The whole-image histogram does not depend on the slice, so it stays on display; the callers
    // need not check the box themselves.
    if (m_pWholeBox->isChecked()) return;
    m_pSliceHistogram.reset();
    // The widget points into the histogram just freed. Cleared here, it holds no stale pointer
    // even if the range check below throws.
    m_pHistogram->SetHistogram(nullptr);
    const bool isFloat = m_sPixelType == typeid(float).name();
    if (isFloat && !RangeSet())
        throw CException("CBinarizeDialog", "Need min and max information to compute slice histogram from float data.",
                         nullptr);
    const std::vector<unsigned char>& bytes = (*m_pIterator)[static_cast<unsigned int>(CurrentSlice())];
    m_pSliceHistogram = std::make_unique<CHistorizerSingleSlice>(bytes, m_nBytesPerPixel, m_sPixelType,
                                                                 isFloat ? FMin() : 0.0f, isFloat ? FMax() : 0.0f);
    m_pHistogram->SetHistogram(&m_pSliceHistogram->m_histogram);
    m_pMean->setText(QString::number(m_pSliceHistogram->m_dMean, 'g', 6));
    m_pStdDev->setText(QString::number(m_pSliceHistogram->m_dStdDev, 'g', 6));
}

void CBinarizeDialog::RefreshPreview() {
    SetPreviewBounds();
    PreviewDrawer()->TriggerFilterUpdate();
    DrawSlice(CurrentSlice());
}

void CBinarizeDialog::SlotBinarizeWholeImageToggled(bool on) {
    m_slots.Run(this, [&] {
        if (on) {
            // Built on the first tick and kept when the box is cleared, so ticking it again costs
            // no second pass over the image.
            if (!m_pWholeHistogram) m_pWholeHistogram = std::make_unique<binarize::CHistorizerWholeImage>(*m_pIterator->GetImagePtr());
            m_pMean->setText(QString::number(m_pWholeHistogram->m_dMean, 'g', 6));
            m_pStdDev->setText(QString::number(m_pWholeHistogram->m_dStdDev, 'g', 6));
            m_pHistogram->SetHistogram(&m_pWholeHistogram->m_histogram);
            m_pAreaCaption->setText(QStringLiteral("Volume fraction of whole image:"));
            m_pOtsu->setEnabled(true);
        } else {
            m_pAreaCaption->setText(QStringLiteral("Area fraction of current slice:"));
            m_pOtsu->setEnabled(false);
            // The box already reads as unticked when toggled is emitted, so this call does rebuild
            // the slice histogram and put it back into the widget.
            UpdateSliceHistogram();
            RefreshPreview();
        }
        BoundsUpdate();
    });
}

void CBinarizeDialog::SlotChangeSlice(int) {
    m_slots.Run(this, [&] {
        Update();
        // Has to precede BoundsUpdate, which computes the area fraction from the histogram of the
        // slice now selected.
        UpdateSliceHistogram();
        BoundsUpdate();
    });
}

void CBinarizeDialog::SlotLogToggled() {
    m_slots.Run(this, [&] { m_pHistogram->SetLogarithmic(m_pLogBox->isChecked()); });
}

void CBinarizeDialog::SlotThreshToggled(bool on) {
    m_slots.Run(this, [&] {
        m_pFilter->SetThreshold(on);
        BoundsUpdate();
    });
}

void CBinarizeDialog::SlotCalculateOtsuThreshold() {
    m_slots.Run(this, [&] {
        // The whole-image histogram is preferred once it exists. In a stack the button is enabled
        // only while that histogram is shown; in a two-dimensional image it is never built and the
        // slice histogram is used.
        const std::vector<std::uint32_t>* h = m_pWholeHistogram ? &m_pWholeHistogram->m_histogram
                                              : m_pSliceHistogram ? &m_pSliceHistogram->m_histogram
                                                                  : nullptr;
        if (!h) throw CException("SlotCalculateOtsuThreshold", "No Histogram object found.", nullptr);
        int position = 0;
        if (m_nBytesPerPixel == 2) {
            // 16-bit data: Otsu over the image's own grey values, not over
            // 256 classes of 0..65535 (12-bit data would fall into 16 of them).
            position = static_cast<int>(OtsuLevel(LevelCounts16()));
        } else {
            const std::uint64_t t = Xelo::COtsu::CalculateThreshold(*h);
            // The result is a class of the histogram, not a slider position, so it is converted
            // with the scale of the slider.
            position = Scale(m_pHighSlider).OtsuLowerPosition(t, h->size());
        }
        // The upper slider goes to its end first, or a low position above it would count as a
        // push. For position 90 in an 8-bit image the two-threshold form ends at 90 and 256, the
        // one-threshold form at 90, and both keep 90 to 255.
        m_pHighSlider->setValue(m_pHighSlider->maximum());
        if (m_bTwoThresholds) m_pLowSlider->setValue(position);
        else m_pHighSlider->setValue(position);
        UpdateSliceHistogram();
        RefreshPreview();
        // Set last, because the slider moves above run BoundsUpdate, which resets it.
        m_bOtsu = true;
    });
}

const std::vector<std::uint64_t>& CBinarizeDialog::LevelCounts16() const {
    // Cache key: the slice index, or -1 for the whole image. BoundsUpdate asks for these counts at
    // every slider step, and without the cache each step would count all pixels again. The empty
    // test forces the first count whatever the key holds. The returned reference changes content
    // when the key does.
    const int key = m_pWholeBox->isChecked() ? -1 : CurrentSlice();
    if (key != m_nLevelsKey || m_levels16.empty()) {
        m_levels16 = GreyLevelCounts16();
        m_nLevelsKey = key;
    }
    return m_levels16;
}

std::vector<std::uint64_t> CBinarizeDialog::GreyLevelCounts16() const {
    // One counter for every 16-bit value, so no pixel can index past the end.
    std::vector<std::uint64_t> counts(65536, 0);
    const auto add = [&](const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t v;
            // Copied bytewise, since the buffer is a plain byte pointer with no promise of
            // alignment for 16-bit reads.
            std::memcpy(&v, p + 2 * i, 2);
            ++counts[v];
        }
    };
    const CImage* image = m_pIterator->GetImagePtr();
    if (m_pWholeBox->isChecked() && image) {
        const CSize& size = image->Size();
        const CSize& stride = image->Stride();
        // Dimensions the image does not have count as one, so the same loops serve lines, planes
        // and stacks.
        const std::int64_t nz = size.Dim() >= 3 ? size.z : 1, ny = size.Dim() >= 2 ? size.y : 1;
        const unsigned char* base = image->Buffer().Ptr();
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < ny; ++y) {
                const unsigned char* row = base + z * stride.z + y * stride.y;
                // Strides are in bytes, so 2 means the pixels of a row lie side by side and the
                // row is counted in one call. With a stride of 6, for example, the pixels are read
                // singly at offsets 0, 6 and 12.
                if (stride.x == 2) {
                    add(row, static_cast<std::size_t>(size.x));
                } else {
                    for (std::int64_t x = 0; x < size.x; ++x) add(row + x * stride.x, 1);
                }
            }
    } else {
        const std::vector<unsigned char>& bytes = (*m_pIterator)[static_cast<unsigned int>(CurrentSlice())];
        // Two bytes make one pixel; an odd last byte would be ignored.
        add(bytes.data(), bytes.size() / 2);
    }
    return counts;
}

void CBinarizeDialog::SetFloatRange(float minimum, float maximum, bool applyToSourceView) {
    // The range comes first: the threshold texts, the float histogram and the preview bounds below
    // are all derived from it.
    SetMinMax(minimum, maximum, applyToSourceView);
    // With 4-byte pixels the argument is not used; the call just recomputes the text and the
    // bounds from the current slider position.
    if (m_bTwoThresholds) LowSliderUpdate(m_pLowSlider->minimum());
    HighSliderUpdate(m_pHighSlider->maximum());
    UpdateSliceHistogram();
    RefreshPreview();
    // The slider updates above computed the fraction before the histogram was rebuilt, or skipped
    // it when there was none, so it is repeated here.
    UpdateAreaFraction();
}

void CBinarizeDialog::SetIntegerRange(std::uint32_t minimum, std::uint32_t maximum) {
    // The limits are kept as float, which is exact only up to 16777216: a maximum of 4294967295 is
    // stored as 4294967296.
    m_fMin = static_cast<float>(minimum);
    m_fMax = static_cast<float>(maximum);
    m_bRangeSet = true;
    if (m_bTwoThresholds) LowSliderUpdate(m_pLowSlider->minimum());
    HighSliderUpdate(m_pHighSlider->maximum());
    UpdateSliceHistogram();
    RefreshPreview();
}

}  // namespace zarn
