/*
 * Keeps the open documents and views of the workbench and changes them in answer to the messages
 * that reach UpdateParameters. Deletion takes two steps: a removal moves the pointer from the live
 * list to a retired set and sends an INVALID_ message, and the object is deleted when that message
 * arrives here in turn. Views are made by the factories that Init loads, chosen by autocreate
 * flag, action name or type name. FocusView keeps the active view and the focused document in step
 * and moves the view to the back of m_views, so that list is also the order of activation.
 * UpdateControls then tells which view actions fit the focused document.
 */
#include "wigpak_workbench/CRepositoryPlugin.h"

#include <algorithm>
#include <iostream>
#include <typeinfo>

#include <QLabel>

#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "wigpak_workbench/PluginGuard.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

namespace {

constexpr const char* kOrphanageText = "Orphanage - If you can see this, something's wrong!";

// A one-text key: action names may hold '/', which must not make a path.
CValue_Key TextKey(const std::string& text) { return CValue_Key(text.c_str(), true, true); }

// Returns a copy, so a caller can walk it while the document's own list is replaced. A null
// document, a missing "view_list" or one that is no vector gives an empty result, and missing
// elements are skipped.
std::vector<CPluginBase*> ViewList(const CValueMap* document) {
    std::vector<CPluginBase*> views;
    const CValue* list = document ? document->Entry(CValue_Key("view_list"), false) : nullptr;
    if (!list || !AsVector(list)) return views;
    const CValueVector* vector = AsVector(list);
    for (unsigned i = 0; i < vector->Size(); ++i)
        if (const CValue* entry = vector->Entry(CValue_Key(static_cast<int>(i)), false))
            views.push_back(const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(entry)));
    return views;
}

// Replaces the whole list; the views themselves are not touched. An empty vector is stored as an
// empty list and the entry stays, so HasEntry("view_list") is still true once the last view has
// gone.
void StoreViewList(CValueMap* document, const std::vector<CPluginBase*>& views) {
    auto* vector = new CValueVector();
    for (CPluginBase* view : views) vector->PushBack(new CValuePointer<CPluginBase>(view));
    document->SetEntry(CValue_Key("view_list"), vector);
}

}  // namespace

CRepositoryPlugin::CRepositoryPlugin() = default;

// The repository owns its documents, views and view factories: whoever
// deletes it without DeleteData (a shut-down, a failed start) frees them too.
CRepositoryPlugin::~CRepositoryPlugin() {
    try {
        // After an earlier DeleteData this call finds empty containers and a null orphanage, and
        // so does nothing.
        DeleteData();
    } catch (...) {
        // Nothing may leave a destructor; what a failing view left stays.
    }
}

void CRepositoryPlugin::GetPluginSetup(CValueMap& setup) {
    WriteStandardSetup(setup, "janitor", "workbench repository");
    setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str()));
}

void CRepositoryPlugin::Init(const void*, const CValueMap& params) {
    // The registry entries must be there; their absence fails Init.
    CRegistry& registry = CRegistry::Obj();
    registry.Entry(CValue_Path("tmp/commthread"), true);
    registry.Entry(CValue_Path("tmp/messageidfactory"), true);
    // Fetched before the first LogLine below. The repository uses the logger but does not delete
    // it.
    m_pLogger = UnwrapPointer<CLogger>(registry.Entry(CValue_Path("tmp/logger"), true));

    LogLine(m_pLogger, CLogger::LDT_INIT, "CRepositoryPlugin:");
    m_name = StringEntry(params, "name", "CRepositoryPlugin");
    LogLine(m_pLogger, CLogger::LDT_INIT, "  plugin name = " + m_name);

    // A hidden label without a parent. LoadFactories hands it to the view factories as their
    // "parent", so it has to exist before they are loaded. A second Init keeps the one already
    // made.
    if (!m_pOrphanage) {
        m_pOrphanage = new QLabel(QString::fromLatin1(kOrphanageText));
        m_pOrphanage->setObjectName(QStringLiteral("Orphanage"));
        m_pOrphanage->hide();
    }

    m_bAutoremoveDoc = BoolEntry(params, "autoremove doc", true);
    m_bAutoselectDoc = BoolEntry(params, "autoselect doc", true);
    m_bAutoselectView = BoolEntry(params, "autoselect view", true);
    LogLine(m_pLogger, CLogger::LDT_INIT, std::string("  autoremove document = ") + (m_bAutoremoveDoc ? "on" : "off"));
    LogLine(m_pLogger, CLogger::LDT_INIT, std::string("  autoselect document = ") + (m_bAutoselectDoc ? "on" : "off"));
    LogLine(m_pLogger, CLogger::LDT_INIT, std::string("  autoselect view = ") + (m_bAutoselectView ? "on" : "off"));

    if (params.HasEntry(CValue_Key("views"))) LoadFactories(params);
    // The action states start as false, so on a first Init this call reports just those actions
    // whose factory accepts a payload without a focused document.
    UpdateControls();
}

