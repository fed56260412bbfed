/*
 * Turns a dialog description into a grid of labelled input fields and turns the fields back into a
 * map of results. The constructor builds the rows in one pass and links their activeIf and
 * visibleIf conditions in a second; changes of check boxes and selection lists later run through
 * the same condition tables. The documents and the focused image come in separately, to fill the
 * image and feature lists and to limit the pixel value fields. createResultMap drops what it
 * cannot convert, so validateInput belongs before it. Rows hold pointers into the description,
 * where accepted values are kept as "current", so the description has to outlive the widget.
 */
#include "wigpak_zarnparams/CParamAutoWidget.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <typeinfo>

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtGui/QValidator>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>

#include "Xelo/Utils/ValueHelper.h"
#include "korgui/CColorPushButton.h"
#include "korgui/CFileLineWidget.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_zarnparams/DialogCommon.h"
#include "wigpak_zarnparams/FeatureMapLookup.h"

using namespace TELV;

namespace zarn {

namespace {

// The largest finite 32-bit float. It bounds pixel values of float images in both directions, so
// that an accepted number still fits into a pixel.
constexpr double c_dFloatMax = 3.4028234663852886e38;

// A 32-bit unsigned grey value: up to ten digits, at most 4294967295; the
// empty text and a sign are not values.
class CUInt32Validator : public QValidator {
public:
    explicit CUInt32Validator(QObject* parent) : QValidator(parent) {}
    // Does not answer Invalid, because a line edit would then refuse the keystroke. For example,
    // "4294967295" is acceptable, while "4294967296", "-1" and "" are intermediate and stay in the
    // field.
    State validate(QString& input, int&) const override {
        static const QRegularExpression digits(QStringLiteral("^\\d{1,10}$"));
        if (!digits.match(input).hasMatch()) return Intermediate;
        // The pattern has already limited the text to ten digits, so the largest possible number,
        // 9999999999, fits into 64 bits and the comparison cannot be fooled by an overflow.
        return input.toULongLong() <= 4294967295ULL ? Acceptable : Intermediate;
    }
};

// A check (a validator, or a spin box's own) that never takes a keystroke
// away: a text it does not accept is "intermediate", so the field keeps
// exactly what was typed (a point, a minus sign, digits past the upper
// bound) and Ok refuses it with the allowed range, instead of the field
// running with another number.
template <class V>
class TKeepTyped : public V {
public:
    using V::V;
    QValidator::State validate(QString& input, int& pos) const override {
        // The base class is named explicitly to get its unsoftened verdict; only Invalid is
        // exchanged, so Acceptable keeps its meaning for the later check of the field.
        const QValidator::State state = V::validate(input, pos);
        return state == QValidator::Invalid ? QValidator::Intermediate : state;
    }
    // Left empty on purpose: Qt calls fixup for a text that is not acceptable when editing ends,
    // and a base class may rewrite the text there.
    void fixup(QString&) const override {}
};

// The spin box of a bounded "long": it keeps what was typed as well. A text
// it cannot take stays in the field when the field loses the focus, the
// window loses the activation or Enter is pressed (a spin box would go back
// to its last value there); Ok refuses it.
class CTypedSpinBox : public TKeepTyped<QSpinBox> {
public:
    // The text is a number of the range on the grid of the steps from the minimum.
    bool HoldsValue() const {
        // Asks QSpinBox::validate directly on a copy of the text, since validate may change its
        // argument. With minimum 1 and step 2, "5" has offset 4 and holds, while "4" has offset 3
        // and is refused although it lies in the range.
        QString input = text();
        int pos = 0;
        if (QSpinBox::validate(input, pos) != QValidator::Acceptable) return false;
        // Calculated in 64 bits, because the distance from a negative minimum can exceed an int:
        // 2000000000 minus -2000000000 is 4000000000.
        const long long offset = static_cast<long long>(valueFromText(input)) - minimum();
        return singleStep() <= 1 || offset % singleStep() == 0;
    }

protected:
    // True while the text is not a number of the range. A number that merely misses the step grid
    // does not count, so the event handlers below treat it like any other value and HoldsValue
    // alone refuses it.
    bool Typing() const {
        QString input = text();
        int pos = 0;
        return QSpinBox::validate(input, pos) != QValidator::Acceptable;
    }
    void focusOutEvent(QFocusEvent* event) override {
        if (!Typing()) {
            QSpinBox::focusOutEvent(event);
            return;
        }
        // The base handler of the spin box is passed over because it would interpret the text and
        // replace it. The inner line edit still has to learn of the lost focus, so the event is
        // sent on to it by hand.
        QCoreApplication::sendEvent(lineEdit(), event);  // the field's own end of editing, without a value
        QWidget::focusOutEvent(event);
    }
    void changeEvent(QEvent* event) override {
        // Only the activation change is diverted. Other changes, such as of the style or the
        // enabled state, must still reach the spin box even while its text is unfinished.
        if (event->type() == QEvent::ActivationChange && Typing()) {
            QWidget::changeEvent(event);
            return;
        }
        QSpinBox::changeEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Typing()) {
            event->ignore();  // on to the dialog's default button, which refuses the text
            return;
        }
        QSpinBox::keyPressEvent(event);
    }
};

// Typed reads that never convert: a missing key gives the fallback, another
// kind the value model's exception.
std::string String(const CValueMap& map, const char* key, const std::string& fallback) {
    if (!map.HasEntry(CValue_Key(key))) return fallback;
    return map.EntryString(CValue_Key(key));
}

// Asks the validator again at the moment of the check, since a field may hold an intermediate text
// at any time. A field without a validator, such as one of type "string", accepts every text, the
// empty one included.
bool FullyAccepted(const QLineEdit* edit) {
    const QValidator* validator = edit->validator();
    if (validator == nullptr) return true;
    QString text = edit->text();
    int pos = 0;
    return validator->validate(text, pos) == QValidator::Acceptable;
}

// Compares the meta objects instead of casting, so that a class derived from QLineEdit with its
// own meta object does not match. Null gives false.
bool IsExactLineEdit(const QWidget* w) { return w && w->metaObject() == &QLineEdit::staticMetaObject; }

const IImage::CType* PixelTypeOfName(const std::string& name) {
    // The table ends at the entry without a type pointer. A name that is not found gives null,
    // which callers take as "no such restriction" or "no match".
    for (int i = 1; g_predefImageTypes[i].pType != nullptr; ++i)
        if (name == g_predefImageTypes[i].szName) return g_predefImageTypes[i].pType;
    return nullptr;
}

// The document map of a list element: a map, or a pointer value to one.
const CValueMap* DocumentOf(const CValue* element) {
    if (element == nullptr) return nullptr;
    if (element->GenericType() == CValue::VALTYPE_MAP) return element->Map();
    return UnwrapPointer<CValueMap>(element);
}

// The item text of a document: its label, or "%1 %2" with label and index
// when the index is 2 or more. Throws for a document without a string label.
QString ItemText(const CValueMap& document) {
    const QString label = ToQString(document.EntryString(CValue_Key("label")));
    const std::int32_t index = document.EntryLong(CValue_Key("index"), 1);
    return index < 2 ? label : QStringLiteral("%1 %2").arg(label).arg(index);
}

// The image of a document's "content" when it is exactly a pointer to an image.
CImage* ContentImage(const CValueMap& document) {
    // The type is compared with typeid, so a pointer value of another kind is not reinterpreted as
    // an image. The constness is cast away because the result map later hands out a pointer to a
    // mutable image.
    const CValue* content = document.Entry(CValue_Key("content"), false);
    if (content == nullptr || content->Type() != typeid(CValuePointer<CImage>)) return nullptr;
    return const_cast<CImage*>(UnwrapPointer<CImage>(content));
}

// Six significant digits, as the fields show them: 0.123456789 becomes "0.123457" and 1234567
// becomes "1.23457e+06". The decimal sign is a point in every locale, which fits the validators
// set to the C locale.
QString DoubleText(double value) { return QString::number(value, 'g', 6); }

// A long is written as an integer and a double with the stream's default precision. A value of
// another kind gives the empty text, which the message treats as no bound.
std::string BoundText(const CValue* bound) {
    std::ostringstream text;
    if (IsLong(bound)) text << bound->Long();
    else if (IsDouble(bound)) text << bound->Double();
    return text.str();
}

std::string NumberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The range a field's own check allows, for the message of a field whose
// description gives none: a 32-bit "long", a grey value of the focused
// image's type. Empty texts where the check has no bound.
std::pair<std::string, std::string> RangeOfCheck(const QWidget* input) {
    // The casts to the Qt classes also match the derived spin box and the TKeepTyped validators,
    // since these add no meta object of their own. An 8-bit pixel value field therefore gives "0"
    // and "255", and an integer field without bounds the limits of int.
    if (const auto* spin = qobject_cast<const QSpinBox*>(input))
        return {std::to_string(spin->minimum()), std::to_string(spin->maximum())};
    const auto* edit = qobject_cast<const QLineEdit*>(input);
    const QValidator* check = edit ? edit->validator() : nullptr;
    if (const auto* ints = qobject_cast<const QIntValidator*>(check))
        return {std::to_string(ints->bottom()), std::to_string(ints->top())};
    if (const auto* reals = qobject_cast<const QDoubleValidator*>(check)) {
        // A double validator without explicit bounds reaches from minus to plus infinity, which is
        // not worth telling the user. One infinite side is enough to leave out both.
        if (!std::isfinite(reals->bottom()) || !std::isfinite(reals->top())) return {};
        return {NumberText(reals->bottom()), NumberText(reals->top())};
    }
    // This validator has no Q_OBJECT, so qobject_cast cannot tell it from a plain QValidator;
    // dynamic_cast can.
    if (dynamic_cast<const CUInt32Validator*>(check)) return {"0", "4294967295"};
    return {};
}

}  // namespace

