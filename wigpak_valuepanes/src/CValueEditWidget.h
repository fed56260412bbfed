// A value map shown as a tree in a three-column list ("Name", "Value",
// "Type"). The value and attribute views show their trees with it, read-only.
#pragma once

#include <typeinfo>

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>

class QGridLayout;

namespace TELV {
class CValue;
class CValueMap;
}  // namespace TELV

namespace TELV::ValuePanes {

// The run-time types of the seven value kinds the tree knows, taken once from
// one default-made value of each kind. The comparison with them is exact: a
// class derived from one of these kinds is not recognised.
struct CInterfaceValueTypes {
    const std::type_info* pBool;
    const std::type_info* pDouble;
    const std::type_info* pNull;
    const std::type_info* pVector;
    const std::type_info* pLong;
    const std::type_info* pMap;
    const std::type_info* pString;

    static const CInterfaceValueTypes& Obj();
};

// One row: a name, the value's text and its kind, and for maps and vectors
// one child row per entry. The row keeps a pointer to its value only while it
// is being filled.
class CValueEditListViewItem : public QTreeWidgetItem {
public:
    // A top-level row of the list; FillFromValue fills it.
    CValueEditListViewItem(QTreeWidget* parent, TELV::CValue* value);
    // A child row, filled at once.
    CValueEditListViewItem(QTreeWidgetItem* parent, const char* name, TELV::CValue* value, bool editable);

    void FillFromValue(const char* name, bool editable);

private:
    TELV::CValue* m_pValue = nullptr;
};

class CValueEditWidget : public QWidget {
    Q_OBJECT
public:
    // A null name gives the object name "ValueEditWidget".
    explicit CValueEditWidget(QWidget* parent = nullptr, const char* name = nullptr,
                              Qt::WindowFlags flags = Qt::WindowFlags());

    // Replaces the rows by the map's entries (null: an empty list). The first
    // level is opened; deeper rows stay closed.
    void SetValueMap(TELV::CValueMap* map, bool editable);

    QTreeWidget* ListView() const { return m_pList; }

public slots:
    void languageChange();
    // Texts edited in place are only shown; nothing goes back into the tree.
    void OnItemRenamed(QTreeWidgetItem* item, int column);

private:
    QGridLayout* m_pLayout = nullptr;
    QTreeWidget* m_pList = nullptr;
};

}  // namespace TELV::ValuePanes
