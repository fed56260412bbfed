/*
 * Turns the view messages NEW_VIEW, INVALID_VIEW and ACTIVE_VIEW into list rows, stacked pages or
 * sub-windows, and turns the user's picks back into posted FOCUS_VIEW or REMOVE_VIEW requests.
 * Each container pairs views with its items or widgets in two maps, one per direction, which have
 * to change together. Init creates the Qt widget and fetches the message services; until then no
 * message id matches and UpdateParameters does nothing. While a container changes its own widget
 * because of a message, it disconnects the widget's selection signal, since otherwise the change
 * would be posted as a choice of the user's.
 */
#include "wigpak_workbench/CViewContainers.h"

#include <iostream>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_workbench/PluginGuard.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

namespace {

// One above kViewEntryRole. MakeItem writes the description under this role, and EntryOf and
// EntryAt read it back.
constexpr int kDescriptionRole = Qt::UserRole + 2;

// Without a factory no id matches, so a message that comes before Init falls through all the
// branches.
bool IsNamed(CMessageIdFactory* ids, std::int32_t id, const char* name) { return ids && id == ids->GetId(name); }

// The parent is optional; null makes the container a top-level widget.
QWidget* ParentOf(const CValueMap& params) {
    CValue* parent = params.Entry(CValue_Key("parent"), false);
    return parent ? UnwrapPointer<QWidget>(parent) : nullptr;
}

// The callers have checked that "data" is present; the pointer in it may still be null.
CPluginBase* ViewOf(const CValueMap& envelope) {
    return UnwrapPointer<CPluginBase>(envelope.Entry(CValue_Key("data"), true));
}

// The built-in icon of a view that brings none: a small framed picture.
const QPixmap& DefaultViewIcon() {
    // Built on the first call and then shared. A pixmap needs the running application object, so
    // it can't be a namespace-level constant.
    static const QPixmap icon = [] {
        QPixmap pixmap(32, 32);
        // A new pixmap has undefined content; the fill makes the margin around the frame
        // see-through.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setPen(QColor(40, 40, 40));
        p.setBrush(QColor(235, 235, 235));
        // The outline adds one pixel to the given size, so the frame covers x 2 to 29 and y 4 to
        // 27. The title bar below fills x 3 to 28, exactly between its sides.
        p.drawRect(2, 4, 27, 23);
        p.fillRect(3, 5, 26, 5, QColor(70, 110, 170));
        QLinearGradient ramp(0, 12, 0, 26);
        ramp.setColorAt(0, Qt::black);
        ramp.setColorAt(1, Qt::white);
        p.fillRect(6, 12, 20, 13, ramp);
        return pixmap;
    }();
    return icon;
}

// The widget at a '/'-separated path of a view's setup, or null when there
// is no entry there (a wrong type fails with the pointer's type error).
QWidget* SetupWidget(CPluginBase* view, const std::string& path, CValueMap& setup) {
    // The caller supplies the map, so ShowView can read "showmaximized" from the same setup
    // without asking the view again.
    view->GetPluginSetup(setup);
    CValue* entry = FindPath(setup, path.c_str());
    return entry ? UnwrapPointer<QWidget>(entry) : nullptr;
}

}  // namespace

void TakeMessageServices(CMessageThread*& thread, CMessageIdFactory*& factory) {
    CRegistry& registry = CRegistry::Obj();
    thread = UnwrapPointer<CMessageThread>(registry.Entry(CValue_Path("tmp/commthread")));
    factory = UnwrapPointer<CMessageIdFactory>(registry.Entry(CValue_Path("tmp/messageidfactory")));
}

void PostViewMessage(CMessageThread* thread, CMessageIdFactory* factory, const char* name, CPluginBase* view) {
    // Without both services the request is dropped silently.
    if (!thread || !factory) return;
    thread->TakeMessage(new CMessage(factory->GetId(name), new CValuePointer<CPluginBase>(view), kMessagePriority),
                        CMessage::MM_ASYNC);
}

// --- navigator entries --------------------------------------------------------

QSize StViewEntry::SizeHint() const {
    const QFontMetrics cfm(captionFont), dfm(descriptionFont);
    // The 30 pixels match paint: 10 before the icon, 10 between icon and text, 10 after the text.
    // A text 100 wide beside a 32-pixel icon gives 162. With line spacings 16 and 13 the height is
    // max(31, 32) + 10 = 42.
    const int w = std::max(cfm.horizontalAdvance(caption), dfm.horizontalAdvance(description)) + icon.width() + 30;
    const int h = std::max(cfm.lineSpacing() + dfm.lineSpacing() + 2, icon.height()) + 10;
    return {w, h};
}