// Composes the text shown when a field is refused: entry name, caption and typed text, then the
// lines for the boundaries and the step as far as they are known. A threshold "thr" with 300 typed
// into an 8-bit field gives the lower boundary 0 and the upper boundary 255.
std::string InvalidValueMessage(const CValueMap& entry, const QString& text, const QWidget* input) {
    const std::string type = entry.GetString(CValue_Key("type"));
    std::string message = "Parameter \"" + entry.GetString(CValue_Key("entry")) + "\":=\"" +
                          entry.GetString(CValue_Key("caption")) + "\" has invalid value " + ToStd(text) + ".";
    auto bound = [&entry](const char* key) -> const CValue* {
        const CValue* b = entry.Entry(CValue_Key(key), false);
        return b && (IsLong(b) || IsDouble(b)) ? b : nullptr;
    };
    const CValue* min = bound("min");
    const CValue* max = bound("max");
    std::pair<std::string, std::string> range;
    // Bounds of the description go before those of the check. When just one of the two is given,
    // the other text stays empty and its line is left out; it is not filled in from the check. A
    // "pixel value" always takes the range of its validator, which depends on the image.
    if ((type == "double" || type == "long") && (min || max)) range = {min ? BoundText(min) : "", max ? BoundText(max) : ""};
    else if (type == "long" || type == "pixel value") range = RangeOfCheck(input);
    if (!range.first.empty()) message += "\nLower boundary is " + range.first + ".";
    if (!range.second.empty()) message += "\nUpper boundary is " + range.second + ".";
    if (const auto* spin = qobject_cast<const QSpinBox*>(input); spin && spin->singleStep() > 1)
        message += "\nStep size is " + std::to_string(spin->singleStep()) + ".";
    return message;
}

