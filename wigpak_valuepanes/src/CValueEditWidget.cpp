/*
 * Turns a value map into rows of a three-column tree. SetValueMap makes the top-level rows and
 * calls FillFromValue on them, which picks text and type word by the value's run-time type and
 * descends into maps and vectors by constructing child rows. Data flows one way, from the values
 * to the row texts. The rows keep raw, unowned pointers to the values, so whoever passes a map in
 * also decides how long those pointers stay valid.
 */
#include "wigpak_valuepanes/CValueEditWidget.h"

#include <list>
#include <string>

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QStyledItemDelegate>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueNull.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV::ValuePanes {

namespace {

// These numbers must agree with the order of the header labels in languageChange and with the
// column count of 3 set in the constructor.
enum EnColumn { COL_NAME = 0, COL_VALUE = 1, COL_TYPE = 2 };

// Asks a default-made value for its type, so the table holds exactly what Type() reports at run
// time. The pointer stays good after the value is gone, because type_info objects live until the
// program ends.
template <class T>
const std::type_info* TypeOfDefault() {
    T value;
    return &value.Type();
}

// Column "Type" is never edited in place.
class CNoTypeEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A null editor means the view opens none. Item flags apply to a whole row, so a single column
    // has to be barred here.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == COL_TYPE) return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

// The wait cursor for the time of a refill, restored on every way out.
class CWaitCursorGuard {
public:
    CWaitCursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursorGuard() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, and a copied guard would pop it twice for one push.
    CWaitCursorGuard(const CWaitCursorGuard&) = delete;
    CWaitCursorGuard& operator=(const CWaitCursorGuard&) = delete;
};



}  // namespace

const CInterfaceValueTypes& CInterfaceValueTypes::Obj() {
    // The initialisers follow the member order of the struct: bool, double, null, vector, long,
    // map, string. The members share one type, so the compiler would accept two swapped entries
    // and the tree would then read values as the wrong kind.
    static const CInterfaceValueTypes types{TypeOfDefault<CValueBool>(),   TypeOfDefault<CValueDouble>(),
                                            TypeOfDefault<Impl::CValueNull>(), TypeOfDefault<CValueVector>(),
                                            TypeOfDefault<CValueLong>(),   TypeOfDefault<CValueMap>(),
                                            TypeOfDefault<CValueString>()};
    return types;
}

// The table is filled while the library loads, before any widget exists.
static const bool s_typesReady = (CInterfaceValueTypes::Obj(), true);

CValueEditListViewItem::CValueEditListViewItem(QTreeWidget* parent, CValue* value)
    : QTreeWidgetItem(parent), m_pValue(value) {}

CValueEditListViewItem::CValueEditListViewItem(QTreeWidgetItem* parent, const char* name, CValue* value, bool editable)
    : QTreeWidgetItem(parent), m_pValue(value) {
    FillFromValue(name, editable);
}

void CValueEditListViewItem::FillFromValue(const char* name, bool editable) {
    // Without the editable flags a row can still be opened and closed, but neither selected nor
    // edited.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (editable) flags |= Qt::ItemIsEditable | Qt::ItemIsSelectable;
    setFlags(flags);

    const CInterfaceValueTypes& kinds = CInterfaceValueTypes::Obj();
    // A row without a value counts as the null kind, whose branch never touches m_pValue.
    const std::type_info& kind = m_pValue ? m_pValue->Type() : *kinds.pNull;
    if (kind == *kinds.pLong) {
        setText(COL_VALUE, QString::number(m_pValue->Long()));
        setText(COL_TYPE, QStringLiteral("Integer"));
    } else if (kind == *kinds.pBool) {
        setText(COL_VALUE, m_pValue->Bool() ? QStringLiteral("true") : QStringLiteral("false"));
        setText(COL_TYPE, QStringLiteral("Boolean"));
    } else if (kind == *kinds.pString) {
        const CString& text = static_cast<const CValue*>(m_pValue)->String();
        // The length is passed along so that a zero byte inside the text does not cut it short.
        setText(COL_VALUE, QString::fromLocal8Bit(text.Str(), static_cast<qsizetype>(text.Length())));
        setText(COL_TYPE, QStringLiteral("String"));
    } else if (kind == *kinds.pDouble) {
        // Six significant digits: 0.3125 is shown unchanged, 1234567.0 as 1.23457e+06.
        setText(COL_VALUE, QString::number(static_cast<const CValue*>(m_pValue)->Double(), 'g', 6));
        setText(COL_TYPE, QStringLiteral("Float"));
    } else if (kind == *kinds.pMap) {
        setText(COL_VALUE, QString());
        setText(COL_TYPE, QStringLiteral("Map"));
        // Forces the expand mark even for an empty map, which would otherwise look like a plain
        // value.
        setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        CValueMap* map = m_pValue->Map();
        for (const CValue_Key& key : map->Keys()) {
            const std::string text = key.ToString();
            // The new row belongs to this one, which deletes it in turn, so the pointer need not
            // be kept. The constructor fills it at once, and nested maps and vectors recurse from
            // there.
            new CValueEditListViewItem(this, text.c_str(), map->Entry(key, false), editable);
        }
    } else if (kind == *kinds.pVector) {
        setText(COL_VALUE, QString());
        setText(COL_TYPE, QStringLiteral("Vector"));
        setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        CValueVector* vector = m_pValue->Vector();
        const unsigned size = vector->Size();
        for (unsigned i = 0; i < size; ++i) {
            const std::string text = std::to_string(i);
            new CValueEditListViewItem(this, text.c_str(), vector->Entry(CValue_Key(i), false), editable);
        }
    } else if (kind == *kinds.pNull) {
        setText(COL_VALUE, QStringLiteral("null"));
        setText(COL_TYPE, QStringLiteral("null"));
    } else {
        setText(COL_VALUE, QStringLiteral("???"));
        setText(COL_TYPE, QStringLiteral("(Unsuspported Type)"));
    }
    setText(COL_NAME, QString::fromLocal8Bit(name ? name : ""));
}

CValueEditWidget::CValueEditWidget(QWidget* parent, const char* name, Qt::WindowFlags flags) : QWidget(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "ValueEditWidget"));
    m_pLayout = new QGridLayout(this);
    m_pLayout->setObjectName(QStringLiteral("layoutWidget"));
    m_pLayout->setContentsMargins(11, 11, 11, 11);
    m_pLayout->setSpacing(6);
    m_pList = new QTreeWidget(this);
    m_pList->setColumnCount(3);
    m_pList->setRootIsDecorated(true);
    m_pList->setItemDelegate(new CNoTypeEditDelegate(m_pList));
    m_pList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_pList->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_pLayout->addWidget(m_pList, 0, 0);
    // Needs m_pList, so it can run only after the list has been made.
    languageChange();
    const QSize hint = minimumSizeHint();
    resize(std::max(493, hint.width()), std::max(421, hint.height()));
    connect(m_pList, &QTreeWidget::itemChanged, this, &CValueEditWidget::OnItemRenamed);
}