// The fonts are not stored in the item but derived from the application font on each call, so a
// changed application font shows at the next paint.
StViewEntry CNavigatorPlugin::EntryOf(const QListWidgetItem* item) {
    StViewEntry e;
    e.icon = item->data(Qt::DecorationRole).value<QPixmap>();
    e.caption = item->data(Qt::DisplayRole).toString();
    e.description = item->data(kDescriptionRole).toString();
    e.captionFont = QApplication::font();
    e.captionFont.setWeight(QFont::Bold);
    e.descriptionFont = QApplication::font();
    // Two points smaller than the caption, so 10 becomes 8. A font sized in pixels reports -1 and
    // fails the test, as do sizes up to 2; the description then keeps the application's size,
    // because a point size must stay above zero.
    if (e.captionFont.pointSize() > 2) e.descriptionFont.setPointSize(e.captionFont.pointSize() - 2);
    return e;
}

namespace {
// A delegate gets a model index, not an item. The three roles are copied into a temporary item
// that belongs to no list, so that EntryOf remains the one place where an entry is put together.
StViewEntry EntryAt(const QModelIndex& index) {
    QListWidgetItem probe;
    probe.setData(Qt::DecorationRole, index.data(Qt::DecorationRole));
    probe.setData(Qt::DisplayRole, index.data(Qt::DisplayRole));
    probe.setData(kDescriptionRole, index.data(kDescriptionRole));
    return CNavigatorPlugin::EntryOf(&probe);
}
}  // namespace

QSize CViewItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return EntryAt(index).SizeHint();
}

void CViewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const StViewEntry e = EntryAt(index);
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // Filled before the translation, because option.rect is in the coordinates of the viewport;
    // everything after it is drawn relative to the row's corner.
    if (selected) painter->fillRect(option.rect, option.palette.highlight());
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    painter->translate(option.rect.topLeft());
    const int w = option.rect.width(), h = option.rect.height();
    const int ch = QFontMetrics(e.captionFont).lineSpacing(), dh = QFontMetrics(e.descriptionFont).lineSpacing();
    // Centred vertically: a 32-pixel icon in a row of 42 starts at y 5.
    painter->drawPixmap(10, (h - e.icon.height()) / 2, e.icon);
    const int x = e.icon.width() + 20;
    painter->setFont(e.captionFont);
    // Both texts are aligned to the top, so the rectangle's upper edge alone places the line. With
    // a caption spacing of 16 the caption starts at y 7 and the description at y 21.
    painter->drawText(QRect(QPoint(x, 7), QPoint(x + w - 11, ch + 11)), Qt::AlignLeft | Qt::AlignTop, e.caption);
    painter->setFont(e.descriptionFont);
    painter->drawText(QRect(QPoint(x, ch + 5), QPoint(x + w - 11, dh + 2 * (ch + 5) - 1)), Qt::AlignLeft | Qt::AlignTop,
                      e.description);
    // The painter is shared by all rows; without this the next one would start with this row's
    // offset, pen and font.
    painter->restore();
}

CViewListBox::CViewListBox(QWidget* parent) : QListWidget(parent) {
    // A view does not own its delegate; the list as parent is what deletes it.
    setItemDelegate(new CViewItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
}
CViewListBox::~CViewListBox() = default;

// --- navigator ------------------------------------------------------------------

CNavigatorPlugin::CNavigatorPlugin() = default;

CNavigatorPlugin::~CNavigatorPlugin() {
    m_itemToView.clear();
    m_viewToItem.clear();
}

void CNavigatorPlugin::GetPluginSetup(CValueMap& setup) {
    WriteStandardSetup(setup, "QtWidget", "NavigatorPlugin");
    // Holds a null pointer until Init has created the list.
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pList));
}

void CNavigatorPlugin::Init(const void*, const CValueMap& params) {
    GuardOperation("CNavigatorPlugin::Init", [&] {
        QWidget* parent = ParentOf(params);
        const std::string name = StringEntry(params, "name", "unknown");
        // Fetched before the signal is connected, so the first row the user picks can already be
        // posted.
        TakeMessageServices(m_pThread, m_pIds);
        m_pList = new CViewListBox(parent);
        m_pList->setObjectName(QString::fromStdString(name));
        m_pList->show();
        Connect(true);
    });
}