// A null description leaves a widget without grid and rows; the loops over the rows then have
// nothing to do. Otherwise the conditions are evaluated once at the end, so that the defaults
// already decide which rows start enabled and visible.
CParamAutoWidget::CParamAutoWidget(CValueContainerBase* description, QWidget* parent, const char* name,
                                   Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    if (name) setObjectName(QString::fromLatin1(name));
    if (description == nullptr) return;
    m_pGrid = new QGridLayout(this);
    m_pGrid->setContentsMargins(20, 20, 20, 20);
    m_pGrid->setSpacing(10);
    BuildRows(*description);
    EvaluateAll();
}

CParamAutoWidget::~CParamAutoWidget() = default;

// Failures are caught for each element, so one faulty entry costs its own row and the others still
// appear. The return for an empty description also keeps "n - start" from wrapping, as start is at
// most 1.
void CParamAutoWidget::BuildRows(CValueContainerBase& description) {
    m_names.clear();
    const unsigned int n = description.Size();
    if (n == 0) return;
    unsigned int start = 0;
    try {
        const CValue* title = description.Entry(CValue_Key(0), false);
        // A string at the front is the window title and not a parameter, so the rows begin at
        // index 1. Without it the first element is already a row.
        if (IsString(title)) {
            setWindowTitle(ToQString(title->String()));
            start = 1;
        }
    } catch (const CException&) {
        std::cerr << "(ParamAutoWidget) Error while extracting caption" << std::endl;
        start = 0;
    }
    // Refuses the description as a whole instead of cutting it off, since a shortened dialog would
    // answer without the parameters it left out. The refusal label takes the place of the rows and
    // m_inputs stays empty.
    if (n - start > MAX_ROWS) {
        const QString message = QStringLiteral("The dialog description has %1 parameters; a dialog shows at most %2.")
                                    .arg(n - start)
                                    .arg(MAX_ROWS);
        std::cerr << "(ParamAutoWidget) " << message.toStdString() << std::endl;
        auto* label = new QLabel(message, this);
        label->setObjectName(QStringLiteral("refusal"));
        m_pGrid->addWidget(label, m_nRow++, 0, 1, 2);
        m_pGrid->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Expanding), m_nRow, 0);
        return;
    }
    for (unsigned int i = start; i < n; ++i) {
        try {
            CValue* element = description.Entry(CValue_Key(static_cast<int>(i)), true);
            AddRow(*element->Map());
        } catch (const CException& e) {
            std::cerr << "(ParamAutoWidget) Error while building input elements: " << e.what() << std::endl;
        }
    }
    // A separate pass, because a condition may name an entry that is described further down.
    // Linking while the rows are made would not find its widget yet.
    for (unsigned int i = start; i < n; ++i) {
        try {
            const CValueMap& element = *description.Entry(CValue_Key(static_cast<int>(i)), true)->Map();
            const std::string entry = element.EntryString(CValue_Key("entry"));
            const CValue* activeIf = element.Entry(CValue_Key("activeIf"), false);
            if (IsMap(activeIf)) ConnectConditions(entry, *activeIf->Map(), m_activeIf);
            const CValue* visibleIf = element.Entry(CValue_Key("visibleIf"), false);
            if (IsMap(visibleIf)) ConnectConditions(entry, *visibleIf->Map(), m_visibleIf);
        } catch (const CException& e) {
            std::cerr << "(ParamAutoWidget) Error while connecting input elements: " << e.what() << std::endl;
        }
    }
    // The expanding spacer below the last row takes up the spare height, so the rows stay together
    // at the top.
    m_pGrid->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Expanding), m_nRow, 0);
}

// Adds one row, or none when createWidget returns null. The caption is read before anything is
// created, so an entry without one ends in an exception with the grid and the tables unchanged.
void CParamAutoWidget::AddRow(CValueMap& entry) {
    const QString caption = ToQString(entry.EntryString(CValue_Key("caption")));
    QWidget* input = createWidget(entry);
    if (input == nullptr) return;
    auto* label = new QLabel(caption + QLatin1Char(':'), this);
    const std::string tooltip = String(entry, "tooltip", "");
    if (!tooltip.empty()) {
        input->setToolTip(ToQString(tooltip));
        label->setToolTip(ToQString(tooltip));
    }
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_pGrid->addWidget(label, m_nRow, 0);
    input->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_pGrid->addWidget(input, m_nRow, 1);
    // Keeps the address of the description's own map and no copy, because createResultMap writes
    // "current" into it and restoreCurrentValues reads it from there.
    m_inputs.emplace_back(input, &entry);
    m_labels[input] = label;
    ++m_nRow;
}

