/*
 * Implements the common part of a processing node: settings, access to the shared value stack,
 * guarded execution and conversion to and from a value vector. Init copies the settings, reads the
 * stack positions and creates the optional manipulator and exception handler before it calls
 * NodeInit. Inputs and outputs are addressed by index into the node's position lists, which lead
 * to entries of a stack shared through m_pCommonData. Execute relies on that indirection: under a
 * handler it redirects the output positions for the length of a cycle, and Run writes through
 * SetStackOutput as usual. CreatePNode builds a node from a description and initialises it.
 */
#include "korlib2core/PluginSdk/CPNode.h"

#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPNodeExceptionHandler.h"
#include "korlib2core/PluginSdk/CPNodeManipulator.h"
#include "korlib2core/PluginSdk/IDebugCollector.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CXmlSerializer2.h"

namespace TELV {

namespace {

// The const reference makes sure the const form of Entry is used, also for containers the caller
// could change.
const CValue* ConstEntry(const CValueContainerBase& container, const CValue_Key& key, bool required = false) {
    return container.Entry(key, required);
}

// Creates the plug-in named by description["Plugin"] as a T, bound to the node.
template <class T>
std::shared_ptr<T> CreateHelper(const CValueMap& description, CPNode* node, const char* kind) {
    // The plug-in object stays in the unique_ptr until the cast has succeeded, so an object of the
    // wrong kind is destroyed when the exception leaves. The node is set before the caller
    // initialises the helper, whose initialisation may need it.
    const CString plugin = ConstEntry(description, CValue_Key("Plugin"), true)->String();
    std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, plugin.c_str(), nullptr));
    T* helper = dynamic_cast<T*>(object.get());
    if (!helper)
        throw CException(TELV_EXLOC("TELV::CPNode::Init", node),
                         CString("The plugin '%1' is not a %2!").Arg(plugin).Arg(kind).c_str());
    object.release();
    std::shared_ptr<T> shared(helper);
    shared->SetNode(node);
    return shared;
}

}  // namespace

CPNode::CPNode() : IPluginObject(nullptr) {}

// A copied node shares its manipulator and handler with the original, as both are held by shared
// pointers.
CPNode::CPNode(const CPNode& other) = default;
CPNode& CPNode::operator=(const CPNode& other) = default;
CPNode::~CPNode() = default;

void CPNode::ReadPositions(const CValueMap& settings, const char* key, const char* fallback,
                           std::vector<std::int32_t>& positions, const char* error) {
    // The first key wins when both are present. When neither is, the list keeps its former
    // content, so a second Init without the key does not lose the positions.
    const CValue_Key chosen(settings.HasEntry(CValue_Key(key)) ? key : fallback);
    const CValue* value = ConstEntry(settings, chosen);
    if (!value) return;
    // Clearing replaces the old list instead of appending to it: a value 5 gives [5], a vector [2,
    // 7] gives [2, 7]. Any other type throws and leaves the list empty.
    positions.clear();
    if (value->GenericType() == CValue::VALTYPE_VECTOR) {
        const CValueVector* list = value->Vector();
        for (unsigned int i = 0; i < list->Size(); ++i)
            positions.push_back(ConstEntry(*list, CValue_Key(i), true)->Long());
    } else if (value->GenericType() == CValue::VALTYPE_LONG) {
        positions.push_back(value->Long());
    } else {
        throw CExBadParam(TELV_EXLOC("TELV::CPNode::Init", this), error);
    }
}