// Loads one factory for each map in the "views" vector. An exception is logged for its own entry
// and the loop goes on, so a broken factory does not keep the later ones from loading. Elements
// that are no maps are skipped silently.
void CRepositoryPlugin::LoadFactories(const CValueMap& params) {
    const CValueVector* entries = AsVector(params.Entry(CValue_Key("views"), true));
    if (!entries) return;
    for (unsigned i = 0; i < entries->Size(); ++i) {
        const CValue* element = entries->Entry(CValue_Key(static_cast<int>(i)), false);
        if (!element || !AsMap(element)) continue;
        // A copy, because "parent" is added below and the parameters are const.
        CValueMap entry(*AsMap(element));
        // Read outside the try, so that the handlers below can name the factory whatever went
        // wrong.
        const std::string factoryName = StringEntry(entry, "factory", "UNKNWON");
        try {
            const std::string name = entry.EntryString(CValue_Key("factory")).Str();
            CPluginBase* factory = GetNewPluginInstance(name.c_str());
            if (!factory) {
                LogLine(m_pLogger, CLogger::LDT_ERROR, "Can't load view factory plugin " + name);
                continue;
            }
            entry.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(m_pOrphanage));
            // Entered into the owning set before Init runs: a factory whose Init throws is still
            // freed by DeleteData, but it is bound to no action or type and is not used for
            // autocreation.
            m_factories.insert(factory);
            factory->Init(nullptr, entry);
            LogLine(m_pLogger, CLogger::LDT_INIT, "CRepositoryPlugin::Init Viewfactory plugin " + name + " loaded.");
            const bool autocreate = entry.EntryBool(CValue_Key("autocreate"));
            if (autocreate) m_autocreateFactories.push_back(factory);
            LogLine(m_pLogger, CLogger::LDT_INIT, std::string("  autocreate = ") + (autocreate ? "on" : "off"));
            if (entry.HasEntry(CValue_Key("action"))) {
                const std::string action = entry.EntryString(CValue_Key("action")).Str();
                // emplace keeps the first binding: when two entries name the same action, the
                // earlier factory answers it. The type map below works the same way.
                m_actionFactories.emplace(action, factory);
                m_actionStates.emplace(action, false);
                LogLine(m_pLogger, CLogger::LDT_INIT, "  action = " + action);
            }
            if (entry.HasEntry(CValue_Key("type"))) {
                const std::string type = entry.EntryString(CValue_Key("type")).Str();
                m_typeFactories.emplace(type, factory);
                LogLine(m_pLogger, CLogger::LDT_INIT, "  type = " + type);
            }
        } catch (const CException& e) {
            LogLine(m_pLogger, CLogger::LDT_ERROR, "Error while loading view factory plugin " + factoryName + "!");
            LogLine(m_pLogger, CLogger::LDT_ERROR, std::string("     What : ") + e.what());
            LogLine(m_pLogger, CLogger::LDT_ERROR,
                    std::string("   Origin : ") + (e.HasEntry("Function") ? e.Entry("Function")->String().Str() : ""));
            LogLine(m_pLogger, CLogger::LDT_ERROR,
                    std::string("  Instance: ") + (e.HasEntry("Instance") ? e.Entry("Instance")->String().Str() : ""));
        } catch (...) {
            LogLine(m_pLogger, CLogger::LDT_ERROR, "FATAL ERROR while login view factory plugin " + factoryName + "!");
        }
    }
}