// Chooses the input by "type" and sets its default. The result is owned by this widget through
// Qt's parent relation; null means that the entry gets no row. Wrongly typed values read by the
// Entry functions throw, which makes BuildRows skip the entry.
QWidget* CParamAutoWidget::createWidget(CValueMap& entry) {
    const std::string type = entry.EntryString(CValue_Key("type"));
    // Built inside a holder, so that a faulty key read leaves nothing behind.
    std::unique_ptr<QWidget> input;
    if (type == "long") {
        const CValue* step = entry.Entry(CValue_Key("step"), false);
        const CValue* min = entry.Entry(CValue_Key("min"), false);
        const CValue* max = entry.Entry(CValue_Key("max"), false);
        // A spin box needs step, minimum and maximum, all of kind long. If one is missing or of
        // another kind, a line edit with an integer validator is used, bounded on the sides that
        // are given.
        if (IsLong(step) && IsLong(min) && IsLong(max)) {
            auto* spin = new CTypedSpinBox();
            input.reset(spin);
            // The range comes before the value, as setValue limits to the range in force: with
            // Qt's initial 0 to 99 a default of 500 would end up as 99.
            spin->setRange(min->Long(), max->Long());
            spin->setSingleStep(step->Long());
            if (entry.HasEntry(CValue_Key("default"))) spin->setValue(entry.EntryLong(CValue_Key("default")));
        } else {
            auto* edit = new QLineEdit();
            input.reset(edit);
            auto* validator = new TKeepTyped<QIntValidator>(edit);
            validator->setLocale(QLocale::c());
            if (IsLong(min)) validator->setBottom(min->Long());
            if (IsLong(max)) validator->setTop(max->Long());
            edit->setValidator(validator);
            if (entry.HasEntry(CValue_Key("default")))
                edit->setText(QString::number(entry.EntryLong(CValue_Key("default"))));
        }
    } else if (type == "pixel value") {
        auto* edit = new QLineEdit();
        edit->setObjectName(QStringLiteral("pixel value"));
        input.reset(edit);
        // The dialog opens at its default, as it shows it after a cancel
        // (restoreCurrentValues), not at the 0 of an empty field.
        if (const CValue* value = entry.Entry(CValue_Key("default"), false); IsDouble(value))
            edit->setText(DoubleText(value->Double()));
        else if (IsLong(value))
            edit->setText(QString::number(value->Long()));
    } else if (type == "string" && entry.HasEntry(CValue_Key("selection"))) {
        auto* combo = new QComboBox();
        input.reset(combo);
        combo->setEditable(false);
        const CValueMap& selection = *entry.Entry(CValue_Key("selection"), true)->Map();
        // The reverse of the description's selection, from shown text to key. With the selection
        // "a" to "Fast" it holds "Fast" to "a", which ValueText needs because conditions name
        // keys. If two keys share a text, the later one replaces the earlier one here.
        std::map<QString, QString> shown;
        for (auto it = selection.begin(); it != selection.end(); ++it) {
            if (!IsString(it.Value())) throw CExBadType("CParamAutoWidget::createWidget", it.Value(), nullptr);
            const QString text = ToQString(it.Value()->String());
            combo->addItem(text);
            shown[text] = ToQString(std::string(it.Key().ToString()));
        }
        // The default of a selection is the shown text and not the key. An unknown text leaves the
        // combo box at its first item.
        if (entry.HasEntry(CValue_Key("default"))) {
            const int index = combo->findText(ToQString(entry.EntryString(CValue_Key("default"))));
            if (index >= 0) combo->setCurrentIndex(index);
        }
        m_selections[combo] = std::move(shown);
        // The signal "activated" comes from choices of the user and not from setCurrentIndex.
        // After a change made by code the conditions are brought up to date by EvaluateAll, for
        // instance in showEvent.
        connect(combo, &QComboBox::activated, this, &CParamAutoWidget::SlotConditionChanged);
    } else if (type == "string") {
        auto* edit = new QLineEdit();
        input.reset(edit);
        if (entry.HasEntry(CValue_Key("default"))) edit->setText(ToQString(entry.EntryString(CValue_Key("default"))));
    } else if (type == "double") {
        const CValue* min = entry.Entry(CValue_Key("min"), false);
        const CValue* max = entry.Entry(CValue_Key("max"), false);
        auto* edit = new QLineEdit();
        input.reset(edit);
        auto* validator = new TKeepTyped<QDoubleValidator>(edit);
        validator->setLocale(QLocale::c());
        // The bounds take effect once at least one of them is a double; otherwise the validator
        // keeps its infinite range and still demands a number.
        if (IsDouble(min) || IsDouble(max)) {
            validator->setDecimals(10);
            if (min) validator->setBottom(entry.EntryDouble(CValue_Key("min")));
            if (max) validator->setTop(entry.EntryDouble(CValue_Key("max")));
        }
        edit->setValidator(validator);
        if (entry.HasEntry(CValue_Key("default"))) edit->setText(DoubleText(entry.EntryDouble(CValue_Key("default"))));
    } else if (type == "bool") {
        auto* box = new QCheckBox();
        input.reset(box);
        if (entry.HasEntry(CValue_Key("default"))) box->setChecked(entry.EntryBool(CValue_Key("default")));
        // Connected after the default is set, so building the row does not trigger an evaluation
        // while the tables are incomplete. Unlike the combo box's signal, this one also follows
        // changes made by code.
        connect(box, &QCheckBox::stateChanged, this, &CParamAutoWidget::SlotConditionChanged);
    } else if (type == "image selection" || type == "feature selection") {
        auto* combo = new QComboBox();
        combo->setEditable(false);
        input.reset(combo);
    } else if (type == "file chooser") {
        const std::string text = String(entry, "default", "");
        const std::string filter = String(entry, "filter", "All Files (*)");
        const std::string mode = String(entry, "mode", "open file");
        // Any mode text other than the two named here is treated like "open file".
        const auto dialogMode = mode == "save file"             ? CFileLineWidget::EnDialogMode(1)
                                : mode == "open multiple files" ? CFileLineWidget::EnDialogMode(2)
                                                                : CFileLineWidget::EnDialogMode(0);
        input.reset(new CFileLineWidget(ToQString(text), ToQString(filter), dialogMode));
    } else if (type == "color chooser") {
        const std::string color = String(entry, "default", "#FFFFFF");
        input.reset(new CColorPushButton(QColor(ToQString(color))));
    } else if (type == "structelement") {
        // The name is known but has no widget. Conditions that refer to it are skipped in
        // ConnectConditions, and inputOf answers null for it.
        m_names[entry.EntryString(CValue_Key("entry"))] = nullptr;
        return nullptr;
    } else {
        std::clog << "CParamAutoWidget::createWidget(...): unknown parameter type requested" << std::endl;
        return nullptr;
    }
    const std::string name = entry.EntryString(CValue_Key("entry"));
    // Inputs are named after their entry (a pixel-value field keeps its own
    // name), so that scripts and tests find them.
    if (input->objectName().isEmpty()) input->setObjectName(ToQString(name));
    // The parent takes over before the holder lets go, so the widget has an owner at every point.
    input->setParent(this);
    QWidget* made = input.release();
    // If two entries have the same name, the later widget takes it over for conditions and
    // inputOf. Both rows still stay in m_inputs.
    m_names[name] = made;
    return made;
}