void CNavigatorPlugin::Connect(bool on) {
    // Qt::UniqueConnection makes a repeated Connect(true) harmless. It works only for member
    // functions, so the slot can't be replaced by a lambda here.
    if (on)
        connect(m_pList, &QListWidget::currentRowChanged, this, &CNavigatorPlugin::SlotHighlighted,
                Qt::UniqueConnection);
    else
        disconnect(m_pList, &QListWidget::currentRowChanged, this, &CNavigatorPlugin::SlotHighlighted);
}

// Asks the view for its current caption, description and icon. The new item belongs to no list
// yet; the caller inserts it and enters it in both maps.
QListWidgetItem* CNavigatorPlugin::MakeItem(CPluginBase* view) {
    CValueMap info;
    view->GetData(info);
    auto* item = new QListWidgetItem();
    item->setData(Qt::DisplayRole, QString::fromStdString(StringEntry(info, "caption", "** oops **")));
    item->setData(kDescriptionRole, QString::fromStdString(StringEntry(info, "description", "** oops **")));
    const QPixmap* icon = nullptr;
    if (CValue* value = info.Entry(CValue_Key("icon"), false)) icon = UnwrapPointer<QPixmap>(value);
    // A missing icon entry and a null icon pointer both lead to the default. The pixmap is copied
    // into the item, which no longer needs the view's own.
    item->setData(Qt::DecorationRole, icon ? *icon : DefaultViewIcon());
    return item;
}

void CNavigatorPlugin::AddNewView(CPluginBase* view) {
    if (!view) {
        std::cout << "CNavigatorPlugin::AddNewView: Invalid Entry." << std::endl;
        return;
    }
    // Made before the list and the maps are touched, so a view whose GetData throws leaves them as
    // they were.
    QListWidgetItem* item = MakeItem(view);
    m_pList->addItem(item);
    m_itemToView[item] = view;
    m_viewToItem[view] = item;
}

void CNavigatorPlugin::RemoveView(CPluginBase* view) {
    auto it = m_viewToItem.find(view);
    if (it == m_viewToItem.end()) return;
    QListWidgetItem* item = it->second;
    // takeItem hands the item over to the caller, hence the delete at the end. Its address is the
    // key in m_itemToView and is erased there first.
    m_pList->takeItem(m_pList->row(item));
    m_itemToView.erase(item);
    m_viewToItem.erase(it);
    delete item;
}

void CNavigatorPlugin::RebuildView(CPluginBase* view) {
    auto it = m_viewToItem.find(view);
    if (it == m_viewToItem.end()) return;
    QListWidgetItem* old = it->second;
    // Read while the old item is still in the list; the new one goes back to the same row, so the
    // order of the views is kept.
    const int row = m_pList->row(old);
    m_itemToView.erase(old);
    m_viewToItem.erase(it);
    QListWidgetItem* item = MakeItem(view);
    delete m_pList->takeItem(row);
    m_pList->insertItem(row, item);
    item->setSelected(false);
    m_itemToView[item] = view;
    m_viewToItem[view] = item;
    // Taking out the current item makes the list move on to a neighbour. This restores the active
    // view's row, or clears the selection if no view is active.
    SelectView(m_pActive);
}

// A view without a row, null included, clears the selection. The row -1 reported by that is one
// SlotHighlighted ignores anyway.
void CNavigatorPlugin::SelectView(CPluginBase* view) {
    auto it = m_viewToItem.find(view);
    if (it == m_viewToItem.end()) {
        m_pActive = nullptr;
        m_pList->setCurrentRow(-1);
        m_pList->clearSelection();
        return;
    }
    m_pActive = view;
    m_pList->setCurrentItem(it->second);
    it->second->setSelected(true);
}