// Frees everything the repository owns, with retired objects included. Views and factories get
// their own DeleteData call before the delete.
void CRepositoryPlugin::DeleteData() {
    for (CValueMap* document : m_documents) delete document;
    m_documents.clear();
    // Retired documents are still owned while their INVALID_DOCUMENT is on its way; here they go
    // without waiting for it.
    for (CValueMap* document : m_retiredDocuments) delete document;
    m_retiredDocuments.clear();
    m_pFocusedDocument = nullptr;
    for (CPluginBase* view : m_views) {
        view->DeleteData();
        delete view;
    }
    m_views.clear();
    for (CPluginBase* view : m_retiredViews) {
        view->DeleteData();
        delete view;
    }
    m_retiredViews.clear();
    m_pActiveView = nullptr;
    for (CPluginBase* factory : m_factories) {
        factory->DeleteData();
        delete factory;
    }
    m_factories.clear();
    m_autocreateFactories.clear();
    m_actionFactories.clear();
    m_typeFactories.clear();
    // Deleted after the factories, which were given this label as parent. Qt deletes a widget's
    // children along with it, so a child still owned by a factory would otherwise be destroyed
    // twice.
    if (m_pOrphanage) {
        m_pOrphanage->close();
        delete m_pOrphanage;
        m_pOrphanage = nullptr;
    }
}

void CRepositoryPlugin::GetData(CValueMap&) {}

// Takes an envelope with "id" and "data" and passes it to the matching method. An envelope lacking
// either entry and an id not listed here are ignored.
void CRepositoryPlugin::UpdateParameters(const CValueMap& params) {
    if (!params.HasEntry(CValue_Key("id")) || !params.HasEntry(CValue_Key("data"))) return;
    const std::int32_t id = EnvelopeId(params);
    const CValue* data = params.Entry(CValue_Key("data"), true);
    if (id == MessageId(ADD_DOCUMENT)) {
        AddDocument(DataDocument(params));
    } else if (id == MessageId(REMOVE_DOCUMENT)) {
        RemoveDocument(DataDocument(params));
    } else if (id == MessageId(INVALID_DOCUMENT)) {
        // Second half of RemoveDocument: its own message has come round, and the document can be
        // deleted. INVALID_VIEW below does the same for DetachView.
        FreeDocument(DataDocument(params));
    } else if (id == MessageId(UPDATE_DOCUMENT)) {
        UpdateDocument(DataDocument(params));
    } else if (id == MessageId(CHANGED_DOCUMENT)) {
        ClearDocumentUpdate(DataDocument(params));
    } else if (id == MessageId(FOCUS_DOCUMENT)) {
        FocusDocument(DataDocument(params));
    } else if (id == MessageId(ADD_VIEW)) {
        const CValueMap* payload = AsMap(data);
        if (!payload) throw CException("CRepositoryPlugin::UpdateParameters", "ADD_VIEW needs a map payload.", m_name.c_str());
        CValueMap* document = UnwrapPointer<CValueMap>(payload->Entry(CValue_Key("document"), true));
        CPluginBase* view = UnwrapPointer<CPluginBase>(payload->Entry(CValue_Key("view"), true));
        // A payload naming no view or no document adopts nothing.
        if (!document || !view) return;
        const CValue* settings = payload->Entry(CValue_Key("settings"), false);
        AddView(document, view, settings ? AsMap(settings) : nullptr);
    } else if (id == MessageId(REMOVE_VIEW)) {
        // The configured "autoremove doc" decides whether closing the last view also closes the
        // document.
        RemoveView(DataView(params), m_bAutoremoveDoc);
    } else if (id == MessageId(INVALID_VIEW)) {
        KillView(DataView(params));
    } else if (id == MessageId(UPDATE_VIEW)) {
        UpdateView(DataView(params), true);
    } else if (id == MessageId(FOCUS_VIEW)) {
        FocusView(DataView(params));
    } else if (id == MessageId(CREATE_VIEW)) {
        const CValueMap* payload = AsMap(data);
        if (!payload) throw CException("CRepositoryPlugin::UpdateParameters", "CREATE_VIEW needs a map payload.", m_name.c_str());
        CreateViewOnType(UnwrapPointer<CValueMap>(payload->Entry(CValue_Key("document"), true)),
                         payload->EntryString(CValue_Key("type")).Str());
    } else if (id == MessageId(ON_ACTION)) {
        if (data->Type() == typeid(CValueString)) CreateViewOnAction(data->String().Str());
    }
}