void CPNode::Init(const CValueMap* settings) {
    const CValueMap empty;
    const CValueMap& s = settings ? *settings : empty;
    // The caller may pass the node's own parameter map to initialise it again, and copying a map
    // onto itself is avoided here.
    if (&s != &m_parameters) m_parameters.Copy(s, CValue::TF_NONE, true);
    ReadPositions(s, "StackIn", "stack_in", m_stackInputs, "(StackIn:) Invalid parameter type!");
    ReadPositions(s, "StackOut", "stack_out", m_stackOutputs, "(StackOut:) Invalid parameter type!");
    // Without either key the level stays as it was.
    if (const CValue* level = ConstEntry(s, CValue_Key("DebugLevel")))
        m_nDebugLevel = level->Long();
    else if (const CValue* fallback = ConstEntry(s, CValue_Key("debug_level")))
        m_nDebugLevel = fallback->Long();

    // Without this entry a manipulator from an earlier Init stays in place. With it, a new one
    // replaces the old, which Execute keeps alive through its own pointer if it is running at that
    // moment.
    if (const CValue* entry = ConstEntry(s, CValue_Key("Manipulator"))) {
        const CValueMap& description = *entry->Map();
        m_manipulator = CreateHelper<CPNodeManipulator>(description, this, "node manipulator");
        if (const CValue* params = ConstEntry(description, CValue_Key("Parameters")))
            m_manipulator->Init(params->Map());
        else
            m_manipulator->ManipulatorInit();
    }
    if (const CValue* entry = ConstEntry(s, CValue_Key("ExceptionHandler"))) {
        const CValueMap& description = *entry->Map();
        m_exceptionHandler = CreateHelper<CPNodeExceptionHandler>(description, this, "node exception handler");
        if (const CValue* params = ConstEntry(description, CValue_Key("Parameters")))
            m_exceptionHandler->Init(params->Map());
        else
            m_exceptionHandler->HandlerInit();
    }
    // Comes last so that NodeInit finds the parameters, positions and both helpers ready.
    NodeInit();
}

bool CPNode::TestInterface(const CString& name) { return name == "CPNode"; }

void CPNode::NodeInit() {}

std::int32_t CPNode::DebugLevel() {
    // A negative level means "not set" and passes the question to the owner. A node with -1 inside
    // a graph with 2 reports 2, and -1 comes back only when no level is set all the way up.
    if (m_nDebugLevel >= 0) return m_nDebugLevel;
    if (m_pOwner) return static_cast<CPNode*>(m_pOwner)->DebugLevel();
    return -1;
}

CValueMap& CPNode::Parameters() { return m_parameters; }

CPNode::EnObjType CPNode::Type() const { return OBJTYPE_NODE; }

void CPNode::Run() {}

void CPNode::AddDebugData(std::int32_t level, const CValue& value, const char* name) {
    if (!m_pOwner) return;
    IDebugCollector* collector = m_pOwner->GetInfrastructure().debugCollector;
    if (!collector) return;
    const std::int32_t own = DebugLevel();
    // With no level set, all data passes. With level 2, data of levels 0 to 2 passes and level 3
    // is dropped.
    if (own < 0 || own >= level) collector->AddDebugData(level, value, name);
}

void CPNode::AddResultData(CValue* value, bool owned, const char* name) {
    // Hands the value to the owner together with the ownership flag. Where no collector is found,
    // an owned value is destroyed here, so the caller must not touch it after the call in either
    // case.
    if (m_pOwner && m_pOwner->GetInfrastructure().resultCollector) {
        static_cast<CPNode*>(m_pOwner)->AddResultData(value, owned, name);
        return;
    }
    if (owned) delete value;
}

void CPNode::DeleteData() {}

void CPNode::AddDebugDataPtr(std::int32_t level, CValue* value, const char* name) {
    if (!value) return;
    // Takes over the value and destroys it on return, even if collecting throws. A collector that
    // needs it longer has to make a copy.
    std::unique_ptr<CValue> hold(value);
    AddDebugData(level, *value, name);
}

CValueVector& CPNode::CommonStack() const {
    if (!m_pCommonData) throw CException(TELV_EXLOC("TELV::CPNode::CommonStack", this), "The node has no data stack!");
    return *m_pCommonData;
}

CValue* CPNode::GetStackInput(std::int32_t i, bool detach) {
    // An index without a configured position, a position outside the stack and an empty entry all
    // give null, so callers must check. With a StackIn of [4, 7], index 1 reads position 7.
    if (!HasStackInput(i)) return nullptr;
    CValueVector& stack = CommonStack();
    const std::int32_t position = m_stackInputs[static_cast<std::size_t>(i)];
    if (position < 0 || static_cast<unsigned int>(position) >= stack.Size()) return nullptr;
    const CValue_Key key(position);
    if (!stack.HasEntry(key)) return nullptr;
    // A detached value belongs to the caller and its stack entry is gone for later nodes.
    // Otherwise the stack keeps ownership and the pointer lasts only as long as the entry.
    return detach ? stack.Detach(key) : stack.Entry(key);
}