void CNavigatorPlugin::UpdateParameters(const CValueMap& params) {
    GuardOperation("CNavigatorPlugin::UpdateParameters", [&] {
        if (!params.HasEntry(CValue_Key("id")) || !params.HasEntry(CValue_Key("data"))) return;
        const std::int32_t id = EnvelopeId(params);
        // Reconnects in its destructor, so also when the operation throws; otherwise later picks
        // in the list would go unnoticed.
        struct Reconnect {
            CNavigatorPlugin* self;
            ~Reconnect() { self->Connect(true); }
        };
        if (IsNamed(m_pIds, id, NEW_VIEW)) {
            // Unwrapped before disconnecting, so a payload of the wrong type fails with the
            // connection untouched.
            CPluginBase* view = ViewOf(params);
            Connect(false);
            Reconnect again{this};
            AddNewView(view);
        } else if (IsNamed(m_pIds, id, INVALID_VIEW)) {
            CPluginBase* view = ViewOf(params);
            Connect(false);
            Reconnect again{this};
            RemoveView(view);
        } else if (IsNamed(m_pIds, id, VIEW_CHANGED)) {
            CPluginBase* view = ViewOf(params);
            Connect(false);
            Reconnect again{this};
            RebuildView(view);
        } else if (IsNamed(m_pIds, id, ACTIVE_VIEW)) {
            const CValue* data = params.Entry(CValue_Key("data"), true);
            // A payload of any other type is ignored and the selection stays. A null view of the
            // right type passes and clears the selection.
            if (data->Type() != typeid(CValuePointer<CPluginBase>)) return;
            Connect(false);
            Reconnect again{this};
            SelectView(const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(data)));
        }
    });
}

// Runs when the current row changes while connected, and asks for the focus only if the row's view
// is not the active one already.
void CNavigatorPlugin::SlotHighlighted(int index) {
    if (!m_pList->currentItem() || index < 0) return;
    auto it = m_itemToView.find(m_pList->item(index));
    if (it == m_itemToView.end() || it->second == m_pActive) return;
    PostViewMessage(m_pThread, m_pIds, FOCUS_VIEW, it->second);
    // Set at once instead of waiting for ACTIVE_VIEW, so that picking the same view again posts no
    // second request.
    m_pActive = it->second;
}

// --- view stack -----------------------------------------------------------------

CViewStackPlugin::CViewStackPlugin() = default;

CViewStackPlugin::~CViewStackPlugin() {
    m_viewToWidget.clear();
    m_widgetToView.clear();
    m_name.clear();
    m_widgetPath.clear();
}

void CViewStackPlugin::GetPluginSetup(CValueMap& setup) {
    WriteStandardSetup(setup, "QtWidget", "ViewStack");
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pStack));
    setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str()));
}

void CViewStackPlugin::Init(const void*, const CValueMap& params) {
    GuardOperation("CViewStackPlugin::Init", [&] {
        QWidget* parent = ParentOf(params);
        m_name = StringEntry(params, "name", "CViewStackPlugin");
        TakeMessageServices(m_pThread, m_pIds);
        m_widgetPath = StringEntry(params, "widgetpath", "WidgetPtr");
        m_pStack = new QStackedWidget(parent);
        m_pStack->setObjectName(QString::fromStdString(m_name));
        // The page shown while no view is. It is in neither map, so activating it posts nothing,
        // and it keeps m_pCurrent non-null from here on.
        m_pEmpty = new QWidget(m_pStack);
        m_pEmpty->setObjectName("empty");
        m_pStack->addWidget(m_pEmpty);
        m_pEmpty->show();
        m_pCurrent = m_pEmpty;
        m_pStack->setCurrentWidget(m_pEmpty);
        // Connected last, because adding the first page already changes the current index.
        Connect(true);
    });
}

// Calls must alternate between on and off: the lambda is disconnected through the one stored
// handle, which a second Connect(true) would overwrite.
void CViewStackPlugin::Connect(bool on) {
    // The stack tells which page it is about to show by its index.
    if (on)
        m_connection = connect(m_pStack, &QStackedWidget::currentChanged, this,
                               [this](int index) { SlotWidgetActivated(m_pStack->widget(index)); });
    else
        disconnect(m_connection);
}

QWidget* CViewStackPlugin::WidgetOf(CPluginBase* view) const {
    auto it = m_viewToWidget.find(view);
    return it == m_viewToWidget.end() ? nullptr : it->second;
}

// The widget must be non-null and already a page of the stack. Callers disconnect first, or the
// page change would come back as a FOCUS_VIEW request.
void CViewStackPlugin::Raise(QWidget* widget) {
    m_pCurrent = widget;
    m_pStack->setCurrentWidget(widget);
    widget->raise();
}

