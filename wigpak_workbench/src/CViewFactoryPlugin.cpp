/*
 * Loads a configured list of view factories and, for a NEW_DOCUMENT broadcast, asks them in load
 * order for one that takes the document, lets it build a view and posts that view with ADD_VIEW.
 * Init fills the list, UpdateParameters filters the broadcasts and passes the document to
 * AddCreateView, and DeleteData tears everything down again. A hidden label is kept as the parent
 * widget handed to the factories. Init has to come before the first broadcast, or no factory is
 * found.
 */
#include "wigpak_workbench/CViewFactoryPlugin.h"

#include <iostream>
#include <typeinfo>

#include <QLabel>

#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueVector.h"
#include "wigpak_workbench/PluginGuard.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

CViewFactoryPlugin::CViewFactoryPlugin() = default;

// Frees the label only; the factories are released in DeleteData, which also nulls this pointer so
// that the delete here then does nothing.
CViewFactoryPlugin::~CViewFactoryPlugin() { delete m_pOrphanage; }

void CViewFactoryPlugin::GetPluginSetup(CValueMap& setup) { WriteStandardSetup(setup, "DeamonPlugin", "ViewFactory"); }

void CViewFactoryPlugin::Init(const void*, const CValueMap& params) {
    GuardOperation("CViewFactoryPlugin::Init", [&] {
        if (!m_pOrphanage) {
            m_pOrphanage = new QLabel(QStringLiteral("Orphanage - If you can see this, something's wrong!"));
            m_pOrphanage->setObjectName(QStringLiteral("Orphanage"));
        }
        m_pOrphanage->hide();
        CRegistry& registry = CRegistry::Obj();
        // The results are dropped: these required look-ups are here so that a missing entry ends
        // Init before any factory is loaded.
        registry.Entry(CValue_Path("tmp/commthread"), true);
        registry.Entry(CValue_Path("tmp/messageidfactory"), true);
        const CValue* views = params.Entry(CValue_Key("views"), false);
        if (!views) return;
        const CValueVector* entries = AsVector(views);
        if (!entries) return;
        // Only the presence of "parent" counts; its value is not read, and each factory gets the
        // orphanage label instead.
        const bool giveParent = params.HasEntry(CValue_Key("parent"));
        for (unsigned i = 0; i < entries->Size(); ++i) {
            // Caught per entry, so one failing factory is reported and the loop goes on with the
            // next; the outer guard would end the whole loading.
            try {
                const CValue* element = entries->Entry(CValue_Key(static_cast<int>(i)), true);
                CValueMap entry(*element);
                const std::string name = entry.EntryString(CValue_Key("factory")).Str();
                CPluginBase* factory = GetNewPluginInstance(name.c_str());
                if (giveParent) entry.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(m_pOrphanage));
                // Stored before its Init runs, so that DeleteData also releases a factory whose
                // Init throws.
                m_factories.push_back(factory);
                factory->Init(nullptr, entry);
                std::cout << "CViewFactoryPlugin::Init: Viewfactory plugin " << name << " loaded." << std::endl;
            } catch (const CException& e) {
                std::cout << "CViewFactoryPlugin::Init: Caught TELV exception!(" << e.FormattedWhat() << ")" << std::endl;
            } catch (const std::exception& e) {
                std::cout << "CViewFactoryPlugin::Init: Caught stl-exception!(" << e.what() << ")" << std::endl;
            } catch (...) {
                std::cout << "CViewFactoryPlugin::Init: Caught unknwon exception!" << std::endl;
            }
        }
    });
}

void CViewFactoryPlugin::DeleteData() {
    for (CPluginBase* factory : m_factories) {
        if (!factory) continue;
        factory->DeleteData();
        delete factory;
    }
    m_factories.clear();
    // The label goes after the factories, which may have been given it as parent. Clearing the
    // list and the pointer makes a second call do nothing.
    delete m_pOrphanage;
    m_pOrphanage = nullptr;
}

void CViewFactoryPlugin::GetData(CValueMap&) {}

void CViewFactoryPlugin::UpdateParameters(const CValueMap& params) {
    GuardOperation("CViewFactoryPlugin::UpdateParameters", [&] {
        if (!IsMessageWithData(params, NEW_DOCUMENT)) return;
        AddCreateView(DataDocument(params));
    });
}

void CViewFactoryPlugin::AddCreateView(CValueMap* document) {
    CValueMap test;
    test.SetEntry(CValue_Key("document"), DocumentPayload(document));
    CPluginBase* chosen = nullptr;
    // The first match wins: if the second and third factory both accept, the third is not even
    // asked.
    for (CPluginBase* factory : m_factories)
        if (factory && factory->TestParameters(test)) {
            chosen = factory;
            break;
        }
    if (!chosen) {
        std::cout << "CViewFactoryPlugin::AddCreateView - No view factory found." << std::endl;
        return;
    }
    chosen->UpdateParameters(test);
    CValueMap made;
    chosen->GetData(made);
    const CValue* entry = made.Entry(CValue_Key("view plugin"), false);
    // A factory that made no view simply leaves the entry out. Checking the kind first turns a
    // wrong entry into the same log line, where UnwrapPointer would throw.
    if (!entry || entry->GenericType() != CValue::VALTYPE_POINTER || entry->ElementType() != typeid(CPluginBase)) {
        std::cout << "CViewFactoryPlugin::AddCreateView - View plugin not created, user aborted?" << std::endl;
        return;
    }
    CPluginBase* view = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(entry));
    if (!view) {
        std::cout << "CViewFactoryPlugin::AddCreateView - View plugin not loaded." << std::endl;
        return;
    }
    // A new map is needed because the message takes ownership of its payload, while test lives on
    // the stack.
    auto* payload = new CValueMap();
    payload->SetEntry(CValue_Key("document"), DocumentPayload(document));
    payload->SetEntry(CValue_Key("view"), ViewPayload(view));
    SendMessage(ADD_VIEW, payload);
    std::cout << "CViewFactoryPlugin::AddCreateView - View plugin loaded." << std::endl;
}

}  // namespace TELV::Workbench