// ---------------------------------------------------------------------------
// Documents

bool CRepositoryPlugin::HoldsDocument(const CValueMap* document) const {
    // Compares pointers without following them, so it can also be asked about a document that has
    // already been deleted. Null is never held. HoldsView keeps the same rule.
    return document && std::find(m_documents.begin(), m_documents.end(), document) != m_documents.end();
}

bool CRepositoryPlugin::HoldsView(const CPluginBase* view) const {
    return view && std::find(m_views.begin(), m_views.end(), view) != m_views.end();
}

// Counts per label: the first "Scan" gets 1, the second 2, and a first "Mask" gets 1 again. The
// counter is not lowered when a document closes, so a number is not handed out twice for one
// label.
std::int32_t CRepositoryPlugin::NextDocumentIndex(const std::string& label) {
    auto it = m_labelCounters.find(label);
    if (it == m_labelCounters.end()) {
        m_labelCounters.emplace(label, 1);
        return 1;
    }
    return ++it->second;
}

// Adopts a document; from here on the repository deletes it. Null and a document already held are
// refused with an exception, since a pointer listed twice would be deleted twice.
void CRepositoryPlugin::AddDocument(CValueMap* document) {
    if (!document) throw CException("CRepositoryPlugin::AddDocument", "Invalid document pointer!", nullptr);
    if (HoldsDocument(document))
        throw CException("CRepositoryPlugin::AddDocument", "Document already in repository.", nullptr);
    m_documents.push_back(document);
    const std::string label = StringEntry(*document, "label", "Unnamed");
    document->SetEntry(CValue_Key("label"), new CValueString(label.c_str()));
    document->SetEntry(CValue_Key("index"), new CValueLong(NextDocumentIndex(label)));
    // Sent after label and index are written, so that a receiver finds the document already
    // numbered.
    SendMessage(NEW_DOCUMENT, DocumentPayload(document));
    // The view comes before the focus, because FocusDocument looks for the "active_view" that
    // AddView writes.
    CreateStandardView(document);
    if (m_bAutoselectDoc) FocusDocument(document);
    UpdateControls();
}

void CRepositoryPlugin::UpdateDocument(CValueMap* document) {
    if (!HoldsDocument(document)) return;
    // A missing flag counts as changed, so an update without "update/label" gives the document a
    // new number: a single "Scan" with index 1 becomes index 2.
    if (document->GetBool(CValue_Key("update/label"), true)) {
        const std::string label = StringEntry(*document, "label", "Unnamed");
        document->SetEntry(CValue_Key("label"), new CValueString(label.c_str()));
        document->SetEntry(CValue_Key("index"), new CValueLong(NextDocumentIndex(label)));
    }
    // New content makes the noted saved state of the image stale. This has to come before the
    // copying below, so that an "update/is_saved" that names the image has the last word.
    if (document->GetBool(CValue_Key("update/content"), true) && document->HasEntry(CValue_Path("is_saved/image")))
        RemovePath(*document, "is_saved/image");
    // Copies each boolean flag to its place in "is_saved": an "update/is_saved" holding image =
    // true sets "is_saved/image" to true. Values of other types are passed over.
    if (const CValue* saved = FindPath(document, "update/is_saved"); saved && AsMap(saved)) {
        for (auto it = AsMap(saved)->begin(); it != AsMap(saved)->end(); ++it) {
            const CValue* value = it->second;
            if (!value || value->Type() != typeid(CValueBool)) continue;
            const std::string key = std::string("is_saved/") + it.Key().ToString();
            document->SetEntry(CValue_Path(key.c_str()), value->Clone());
        }
    }
    SendMessage(DOCUMENT_CHANGED, DocumentPayload(document));
    LogLine(m_pLogger, CLogger::LDT_NONE,
            "CRepositoryPlugin::UpdateDocument: Document " + DocumentLabel(document) + " changed.");
    for (CPluginBase* view : ViewList(document)) UpdateView(view, true);
    // The update is delivered: its flags were meant for the views open now.
    // Left in the document they would speak for later updates (a tool that
    // changes the document in place writes no flags: missing means changed)
    // and for views added later.
    ClearDocumentUpdate(document);
    UpdateControls();
}