void CPNode::SetStackOutput(std::int32_t i, CValue* value) {
    // Takes ownership at once, so the value is destroyed if one of the checks below or CommonStack
    // throws. It is released only when handed to the stack.
    std::unique_ptr<CValue> hold(value);
    if (m_stackOutputs.empty())
        throw CExBadParam(TELV_EXLOC("TELV::CPNode::SetStackOutput", this), "Missing <stack_out> elements!");
    if (!HasStackOutput(i))
        throw CExBadParam(TELV_EXLOC("TELV::CPNode::SetStackOutput", this),
                          CString("Missing element %1 in the <stack_out> vector!").Arg(i).c_str());
    CValueVector& stack = CommonStack();
    stack.SetEntry(CValue_Key(m_stackOutputs[static_cast<std::size_t>(i)]), hold.release());
}

bool CPNode::AreIoSlotsEqual(std::int32_t i, std::int32_t o) const {
    // True when output o would overwrite the stack entry that input i reads, as with StackIn [4]
    // and StackOut [4] for the indices 0 and 0.
    return HasStackInput(i) && HasStackOutput(o) &&
           m_stackInputs[static_cast<std::size_t>(i)] == m_stackOutputs[static_cast<std::size_t>(o)];
}

bool CPNode::AutoHide(const char* path) const {
    const CValue* flag = ConstEntry(m_parameters, CValue_Key(path));
    // Hiding is the default: only an explicit boolean false turns it off, and an entry of another
    // type counts as true.
    if (!flag || flag->GenericType() != CValue::VALTYPE_BOOL) return true;
    return flag->Bool();
}

// Execute: a cycle is one pass of the outer loop, a run one call of Run.
// Without manipulator and handler: Show, Run; failures pass unchanged.
// Otherwise each cycle first asks the manipulator (0: cancel the progress and
// stop, 1: stop, 2: run and repeat, else: run this cycle only). With a
// handler, the outputs of the cycle's runs go to the scratch area (position
// scratchBase + i for output i, emptied first); each failed run is put before
// the handler (see CPNodeExceptionHandler), and only a successful run, or a
// failure the handler ignores, moves the scratch results to the real output
// positions. The output positions are restored on every way out of a cycle.
// Without handler a failure under a manipulator is raised as a plain
// CException copy. A cycle repeats when its own decisions ask for it.
void CPNode::Execute() {
    if (!m_manipulator && !m_exceptionHandler) {
        m_progress.Show();
        Run();
        return;
    }
    // Held for the whole call, so that a Run that initialises the node again
    // does not destroy them under our feet.
    const std::shared_ptr<CPNodeManipulator> manipulator = m_manipulator;
    const std::shared_ptr<CPNodeExceptionHandler> handler = m_exceptionHandler;

    bool repeat = false;
    if (manipulator) manipulator->StartManipulation();
    do {
        // Each cycle decides anew, so a repetition asked for earlier does not carry over.
        repeat = false;
        if (manipulator) {
            if (AutoHide("Manipulator/AutoHideProgress")) m_progress.Hide();
            const std::int32_t decision = manipulator->Manipulate();
            if (decision == 0) {
                m_progress.Cancel();
                return;
            }
            if (decision == 1) return;
            repeat = decision == 2;
        }

        if (!handler) {
            m_progress.Show();
            try {
                Run();
            } catch (const CException& e) {
                throw CException(e);
            }
            // In a do-while loop, continue goes on to the test of repeat, so decision 2 starts
            // another cycle and other values end the loop.
            continue;
        }

        // A cancel by the handler ends Execute even if the manipulator had asked for a repetition.
        if (!RunHandledCycle(*handler, repeat)) return;
    } while (repeat);
}