void CViewStackPlugin::UpdateParameters(const CValueMap& params) {
    if (!params.HasEntry(CValue_Key("id")) || !params.HasEntry(CValue_Key("data"))) return;
    const std::int32_t id = EnvelopeId(params);
    if (IsNamed(m_pIds, id, NEW_VIEW)) {
        CPluginBase* view = ViewOf(params);
        if (!view) return;
        CValueMap setup;
        QWidget* widget = SetupWidget(view, m_widgetPath, setup);
        // A view without a widget still gets a page, so that it can become the active one. The
        // object name marks the page for the INVALID_VIEW branch.
        if (!widget) {
            widget = new QWidget();
            widget->setObjectName("dummy widget");
        }
        m_viewToWidget[view] = widget;
        m_widgetToView[widget] = view;
        Connect(false);
        m_pStack->addWidget(widget);
        // Keeps the page shown so far; a new view comes to the front only with ACTIVE_VIEW.
        Raise(m_pCurrent);
        Connect(true);
    } else if (IsNamed(m_pIds, id, INVALID_VIEW)) {
        CPluginBase* view = ViewOf(params);
        auto it = m_viewToWidget.find(view);
        if (it == m_viewToWidget.end()) return;
        QWidget* widget = it->second;
        m_widgetToView.erase(widget);
        m_viewToWidget.erase(it);
        Connect(false);
        // Done before the page is removed, so m_pCurrent doesn't stay on a widget that is no
        // longer in the stack.
        if (widget == m_pCurrent) Raise(m_pEmpty);
        // Reads the widget, which therefore must still exist when INVALID_VIEW arrives. The parent
        // test leaves out a widget that has since moved elsewhere.
        const bool dummy = widget->objectName() == "dummy widget" && widget->parentWidget() == m_pStack;
        // Only takes the page out; the widget is neither deleted nor given another parent.
        m_pStack->removeWidget(widget);
        if (dummy) widget->hide();  // stays a (hidden) child of the stack
        Connect(true);
    } else if (IsNamed(m_pIds, id, ACTIVE_VIEW)) {
        CPluginBase* view = ViewOf(params);
        Connect(false);
        QWidget* widget = WidgetOf(view);
        // A null or unknown view shows the empty page.
        Raise(widget ? widget : m_pEmpty);
        Connect(true);
    }
}

void CViewStackPlugin::SlotWidgetActivated(QWidget* widget) {
    auto it = m_widgetToView.find(widget);
    // The empty page, and the null widget of a stack without pages, end here.
    if (it == m_widgetToView.end()) return;
    m_pCurrent = widget;
    PostViewMessage(m_pThread, m_pIds, FOCUS_VIEW, it->second);
}

// --- workspace ------------------------------------------------------------------

CWorkspacePlugin::CWorkspacePlugin() = default;

CWorkspacePlugin::~CWorkspacePlugin() {
    // The widgets in the map still exist: the destroyed handler set up in ShowView takes out those
    // that went earlier.
    for (auto& [widget, view] : m_widgetToView) widget->removeEventFilter(this);
    m_viewToWidget.clear();
    m_widgetToView.clear();
    m_name.clear();
    m_widgetPath.clear();
}

void CWorkspacePlugin::GetPluginSetup(CValueMap& setup) {
    WriteStandardSetup(setup, "QtWidget", "Workspace");
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pArea));
    setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str()));
}

void CWorkspacePlugin::Init(const void*, const CValueMap& params) {
    GuardOperation("CWorkspacePlugin::Init", [&] {
        QWidget* parent = ParentOf(params);
        m_name = StringEntry(params, "name", "CWorkspacePlugin");
        TakeMessageServices(m_pThread, m_pIds);
        m_widgetPath = StringEntry(params, "widgetpath", "WidgetPtr");
        m_pArea = new QMdiArea(parent);
        m_pArea->setObjectName(QString::fromStdString(m_name));
        Connect(true);
    });
}

// As in the view stack, on and off must alternate because only one handle is kept. The area
// reports null when no window is active, which SlotWidgetActivated then finds in no map.
void CWorkspacePlugin::Connect(bool on) {
    if (on)
        m_connection = connect(m_pArea, &QMdiArea::subWindowActivated, this,
                               [this](QMdiSubWindow* sub) { SlotWidgetActivated(sub ? sub->widget() : nullptr); });
    else
        disconnect(m_connection);
}

QWidget* CWorkspacePlugin::WidgetOf(CPluginBase* view) const {
    auto it = m_viewToWidget.find(view);
    return it == m_viewToWidget.end() ? nullptr : it->second;
}