// Takes a document and its views out of use in a fixed order: move the focus, retire the document,
// detach its views, then announce. The document itself stays alive, so receivers of
// INVALID_DOCUMENT can still read it; FreeDocument deletes it afterwards.
void CRepositoryPlugin::RemoveDocument(CValueMap* document) {
    LogLine(m_pLogger, CLogger::LDT_NONE, "CRepositoryPlugin::RemoveDocument");
    if (!HoldsDocument(document)) return;
    const std::vector<CPluginBase*> own = ViewList(document);
    CPluginBase* next = nullptr;
    if (document->HasEntry(CValue_Key("view_list"))) {
        // Searches from the most recently activated view for one of another document. With the
        // order A1, B1, B2 and document B going, the next view is A1.
        for (auto it = m_views.rbegin(); it != m_views.rend(); ++it)
            if (std::find(own.begin(), own.end(), *it) == own.end()) {
                next = *it;
                break;
            }
    }
    FocusView(next);
    if (!next) m_pFocusedDocument = nullptr;
    m_documents.remove(document);
    m_retiredDocuments.insert(document);
    if (document->HasEntry(CValue_Key("view_list"))) {
        // INVALID_VIEW goes out for the views before INVALID_DOCUMENT does for their document. The
        // loop uses the copy taken at the top, as the stored list is emptied right after.
        for (CPluginBase* view : own) DetachView(view);
        StoreViewList(document, {});
    }
    SendMessage(INVALID_DOCUMENT, DocumentPayload(document));
    UpdateControls();
}

// Deletes a document only while it stands in the retired set. A pointer that RemoveDocument did
// not retire, or a second message for the same document, changes nothing.
void CRepositoryPlugin::FreeDocument(CValueMap* document) {
    auto it = m_retiredDocuments.find(document);
    if (it == m_retiredDocuments.end()) return;
    m_retiredDocuments.erase(it);
    delete document;
}

void CRepositoryPlugin::ClearDocumentUpdate(CValueMap* document) {
    if (HoldsDocument(document) && document->HasEntry(CValue_Key("update"))) document->RemoveEntry(CValue_Key("update"));
}

// Null or an unknown document clears the focus. For the document that already has it, only the
// controls are refreshed.
void CRepositoryPlugin::FocusDocument(CValueMap* document) {
    if (!HoldsDocument(document)) {
        FocusView(nullptr);
        m_pFocusedDocument = nullptr;
    } else if (document != m_pFocusedDocument) {
        m_pFocusedDocument = document;
        CPluginBase* active = nullptr;
        // The document remembers its own active view, so returning to it brings back that view and
        // not simply its newest one.
        if (const CValue* entry = document->Entry(CValue_Key("active_view"), false))
            active = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(entry));
        if (active != m_pActiveView) FocusView(active);
    }
    UpdateControls();
}

// ---------------------------------------------------------------------------
// Views