// Besides setting the texts this empties the tree, so a later call has to be followed by
// SetValueMap to bring the rows back.
void CValueEditWidget::languageChange() {
    setWindowTitle(tr("ValueEditWidget"));
    m_pList->setHeaderLabels({tr("Name"), tr("Value"), tr("Type")});
    m_pList->clear();
}

// itemChanged also fires when code sets a row's text, not just after a user's edit. A body that
// wrote values back would therefore run during a refill too.
void CValueEditWidget::OnItemRenamed(QTreeWidgetItem*, int) {}

void CValueEditWidget::SetValueMap(CValueMap* map, bool editable) {
    CWaitCursorGuard cursor;
    if (!map) {
        m_pList->clear();
        return;
    }
    const std::list<CValue_Key> keys = map->Keys();
    m_pList->clear();
    for (const CValue_Key& key : keys) {
        const std::string text = key.ToString();
        // The row is put into the list first and filled second; setExpanded has an effect only on
        // an item that is already in a tree.
        auto* row = new CValueEditListViewItem(m_pList, map->Entry(key, false));
        row->FillFromValue(text.c_str(), editable);
        row->setExpanded(true);
    }
    // Widths that show every text of the opened levels.
    for (int c = 0; c < m_pList->columnCount(); ++c) m_pList->resizeColumnToContents(c);
}

}  // namespace TELV::ValuePanes