// ------------------------------------------------------------- conditions

void CParamAutoWidget::ConnectConditions(const std::string& target, const CValueMap& conditions, ConditionTable& table) {
    // Files the conditions under the source they depend on, not under the target, because a signal
    // tells which source has changed. Each condition gets one record for the target's input and
    // one for its label, so that both switch together. A condition that names an unknown entry is
    // ignored.
    const auto named = m_names.find(target);
    if (named == m_names.end() || named->second == nullptr) return;
    QWidget* targetInput = named->second;
    QWidget* targetLabel = labelOf(targetInput);
    for (auto it = conditions.begin(); it != conditions.end(); ++it) {
        if (!IsMap(it.Value())) continue;
        const auto source = m_names.find(std::string(it.Key().ToString()));
        if (source == m_names.end() || source->second == nullptr) continue;
        const CValueMap& condition = *it.Value()->Map();
        for (QWidget* t : {targetInput, targetLabel}) {
            if (t == nullptr) continue;
            // Looked up again for each target, since RecordsOf may append to the table. An
            // existing record for the same target is extended instead of doubled.
            Records& records = RecordsOf(table, source->second);
            auto record = records.begin();
            while (record != records.end() && record->first != t) ++record;
            if (record == records.end()) {
                records.emplace_back(t, StCondition{});
                record = std::prev(records.end());
            }
            StCondition& c = record->second;
            const CValue* values = condition.Entry(CValue_Key("hasvalue"), false);
            if (IsVector(values)) {
                // A new list replaces the earlier one. Elements that are not strings are left out,
                // so the bool true does not match a check box; its text "true" does.
                c.values.clear();
                const CValueVector& v = *values->Vector();
                for (unsigned int i = 0; i < v.Size(); ++i)
                    if (const CValue* s = v.Entry(CValue_Key(static_cast<int>(i)), false); IsString(s))
                        c.values.push_back(ToQString(s->String()));
            }
            if (const CValue* e = condition.Entry(CValue_Key("isenabled"), false); IsBool(e))
                c.enabled = e->Bool() ? EnReq::Yes : EnReq::No;
            if (const CValue* e = condition.Entry(CValue_Key("isvisible"), false); IsBool(e))
                c.visible = e->Bool() ? EnReq::Yes : EnReq::No;
        }
    }
}

// The text that "hasvalue" is compared with: "true" or "false" for a check box, the key and not
// the shown text for a selection. Other inputs give an empty text. Unlike InputText, this ignores
// whether the check box is enabled.
QString CParamAutoWidget::ValueText(QWidget* source) const {
    if (auto* box = qobject_cast<QCheckBox*>(source)) return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    if (auto* combo = qobject_cast<QComboBox*>(source)) {
        const auto table = m_selections.find(combo);
        if (table == m_selections.end()) return QString();
        const auto key = table->second.find(combo->currentText());
        return key == table->second.end() ? QString() : key->second;
    }
    return QString();
}

// Finds the records of a source by a linear search and appends an empty set when there is none.
// New sources go to the end, so EvaluateAll visits them in the order in which they were first
// linked.
CParamAutoWidget::Records& CParamAutoWidget::RecordsOf(ConditionTable& table, QWidget* source) {
    for (auto& [s, records] : table)
        if (s == source) return records;
    table.emplace_back(source, Records{});
    return table.back().second;
}

const CParamAutoWidget::Records* CParamAutoWidget::FindRecords(const ConditionTable& table, QWidget* source) {
    for (const auto& [s, records] : table)
        if (s == source) return &records;
    return nullptr;
}

// Applies one source to its targets, either their enabled state or their visibility, depending on
// "active". A source without records returns early and causes no resizing and no signal.
void CParamAutoWidget::Evaluate(QWidget* source, const ConditionTable& table, bool active) {
    const Records* records = FindRecords(table, source);
    if (records == nullptr) return;
    const QString value = ValueText(source);
    const bool enabled = source->isEnabled();
    // isVisibleTo asks whether the source would be shown together with this widget. Plain
    // isVisible would be false for all inputs until the dialog is open, and the first evaluation
    // in the constructor would hide too much.
    const bool visible = source->isVisibleTo(this);
    for (const auto& [target, c] : *records) {
        // The three tests are alternatives; one that holds is enough. With the values "true" and
        // isenabled = false, the target is on when the box is checked or when it is disabled. A
        // record without any test never holds and switches its target off.
        bool holds = std::find(c.values.begin(), c.values.end(), value) != c.values.end();
        if (!holds && c.enabled != EnReq::None) holds = c.enabled == EnReq::Yes ? enabled : !enabled;
        if (!holds && c.visible != EnReq::None) holds = c.visible == EnReq::Yes ? visible : !visible;
        // The state is set directly and not combined with that of other sources. When a target
        // depends on several sources, the one evaluated last decides.
        if (active) target->setEnabled(holds);
        else target->setVisible(holds);
    }
    // The present width becomes the minimum before the size is adjusted, so hiding a row makes the
    // form lower but not narrower. The signal follows last, when the new size is in force.
    setMinimumSize(width(), minimumHeight());
    adjustSize();
    emit sizeChanged();
}

void CParamAutoWidget::EvaluateAll() {
    // The activeIf table goes first, so an "isenabled" test in a visibleIf condition sees the
    // enabled states that were just set.
    for (const auto& [source, records] : m_activeIf) Evaluate(source, m_activeIf, true);
    for (const auto& [source, records] : m_visibleIf) Evaluate(source, m_visibleIf, false);
}

void CParamAutoWidget::SlotConditionChanged() {
    // Works only as a slot: the source is taken from sender(), which is null in a direct call, and
    // then nothing happens.
    auto* source = qobject_cast<QWidget*>(sender());
    if (source == nullptr) return;
    Evaluate(source, m_activeIf, true);
    Evaluate(source, m_visibleIf, false);
}

void CParamAutoWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    EvaluateAll();
}

// ------------------------------------------------------------- documents

void CParamAutoWidget::updateDocuments(CValueVector* documents, const IImage* focused) {
    m_pDocuments.reset(documents);
    for (const auto& row : m_inputs) {
        QWidget* const input = row.first;  // captured below: no structured binding (clang before 16)
        CValueMap* const entry = row.second;
        QLabel* label = labelOf(input);
        auto setEnabled = [&](bool on) {
            input->setEnabled(on);
            if (label) label->setEnabled(on);
        };
        try {
            if (const CValue* keys = entry->Entry(CValue_Key("activeForImageAttributes"), false); IsVector(keys)) {
                // Off first and on again at the first match, so no focused image or an empty list
                // leaves the row disabled. Rows without such a list keep their state.
                setEnabled(false);
                if (focused) {
                    const CValueVector& v = *keys->Vector();
                    for (unsigned int i = 0; i < v.Size(); ++i) {
                        const CValue* key = v.Entry(CValue_Key(static_cast<int>(i)), false);
                        if (IsString(key) && focused->Attributes().HasEntry(CValue_Key(key->String()))) {
                            setEnabled(true);
                            break;
                        }
                    }
                }
            }
            // Starts from off again, so for an entry with both lists the type list has the last
            // word: a matching attribute does not help when the type does not match.
            if (const CValue* types = entry->Entry(CValue_Key("activeForImageTypes"), false); IsVector(types)) {
                setEnabled(false);
                if (focused) {
                    const CValueVector& v = *types->Vector();
                    for (unsigned int i = 0; i < v.Size(); ++i) {
                        const CValue* name = v.Entry(CValue_Key(static_cast<int>(i)), false);
                        const IImage::CType* type = IsString(name) ? PixelTypeOfName(name->String()) : nullptr;
                        if (type && *type == focused->Type()) {
                            setEnabled(true);
                            break;
                        }
                    }
                }
            }
        } catch (const CException& e) {
            std::clog << "CParamAutoWidget::updateDocuments(...): invalid document map (" << e.what() << ")" << std::endl;
        }
        const bool enabled = input->isEnabled();
        const std::string type = entry->GetString(CValue_Key("type"));
        if (auto* combo = qobject_cast<QComboBox*>(input)) {
            if (type == "image selection") FillImageSelection(combo, *entry, focused);
            else if (type == "feature selection") FillFeatureSelection(combo, *entry, focused);
        }
        // Sets the input back to the state from before its list was filled and brings the label in
        // line with it, also for rows whose state no list has touched.
        setEnabled(enabled);
    }
}

void CParamAutoWidget::FillImageSelection(QComboBox* combo, const CValueMap& entry, const IImage* focused) {
    const bool sameSize = entry.GetBool(CValue_Key("same_size"), true);
    const bool sameImage = entry.GetBool(CValue_Key("same_image"), true);
    const IImage::CType* mustBe = PixelTypeOfName(entry.GetString(CValue_Key("must_be_type")));
    // A valid "must_be_type" replaces the comparison with the focused image's type; with both in
    // force, a demanded type other than the focused one would leave no item. An unknown type name
    // gives null and leaves "same_type" in charge.
    const bool sameType = mustBe ? false : entry.GetBool(CValue_Key("same_type"), true);
    // Cleared before the check for documents, because the items carry raw image addresses and must
    // not outlast the documents they came from.
    combo->clear();
    if (!m_pDocuments) return;
    for (unsigned int i = 0; i < m_pDocuments->Size(); ++i) {
        try {
            const CValueMap* document = DocumentOf(m_pDocuments->Entry(CValue_Key(static_cast<int>(i)), false));
            if (document == nullptr || !IsString(document->Entry(CValue_Key("label"), false))) continue;
            CImage* image = ContentImage(*document);
            // The filters compare with the focused image and are skipped without one. A document
            // without an image can then be listed with address 0, for which createResultMap writes
            // no entry.
            if (focused) {
                if (image == nullptr) continue;
                if (!sameImage && image == focused) continue;
                if (sameSize && !(image->Size() == focused->Size())) continue;
                if (mustBe && image->Type() != *mustBe) continue;
                if (sameType && image->Type() != focused->Type()) continue;
            }
            // The item keeps the image it offers, so that the result is that
            // image even when another document has the same item text.
            combo->addItem(ItemText(*document), QVariant::fromValue(reinterpret_cast<quintptr>(image)));
        } catch (const CException& e) {
            std::clog << "CParamAutoWidget::updateDocuments(...): invalid document map (" << e.what() << ")" << std::endl;
        }
    }
}

void CParamAutoWidget::FillFeatureSelection(QComboBox* combo, const CValueMap& entry, const IImage* focused) {
    // Emptied first, so that a missing reference key or an image without such features leaves an
    // empty list and not the paths of the previous image.
    combo->clear();
    const std::string kind = entry.GetString(CValue_Key("featuretype"), CString("object"));
    const std::string reference = entry.GetString(CValue_Key("keytoreference"));
    if (reference.empty()) return;
    CValueMap features;
    GetFirstFeatureMap(focused, reference, kind, features);
    if (features.IsEmpty()) return;
    const CValue* blacklist = entry.Entry(CValue_Key("blacklist"), false);
    const std::vector<std::string> excluded = KeysOfMap(IsMap(blacklist) ? blacklist->Map() : nullptr);
    std::vector<std::string> paths;
    Xelo::ExtractKeys(features, paths, 1, excluded);
    for (const std::string& path : paths) combo->addItem(ToQString(path));
}

// ------------------------------------------------------------- pixel values