void CRepositoryPlugin::CreateView(CValueMap* document, CPluginBase* factory) {
    // Works with the factory in three steps on the same payload: TestParameters asks whether it
    // fits, UpdateParameters hands the document over, and GetData delivers the finished view under
    // "view plugin". An ON_ACTION for a bound action without a focused document ends at the null
    // check below.
    if (!factory) throw CException("CRepositoryPlugin::CreateView", "Invalid factory!", m_name.c_str());
    if (!document) throw CException("CRepositoryPlugin::CreateView", "Invalid Documnet!", m_name.c_str());
    const std::string label = DocumentLabel(document);
    CValueMap test;
    test.SetEntry(CValue_Key("document"), DocumentPayload(document));
    if (!factory->TestParameters(test))
        throw CException("CRepositoryPlugin::CreateView",
                         CStringTools::Printf("Factory plugin can not handle document %s.", label.c_str()).c_str(),
                         m_name.c_str());
    factory->UpdateParameters(test);
    CValueMap made;
    factory->GetData(made);
    const CValue* entry = made.Entry(CValue_Key("view plugin"), false);
    // A missing entry, or one of another type, means that no view was wanted and is no error. An
    // entry of the right type that holds null is one, and throws below.
    if (!entry || entry->GenericType() != CValue::VALTYPE_POINTER || entry->ElementType() != typeid(CPluginBase)) {
        std::cout << "CRepositoryPlugin::CreateView - View plugin not created, user aborted?" << std::endl;
        return;
    }
    CPluginBase* view = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(entry));
    if (!view) {
        // The second placeholder names the document's number, so that two
        // documents of one label can be told apart.
        const std::string index = std::to_string(document->GetLong(CValue_Key("index"), 0));
        throw CException("CRepositoryPlugin::CreateView",
                         CStringTools::Printf("View plugin for %s document %s not loaded.", label.c_str(), index.c_str()).c_str(),
                         m_name.c_str());
    }
    LogLine(m_pLogger, CLogger::LDT_NONE, "CRepositoryPlugin::CreateView - View plugin created for " + label + ".");
    const CValueMap* settings = nullptr;
    // Holds the data that settings points into, so it has to live until AddView has returned.
    CValueMap activeData;
    if (m_pActiveView) {
        m_pActiveView->GetData(activeData);
        if (const CValue* s = activeData.Entry(CValue_Key("settings"), false)) settings = AsMap(s);
    }
    AddView(document, view, settings);
}

void CRepositoryPlugin::CreateStandardView(CValueMap* document) {
    CValueMap test;
    test.SetEntry(CValue_Key("document"), DocumentPayload(document));
    // Asks the factories in the order of the configuration, and the first that accepts the
    // document gets it. The search ends there even if CreateView brings no view.
    for (CPluginBase* factory : m_autocreateFactories)
        if (factory->TestParameters(test)) {
            CreateView(document, factory);
            return;
        }
    LogLine(m_pLogger, CLogger::LDT_WARNING,
            "CRepositoryPlugin::CreateStandardView - No view factory for " + DocumentLabel(document) + " found.");
}

void CRepositoryPlugin::CreateViewOnAction(const std::string& action) {
    auto it = m_actionFactories.find(action);
    // ON_ACTION also carries actions that are not bound to a view factory, so an unknown one is no
    // error. An unknown type in CreateViewOnType, in contrast, throws.
    if (it == m_actionFactories.end()) return;
    LogLine(m_pLogger, CLogger::LDT_NONE,
            "CRepositoryPlugin::CreateViewOnAction - View factory for action " + action + " found.");
    CreateView(m_pFocusedDocument, it->second);
}

void CRepositoryPlugin::CreateViewOnType(CValueMap* document, const std::string& type) {
    auto it = m_typeFactories.find(type);
    if (it == m_typeFactories.end())
        throw CException("CRepositoryPlugin::CreateViewOnType",
                         CStringTools::Printf("Viewplugin factory for type %s document %s not loaded.", type.c_str(),
                                              DocumentLabel(document).c_str())
                             .c_str(),
                         m_name.c_str());
    LogLine(m_pLogger, CLogger::LDT_NONE, "CRepositoryPlugin::CreateViewOnType - View factory for type " + type + " found.");
    CreateView(document, it->second);
}