void CWorkspacePlugin::ShowView(CPluginBase* view) {
    if (!view) return;
    CValueMap setup;
    QWidget* widget = SetupWidget(view, m_widgetPath, setup);
    // Unlike the view stack, the workspace makes no substitute: a view with no widget entry, or
    // with a null one, gets no window.
    if (!FindPath(setup, m_widgetPath.c_str())) return;
    const bool maximized = BoolEntry(setup, "showmaximized", true);
    if (!widget) return;
    m_viewToWidget[view] = widget;
    m_widgetToView[widget] = view;
    // Lets eventFilter see the widget's close event.
    widget->installEventFilter(this);
    // Read now, because addSubWindow gives the widget a new parent and with it a new position; the
    // frame is moved to the old one.
    const QPoint at = widget->pos();
    // Showing the window activates it; that is no choice of the user's.
    Connect(false);
    struct Reconnect {
        CWorkspacePlugin* self;
        ~Reconnect() { self->Connect(true); }
    } again{this};
    QMdiSubWindow* sub = m_pArea->addSubWindow(widget);
    // addSubWindow sets this attribute on the frame it creates. Left on, closing the frame would
    // delete it together with the view's widget, which belongs to someone else.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->move(at);
    // The window frame goes when its view's widget is destroyed by its owner.
    // Held as a plain object: when the frame itself is being destroyed (with
    // the area, at shut-down) and takes the widget along, it is no longer a
    // sub-window, and deleteLater is all that is asked of it.
    QPointer<QObject> frame(sub);
    // A widget destroyed before its view was forgotten is forgotten with it.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        // The widget is already being destroyed, so its address serves only as a key. After
        // ForgetView nothing is found and nothing happens.
        auto it = m_widgetToView.find(widget);
        if (it != m_widgetToView.end()) {
            m_viewToWidget.erase(it->second);
            m_widgetToView.erase(it);
        }
    });
    // Tied to the area and not to the plug-in, so the frame is still cleaned up if the plug-in
    // goes first.
    connect(widget, &QObject::destroyed, m_pArea, [frame] {
        if (frame) frame->deleteLater();
    });
    if (maximized)
        sub->showMaximized();
    else
        sub->show();
}

// The window itself stays until the widget is destroyed. From here on its close event is no longer
// held back.
void CWorkspacePlugin::ForgetView(CPluginBase* view) {
    auto it = m_viewToWidget.find(view);
    if (it == m_viewToWidget.end()) return;
    QWidget* widget = it->second;
    m_widgetToView.erase(widget);
    m_viewToWidget.erase(it);
    widget->removeEventFilter(this);
}

void CWorkspacePlugin::FocusView(CPluginBase* view) {
    QWidget* widget = WidgetOf(view);
    if (!widget) return;
    // Activating the window emits subWindowActivated, which would answer ACTIVE_VIEW with another
    // FOCUS_VIEW.
    Connect(false);
    // The maps know the view's widget, not its frame, so the frame is found by the widget it
    // holds.
    for (QMdiSubWindow* sub : m_pArea->subWindowList())
        if (sub->widget() == widget) m_pArea->setActiveSubWindow(sub);
    widget->setFocus();
    m_pArea->update();
    Connect(true);
}

// The three helpers accept a null view: ShowView returns at once and the other two find it in no
// map.
void CWorkspacePlugin::UpdateParameters(const CValueMap& params) {
    GuardOperation("CWorkspacePlugin::UpdateParameters", [&] {
        if (!params.HasEntry(CValue_Key("id")) || !params.HasEntry(CValue_Key("data"))) return;
        const std::int32_t id = EnvelopeId(params);
        if (IsNamed(m_pIds, id, NEW_VIEW))
            ShowView(ViewOf(params));
        else if (IsNamed(m_pIds, id, INVALID_VIEW))
            ForgetView(ViewOf(params));
        else if (IsNamed(m_pIds, id, ACTIVE_VIEW))
            FocusView(ViewOf(params));
    });
}

void CWorkspacePlugin::SlotWidgetActivated(QWidget* widget) {
    auto it = m_widgetToView.find(widget);
    if (it == m_widgetToView.end()) return;
    PostViewMessage(m_pThread, m_pIds, FOCUS_VIEW, it->second);
}

// Turns closing a view's window into a REMOVE_VIEW request; the window stays open until the view's
// widget is really destroyed.
bool CWorkspacePlugin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close) return false;
    // The cast holds because ShowView installs the filter on widgets only.
    auto it = m_widgetToView.find(static_cast<QWidget*>(watched));
    if (it == m_widgetToView.end()) return false;
    PostViewMessage(m_pThread, m_pIds, REMOVE_VIEW, it->second);
    // The ignored event makes the widget's close() report refusal, so the frame stays open as
    // well. Returning true keeps the event from the widget's own handler, which could accept it.
    event->ignore();
    return true;
}

}  // namespace TELV::Workbench