void CParamAutoWidget::adjustPixelValueInputs(const IImage* image) {
    if (image == nullptr) return;
    const IImage::CType& type = image->Type();
    for (const auto& [input, entry] : m_inputs) {
        auto* edit = qobject_cast<QLineEdit*>(input);
        if (edit == nullptr || entry->GetString(CValue_Key("type")) != "pixel value") continue;
        auto clampTo = [edit](double max) {
            bool ok = false;
            const double v = edit->text().toDouble(&ok);
            double clamped = 0;
            // Cuts off decimals and limits to 0 and the maximum. At 255, "300" becomes 255, "12.7"
            // becomes 12, and "-3" as well as a text that is no number become 0.
            if (ok && !std::isnan(v) && v > 0) clamped = v > max ? max : std::trunc(v);
            edit->setText(QString::number(static_cast<long long>(clamped)));
        };
        if (type == IMAGE_GREY_F) {
            auto* validator = new TKeepTyped<QDoubleValidator>(-c_dFloatMax, c_dFloatMax, 9, edit);
            validator->setLocale(QLocale::c());
            edit->setValidator(validator);
        } else if (type == IMAGE_GREY_32) {
            // There is no clamping for this type; a text the validator refuses is set to 0 below.
            // "5000000000" thus becomes "0" and not the largest value.
            edit->setValidator(new CUInt32Validator(this));
        } else if (type == IMAGE_BINARY_FG || type == IMAGE_GREY_8 || type == IMAGE_GREY_16) {
            const int max = type == IMAGE_BINARY_FG ? 1 : type == IMAGE_GREY_8 ? 255 : 65535;
            auto* validator = new TKeepTyped<QIntValidator>(0, max, edit);
            validator->setLocale(QLocale::c());
            edit->setValidator(validator);
            if (type == IMAGE_BINARY_FG) {
                bool ok = false;
                double v = edit->text().toDouble(&ok);
                if (!ok) v = 0;
                // A binary image knows only 0 and 1, so each number other than zero counts as
                // foreground: "0.5" and "200" both become "1". A text that is no number counts as
                // 0.
                edit->setText(std::fabs(v) >= 2.220446049250313e-16 ? QStringLiteral("1") : QStringLiteral("0"));
            } else {
                clampTo(max);
            }
        } else {
            // Other image types leave the field with its text and its present validator, if it has
            // one.
            continue;
        }
        if (!FullyAccepted(edit)) edit->setText(QStringLiteral("0"));
    }
}

// ------------------------------------------------------------- validation and result

bool CParamAutoWidget::validateInput(std::string& message) {
    for (const auto& [input, entry] : m_inputs) {
        // A spin box is checked as well: it keeps a text it cannot take.
        if (const auto* spin = dynamic_cast<const CTypedSpinBox*>(input)) {
            if (spin->HoldsValue()) continue;
            message = InvalidValueMessage(*entry, spin->text(), spin);
            return false;
        }
        if (!IsExactLineEdit(input)) continue;
        auto* edit = static_cast<QLineEdit*>(input);
        if (FullyAccepted(edit)) continue;
        message = InvalidValueMessage(*entry, edit->text(), edit);
        return false;
    }
    return true;
}

QString CParamAutoWidget::InputText(QWidget* input) const {
    // A disabled check box reads as "false" even when it is checked, so an option switched off by
    // a condition does not take effect in the result.
    if (auto* box = qobject_cast<QCheckBox*>(input))
        return box->isChecked() && box->isEnabled() ? QStringLiteral("true") : QStringLiteral("false");
    if (auto* combo = qobject_cast<QComboBox*>(input)) return combo->currentText();
    if (auto* spin = qobject_cast<QSpinBox*>(input)) return spin->text();
    if (auto* edit = qobject_cast<QLineEdit*>(input)) return edit->text();
    if (auto* file = qobject_cast<CFileLineWidget*>(input)) return file->filename();
    if (auto* color = qobject_cast<CColorPushButton*>(input)) return color->color().name();
    std::clog << "CParamAutoWidget::createResultMap(): cannot gather data from unknown widget" << std::endl;
    return QString();
}

void CParamAutoWidget::createResultMap() {
    // The map object is kept and refilled, so a pointer to it stays usable, but values obtained
    // from an earlier result are gone after this call.
    if (m_pResult) m_pResult->Clear();
    else m_pResult = std::make_unique<CValueMap>();
    for (const auto& [input, entry] : m_inputs) {
        try {
            const std::string name = entry->GetString(CValue_Key("entry"));
            const std::string type = entry->GetString(CValue_Key("type"));
            const QString text = InputText(input);
            // "result" goes into the answer under the entry's name, "current" into the description
            // for restoreCurrentValues. They are separate objects, since each map receives its own
            // through release().
            std::unique_ptr<CValue> result, current;
            bool ok = true;
            if (type == "string" && IsMap(entry->Entry(CValue_Key("selection"), false))) {
                const CValueMap& selection = *entry->Entry(CValue_Key("selection"), false)->Map();
                const CValueString shown(ToStd(text).c_str());
                // The caller gets the key while "current" keeps the shown text, because
                // setWidgetValue searches the combo box by text. For "a" to "Fast" the result is
                // "a" and "current" is "Fast".
                const CValue_Key key = selection.Find(shown);
                if (key.IsValid()) {
                    result.reset(new CValueString(key.ToString()));
                } else {
                    std::clog << "CParamAutoWidget::createResultMap(): cannot find selection map key, using value instead"
                              << std::endl;
                    result.reset(new CValueString(ToStd(text).c_str()));
                }
                current.reset(new CValueString(ToStd(text).c_str()));
            } else if (type == "string" || type == "file chooser" || type == "color chooser") {
                result.reset(new CValueString(ToStd(text).c_str()));
                current.reset(new CValueString(ToStd(text).c_str()));
            } else if (type == "pixel value" || type == "double") {
                const double v = text.toDouble(&ok);
                result.reset(new CValueDouble(v));
                current.reset(new CValueDouble(v));
            } else if (type == "long") {
                const int v = text.toInt(&ok, 10);
                result.reset(new CValueLong(v));
                current.reset(new CValueLong(v));
            } else if (type == "bool") {
                result.reset(new CValueBool(text == QLatin1String("true")));
                current.reset(new CValueBool(text == QLatin1String("true")));
            } else if (type == "image selection") {
                // The image the list offered for the shown item.
                auto* combo = qobject_cast<QComboBox*>(input);
                auto* image = combo && combo->currentIndex() >= 0
                                  ? reinterpret_cast<CImage*>(combo->currentData().value<quintptr>())
                                  : nullptr;
                // Without a chosen image the entry is missing from the result. No "current" is
                // kept for image and feature lists, as their items change with the documents.
                if (image) result.reset(new CValuePointer<CImage>(image));
            } else if (type == "feature selection") {
                result.reset(new CValueString(ToStd(text).c_str()));
            } else if (type == "structelement") {
            } else {
                std::clog << "CParamAutoWidget::createResultMap(): unknown type conversion requested" << std::endl;
            }
            if (!ok) {
                std::clog << "CParamAutoWidget::createResultMap(): type conversion failed" << std::endl;
                continue;
            }
            if (result) m_pResult->SetEntry(CValue_Key(name), result.release());
            if (current) entry->SetEntry(CValue_Key("current"), current.release());
        } catch (const CException& e) {
            std::clog << "CParamAutoWidget::createResultMap(): " << e.what() << std::endl;
        }
    }
}