void CRepositoryPlugin::AddView(CValueMap* document, CPluginBase* view, const CValueMap* settings) {
    // Adopts the view; it has to be in m_views before FocusView, which treats an unknown view as
    // none.
    m_views.push_back(view);
    std::vector<CPluginBase*> list = ViewList(document);
    list.push_back(view);
    StoreViewList(document, list);
    CValueMap given;
    given.SetEntry(CValue_Key("document"), DocumentPayload(document));
    CRegistry& registry = CRegistry::Obj();
    // The settings of the previously active view are passed on only if this registry entry is a
    // boolean true and settings were given.
    const CValue* inherit = FindPath(registry, "main/globalsettings/repository/inheritateSettings");
    if (inherit && inherit->Type() == typeid(CValueBool) && inherit->Bool() && settings)
        given.SetEntry(CValue_Key("settings"), settings->Clone(CValue::TF_REFERENCE));
    // The view gets its document before NEW_VIEW is sent and before it is focused: FocusView asks
    // the view for its "document" and throws if there is none.
    view->UpdateParameters(given);
    SendMessage(NEW_VIEW, ViewPayload(view));
    // The first view becomes the document's active one. Later views take that place when they are
    // focused.
    if (!document->HasEntry(CValue_Key("active_view")))
        document->SetEntry(CValue_Key("active_view"), new CValuePointer<CPluginBase>(view));
    if (m_bAutoselectView) FocusView(view);
}

// Makes a view active and its document the focused one. Null or an unknown view clears both and
// still sends ACTIVE_VIEW, with a null view. Focusing the active view again sends no ACTIVE_VIEW.
void CRepositoryPlugin::FocusView(CPluginBase* view) {
    if (!view || !HoldsView(view)) {
        m_pActiveView = nullptr;
        m_pFocusedDocument = nullptr;
        SendMessage(ACTIVE_VIEW, ViewPayload(nullptr));
    } else {
        CValueMap data;
        view->GetData(data);
        if (view != m_pActiveView) {
            m_pActiveView = view;
            LogLine(m_pLogger, CLogger::LDT_NONE,
                    "CRepositoryPlugin::FocusView: Changed active view to " + StringEntry(data, "caption", "") + ".");
            if (!data.HasEntry(CValue_Key("document"))) {
                const std::string type = data.EntryString(CValue_Key("PluginType")).Str();
                const std::string subType = data.EntryString(CValue_Key("PluginSubType")).Str();
                throw CException("CRepositoryPlugin::FocousView",
                                 CStringTools::Printf("View [%s::%s] does not provide document pointer!", type.c_str(),
                                                      subType.c_str())
                                     .c_str(),
                                 m_name.c_str());
            }
            CValueMap* document = UnwrapPointer<CValueMap>(data.Entry(CValue_Key("document"), true));
            if (document) document->SetEntry(CValue_Key("active_view"), new CValuePointer<CPluginBase>(view));
            m_pFocusedDocument = document;
            // Moves the view to the back, which keeps m_views in order of activation. From A, B,
            // C, focusing A gives B, C, A; if A is then closed, the search from the back finds C.
            m_views.remove(view);
            m_views.push_back(view);
            SendMessage(ACTIVE_VIEW, ViewPayload(view));
        }
    }
    UpdateControls();
}

void CRepositoryPlugin::UpdateView(CPluginBase* view, bool announce) {
    // Only views that are still alive (adopted, or retired and waiting for
    // their INVALID_VIEW) are asked; a view that was already deleted is not
    // touched.
    if (view && (HoldsView(view) || IsRetired(view))) {
        CValueMap data;
        view->GetData(data);
        // Hands the view its own document again, which makes it read the changed content. A view
        // without a document entry is neither refreshed nor announced.
        if (const CValue* document = data.Entry(CValue_Key("document"), false)) {
            CValueMap given;
            given.SetEntry(CValue_Key("document"), document->Clone(CValue::TF_REFERENCE));
            view->UpdateParameters(given);
            if (announce) SendMessage(VIEW_CHANGED, ViewPayload(view));
        }
    }
    UpdateControls();
}