// One cycle of Execute under the exception handler: the outputs go to the
// scratch area, the run is retried, dropped, ignored or failed as the
// handler decides, and the results move to the real output positions only
// after a run that counts. False when the handler cancelled.
bool CPNode::RunHandledCycle(CPNodeExceptionHandler& handler, bool& repeat) {
    // Fetched first, because it throws when there is no stack, and the output positions must not
    // have been changed by then.
    CValueVector& stack = CommonStack();
    const std::vector<std::int32_t> saved = m_stackOutputs;
    // With a scratch base of 1000 and outputs [4, 7], the run writes to 1000 and 1001. Emptying
    // these entries keeps results dropped in an earlier cycle from being moved by this one.
    for (std::size_t i = 0; i < m_stackOutputs.size(); ++i) {
        const std::int64_t scratch = m_nScratchBase + static_cast<std::int64_t>(i);
        m_stackOutputs[i] = static_cast<std::int32_t>(scratch);
        stack.RemoveEntry(CValue_Key(static_cast<long long>(scratch)));
    }
    bool restored = false;
    // Puts the real positions back and, on commit, moves the values over without copying them. An
    // output the run did not write is skipped, so its real position keeps the former value. The
    // flag is set first so that the outer catch does not restore a second time.
    auto restore = [&](bool commit) {
        restored = true;
        m_stackOutputs = saved;
        if (!commit) return;
        for (std::size_t i = 0; i < saved.size(); ++i) {
            const CValue_Key scratch(static_cast<long long>(m_nScratchBase + static_cast<std::int64_t>(i)));
            if (!stack.HasEntry(scratch)) continue;
            CValue* value = stack.Detach(scratch);
            stack.SetEntry(CValue_Key(saved[i]), value);
        }
    };

    bool commit = false;
    try {
        bool retry = false;
        do {
            m_progress.Show();
            // Set again for each attempt, since a retry decision has cleared it.
            commit = true;
            try {
                Run();
                // Leaves the retry loop after a successful run. The break statements in the switch
                // below leave only the switch, and the test of retry follows them.
                break;
            } catch (const CException& e) {
                if (AutoHide("ExceptionHandler/AutoHideProgress")) m_progress.Hide();
                switch (handler.HandleException(e)) {
                    case CPNodeExceptionHandler::DECISION_CANCEL:
                        restore(false);
                        m_progress.Cancel();
                        return false;
                    case CPNodeExceptionHandler::DECISION_FAIL: {
                        // Throws a copy as a plain CException after the positions are restored.
                        // The exception passes through the outer catch, which then finds nothing
                        // left to restore.
                        const CException copy(e);
                        restore(false);
                        throw copy;
                    }
                    case CPNodeExceptionHandler::DECISION_DROP:
                        retry = false;
                        commit = false;
                        break;
                    case CPNodeExceptionHandler::DECISION_IGNORE:
                        retry = false;
                        // Outputs written before the failure count as results and are moved.
                        commit = true;
                        break;
                    case CPNodeExceptionHandler::DECISION_RETRY:
                        retry = true;
                        commit = false;
                        break;
                    case CPNodeExceptionHandler::DECISION_DROP_AND_REPEAT:
                        retry = false;
                        // Asks for another cycle even where the manipulator wanted only one.
                        // Execute then starts over and asks the manipulator again.
                        repeat = true;
                        commit = false;
                        break;
                    default:
                        break;
                }
            }
        } while (retry);
    } catch (...) {
        // Reached also by exceptions that are no CException, which the handler is not asked about.
        // They leave unchanged, but with the output positions restored.
        if (!restored) restore(false);
        throw;
    }
    restore(commit);
    return true;
}