// ------------------------------------------------------------- setting inputs

void CParamAutoWidget::setWidgetValue(QWidget* input, const CValue* value) {
    if (auto* color = qobject_cast<CColorPushButton*>(input)) {
        color->setColor(IsString(value) ? QColor(ToQString(value->String())) : QColor(Qt::red));
    } else if (auto* box = qobject_cast<QCheckBox*>(input)) {
        box->setChecked(IsBool(value) && value->Bool());
    } else if (auto* combo = qobject_cast<QComboBox*>(input)) {
        if (IsString(value)) {
            const int index = combo->findText(ToQString(value->String()));
            if (index >= 0) combo->setCurrentIndex(index);
        }
    } else if (auto* spin = qobject_cast<QSpinBox*>(input)) {
        // The spin box limits the value to its range, so the substitute 0 shows as 5 when the
        // minimum is 5.
        spin->setValue(IsLong(value) ? value->Long() : 0);
    } else if (auto* file = qobject_cast<CFileLineWidget*>(input)) {
        file->setFilename(IsString(value) ? ToQString(value->String()) : QString());
    } else if (auto* edit = qobject_cast<QLineEdit*>(input)) {
        if (IsLong(value)) edit->setText(QString::number(value->Long()));
        else if (IsString(value)) edit->setText(ToQString(value->String()));
        else if (IsDouble(value)) edit->setText(DoubleText(value->Double()));
        else edit->setText(QString());
    }
}

void CParamAutoWidget::restoreCurrentValues() {
    for (const auto& [input, entry] : m_inputs) {
        // The last accepted value goes before the default. An input with neither stays as it is,
        // including what the user has typed.
        if (const CValue* current = entry->Entry(CValue_Key("current"), false)) setWidgetValue(input, current);
        else if (const CValue* def = entry->Entry(CValue_Key("default"), false)) setWidgetValue(input, def);
    }
}

void CParamAutoWidget::applyDefaults() {
    // Changes the fields only. The stored "current" values remain until the next createResultMap,
    // so restoreCurrentValues can still undo this.
    for (const auto& [input, entry] : m_inputs)
        if (const CValue* def = entry->Entry(CValue_Key("default"), false)) setWidgetValue(input, def);
}

// Takes values in the form createResultMap answers them, by entry name. Names missing from the map
// leave their inputs alone, and image and feature lists are passed over.
void CParamAutoWidget::applyParameters(const CValueMap& parameters) {
    for (const auto& [input, entry] : m_inputs) {
        const std::string name = entry->GetString(CValue_Key("entry"));
        const std::string type = entry->GetString(CValue_Key("type"));
        if (type == "image selection" || type == "feature selection") continue;
        const CValue* value = parameters.Entry(CValue_Key(name), false);
        if (value == nullptr) continue;
        auto* combo = qobject_cast<QComboBox*>(input);
        const auto selection = combo ? m_selections.find(combo) : m_selections.end();
        if (type == "string" && selection != m_selections.end()) {
            if (!IsString(value)) continue;
            const QString key = ToQString(value->String());
            // A selection arrives as its key and has to be translated back to the shown text: "a"
            // selects the item "Fast". A key that is not in the table leaves the combo box
            // unchanged.
            for (const auto& [shown, k] : selection->second)
                if (k == key) {
                    const int index = combo->findText(shown);
                    if (index >= 0) combo->setCurrentIndex(index);
                    break;
                }
            continue;
        }
        setWidgetValue(input, value);
    }
}

// ------------------------------------------------------------- lookups

QWidget* CParamAutoWidget::inputOf(const std::string& entry) const {
    // Null stands both for an unknown name and for an entry that is known but has no input, such
    // as a "structelement".
    const auto it = m_names.find(entry);
    return it == m_names.end() ? nullptr : it->second;
}

QLabel* CParamAutoWidget::labelOf(const QWidget* input) const {
    const auto it = m_labels.find(input);
    return it == m_labels.end() ? nullptr : it->second;
}

std::vector<QWidget*> CParamAutoWidget::inputs() const {
    std::vector<QWidget*> out;
    for (const auto& [input, entry] : m_inputs) out.push_back(input);
    return out;
}

// Answers the description's own map and not a copy, so changes made through it affect later
// restores and defaults. Null for a widget that is not an input of a row.
CValueMap* CParamAutoWidget::EntryOf(const QWidget* input) const {
    for (const auto& [w, entry] : m_inputs)
        if (w == input) return entry;
    return nullptr;
}

}  // namespace zarn