void CRepositoryPlugin::RemoveView(CPluginBase* view, bool autoremove) {
    if (!HoldsView(view)) return;
    CValueMap data;
    view->GetData(data);
    const std::string caption = StringEntry(data, "caption", "");
    LogLine(m_pLogger, CLogger::LDT_NONE, "CRepositoryPlugin::RemoveView: Removing View " + caption + " ...");
    if (!data.HasEntry(CValue_Key("document")))
        throw CException("CRepositoryPlugin::RemoveView",
                         CStringTools::Printf("Missing document entry of view '%s'!", caption.c_str()).c_str(), nullptr);
    CValueMap* document = UnwrapPointer<CValueMap>(data.Entry(CValue_Key("document"), true));
    document->Entry(CValue_Key("view_list"), true);  // a document without views fails here
    std::vector<CPluginBase*> list = ViewList(document);
    // Closing one of two views leaves the document open. Closing the last one takes the document
    // along, unless autoremove is off; then it stays open with an empty view list.
    if (list.size() < 2 && autoremove) {
        // The document goes with its last view: an unsaved one only after a
        // question (closing the window, Ctrl+W in it, or View > Close view).
        if (!MayCloseDocument(*document)) return;
        RemoveDocument(document);
        return;
    }
    // Unlike in RemoveDocument, the next view may belong to the same document.
    CPluginBase* next = nullptr;
    for (auto it = m_views.rbegin(); it != m_views.rend(); ++it)
        if (*it != view) {
            next = *it;
            break;
        }
    // Called while the closing view is still held. If the next view belongs to this document,
    // "active_view" names it afterwards, and the repair below finds nothing to do.
    FocusView(next);
    list.erase(std::remove(list.begin(), list.end(), view), list.end());
    StoreViewList(document, list);
    // The document keeps no pointer to a view that is about to go.
    if (const CValue* active = document->Entry(CValue_Key("active_view"), false);
        active && UnwrapPointer<CPluginBase>(active) == view) {
        if (list.empty())
            document->RemoveEntry(CValue_Key("active_view"));
        else
            document->SetEntry(CValue_Key("active_view"), new CValuePointer<CPluginBase>(list.back()));
    }
    DetachView(view);
}

// Moves the view from the live list to the retired set and announces it. The view stays alive
// until INVALID_VIEW comes back to KillView. The check makes a second call harmless: one view is
// announced once.
void CRepositoryPlugin::DetachView(CPluginBase* view) {
    if (!HoldsView(view)) return;
    m_views.remove(view);
    m_retiredViews.insert(view);
    SendMessage(INVALID_VIEW, ViewPayload(view));
}

void CRepositoryPlugin::KillView(CPluginBase* view) {
    // Looks the pointer up before using it, so a repeated INVALID_VIEW does not reach a view that
    // is already deleted.
    auto it = m_retiredViews.find(view);
    if (it == m_retiredViews.end()) return;
    m_retiredViews.erase(it);
    LogLine(m_pLogger, CLogger::LDT_NONE, "CRepositoryPlugin::KillView: View " + ViewCaption(view) + " is deleted!");
    view->DeleteData();
    delete view;
}

// Asks the factory of each action whether it accepts the focused document, which may be null, and
// reports only the differences. If an action was stored as false and its factory now accepts, the
// message holds that action with true; a second call without a change sends nothing.
void CRepositoryPlugin::UpdateControls() {
    CValueMap test;
    test.SetEntry(CValue_Key("document"), DocumentPayload(m_pFocusedDocument));
    CValueMap changes;
    // Ascending byte order of the names.
    std::vector<std::string> actions;
    for (const auto& [action, state] : m_actionStates) actions.push_back(action);
    std::sort(actions.begin(), actions.end());
    for (const std::string& action : actions) {
        auto factory = m_actionFactories.find(action);
        const bool enabled = factory != m_actionFactories.end() && factory->second && factory->second->TestParameters(test);
        // A reference into the map, so that the assignment below updates the remembered state.
        bool& stored = m_actionStates[action];
        if (enabled != stored) {
            stored = enabled;
            changes.SetEntry(TextKey(action), new CValueBool(enabled));
        }
    }
    if (changes.Size() != 0) SendMessage(UPDATE_CONTROLS, changes.Clone());
}

}  // namespace TELV::Workbench