CValueVector* CPNode::Vectorize() const {
    // The layout is [parameters, debug level, inputs, outputs], and Devectorize reads it by these
    // indices, so both must change together. Each part is put into the vector as soon as it
    // exists, which gives it an owner if a later step throws.
    std::unique_ptr<CValueVector> vector(new CValueVector());
    CValue* params = m_parameters.Clone(CValue::TF_NONE);
    vector->PushBack(params);
    // Stores the helper's current parameters in place of those from the settings, so that Init
    // creates it with its present state when the vector is read back.
    if (m_manipulator)
        params->Map()->SetEntry(CValue_Key("Manipulator/Parameters"), m_manipulator->Params().Clone(CValue::TF_NONE));
    if (m_exceptionHandler)
        params->Map()->SetEntry(CValue_Key("ExceptionHandler/Parameters"),
                                m_exceptionHandler->Params().Clone(CValue::TF_NONE));
    vector->PushBack(new CValueLong(m_nDebugLevel));
    CValueVector* inputs = new CValueVector();
    vector->PushBack(inputs);
    for (std::int32_t p : m_stackInputs) inputs->PushBack(new CValueLong(p));
    CValueVector* outputs = new CValueVector();
    vector->PushBack(outputs);
    for (std::int32_t p : m_stackOutputs) outputs->PushBack(new CValueLong(p));
    vector->Meta().SetEntry(CValue_Key("vectype"), new CValueString("PNode"));
    return vector.release();
}

void CPNode::Devectorize(const CValueVector* vector) {
    if (!vector) throw CExBadParam(TELV_EXLOC("TELV::CPNode::Devectorize", this), "Parameter 'pVec' is missing!");
    const CValueMap* params = ConstEntry(*vector, CValue_Key(0), true)->Map();
    m_parameters.Clear();
    // Init sets the level and positions from the parameters, and the stored ones are read
    // afterwards because they are the values the node really had and may differ from its settings.
    Init(params);
    m_nDebugLevel = ConstEntry(*vector, CValue_Key(1), true)->Long();
    auto readList = [&](int index, std::vector<std::int32_t>& list) {
        const CValueVector* source = ConstEntry(*vector, CValue_Key(index), true)->Vector();
        std::vector<std::int32_t> positions;
        for (unsigned int i = 0; i < source->Size(); ++i)
            positions.push_back(ConstEntry(*source, CValue_Key(i), true)->Long());
        // Filled through a temporary list, so a missing entry throws without leaving a half-read
        // one.
        list.swap(positions);
    };
    readList(2, m_stackInputs);
    readList(3, m_stackOutputs);
}

CPNode* CreatePNode(CValueMap* description, bool takeMap) {
    if (!description) throw CExBadParam(TELV_EXLOC0("TELV::CreatePNode"), "Map parameter pM is NULL!");
    // With takeMap set, the map is destroyed when the call ends, also on failure. The node can
    // live on because Init copies the settings.
    std::unique_ptr<CValueMap> owned(takeMap ? description : nullptr);
    std::unique_ptr<CPNode> node;
    try {
        const CValue_Key key(description->HasEntry(CValue_Key("Plugin")) ? "Plugin" : "plugin");
        const std::string name = UnwrapEnvVars(description->Entry(key, true), false);
        std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, name.c_str(), nullptr));
        // For a moment both pointers refer to the same object. A failed cast leaves only the first
        // one as owner, and after a good one it is released before Init can throw.
        node.reset(dynamic_cast<CPNode*>(object.get()));
        if (!node)
            throw CException(TELV_EXLOC0("TELV::CreatePNode"),
                             CString("The plugin '%1' is not a processing node!").Arg(name).c_str());
        object.release();
        node->Init(description);
    } catch (const CException& e) {
        // A node whose Init failed is destroyed here, and the failure is passed on inside a new
        // exception that names this function.
        node.reset();
        throw CException(TELV_EXLOC0("TELV::CreatePNode"), e, nullptr);
    }
    return node.release();
}

CPNode* CreatePNode(const char* text) {
    if (!text || !*text) throw CExBadParam(TELV_EXLOC0("TELV::CreatePNode"), "Xml string parameter is NULL!");
    std::unique_ptr<CValue> root(DeserializeString(new CXmlSerializer2(false, false), text, nullptr));
    if (!root) throw CExNoData(TELV_EXLOC0("TELV::CreatePNode"), "The XML document holds no value!");
    // Map is called while root still owns the value, so it is destroyed if the call throws. From
    // the release on, the map belongs to the other CreatePNode.
    CValueMap* map = root->Map();
    root.release();
    return CreatePNode(map, true);
}

void DeletePNode(CPNode* node) { delete node; }

}  // namespace TELV
