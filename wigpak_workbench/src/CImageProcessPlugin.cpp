/*
 * Runs a list of steps on a copy of the focused image and hands the result out as a new document.
 * CImageProcessPlugin takes the list in Init and the document in UpdateParameters, then GetData
 * lets a CImageProcessBatcher execute it. The batcher carries one current image from step to step,
 * next to a parameter map that config plug-ins fill and that conditions, loops and later steps
 * read. Nested bodies go back through RunProcess. Images parked under a map position are owned by
 * m_slotImages, while the parameter map holds only pointers to them, so both must change together.
 */
#include "wigpak_workbench/CImageProcessPlugin.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <typeinfo>

#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

namespace {

// These texts are what a CException names as the place of the error; they are used for nothing
// else.
constexpr const char* kRunProcess = "CImageProcessBatcher::RunProcess( const TELV::CValueVector& )";
constexpr const char* kRunStep = "CImageProcessBatcher::RunStep( const TELV::CValueMap& )";
constexpr const char* kRunPlugin = "CImageProcessBatcher::RunPlugin( const TELV::CValueMap& )";
constexpr const char* kRunConfigPlugin = "CImageProcessBatcher::RunConfigPlugin( const TELV::CValueMap& )";
constexpr const char* kRunLoop = "CImageProcessBatcher::RunLoop( const TELV::CValueMap& )";
constexpr const char* kEvalLoopCondition = "CImageProcessBatcher::EvalLoopCondition( const TELV::CValueMap& )";
constexpr const char* kRunCondition = "CImageProcessBatcher::RunCondition( const TELV::CValueMap& )";
constexpr const char* kFindConditionValue = "CImageProcessBatcher::FindConditionValue( const string& )";
constexpr const char* kRunSaveImage = "CImageProcessBatcher::RunSaveImage( const TELV::CValueMap& )";
constexpr const char* kRunDeleteImage = "CImageProcessBatcher::RunDeleteImage( const TELV::CValueMap& )";
constexpr const char* kRunSwapImage = "CImageProcessBatcher::RunSwapImage( const TELV::CValueMap& )";
constexpr const char* kRunCopyImage = "CImageProcessBatcher::RunCopyImage( const TELV::CValueMap& )";
constexpr const char* kRunPexaHeaderTools = "CImageProcessBatcher::RunPexaHeaderTools( const TELV::CValueMap& )";

// Being noreturn, it lets callers use a value right after the check that would have failed, as
// VectorEntry does with its pointer.
[[noreturn]] void Fail(const char* function, const std::string& message) {
    throw CException(function, message.c_str(), nullptr);
}

// The type must match exactly; a missing entry and a value of another type both give false.
bool IsString(const CValueMap& map, const char* key) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v && v->Type() == typeid(CValueString);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Returns a reference into the map, so the map must outlive its use. Errors name RunStep, also
// when a loop or condition body is at fault.
const CValueVector& VectorEntry(const CValueMap& map, const char* key) {
    const CValue* v = map.Entry(CValue_Key(key), true);
    const CValueVector* vector = AsVector(v);
    if (!vector) Fail(kRunStep, std::string("'") + key + "' is no vector of steps");
    return *vector;
}

CValue_Key OneKey(const std::string& text) { return CValue_Key(text.c_str(), true, true); }

}  // namespace

// ---------------------------------------------------------------------------
// PluginExecutor

void PluginExecutor::RunPlugin(const std::string& name, CValueMap& map) {
    // Takes one plug-in instance through Init, TestParameters, UpdateParameters and GetData, in
    // that order, and destroys it on return. The map is both input and output. Exceptions from
    // Init and GetData reach the caller as they are, while those of the two middle calls are
    // turned into a refusal of the parameters.
    constexpr const char* function = "PluginExecutor::RunPlugin";
    std::unique_ptr<CPluginBase> plugin(GetNewPluginInstance(name.c_str()));
    if (!plugin) Fail(function, "Plugin '" + name + "' could not be created.");
    {
        const CValueMap init(map);
        plugin->Init(nullptr, init);
    }
    CValueMap work(map);
    bool accepted = false;
    std::string reason;
    try {
        accepted = plugin->TestParameters(work);
    } catch (const CException& e) {
        // Only a CException brings a text worth adding; any other exception counts as a plain
        // refusal.
        reason = std::string(" (") + e.FormattedWhat() + ")";
    } catch (...) {
    }
    if (!accepted)
        Fail(function, "Plugin '" + name + "' did not accept parameter set (TestParameters returned an error)." + reason);
    try {
        plugin->UpdateParameters(work);
    } catch (...) {
        Fail(function, "Plugin did not accept parameter set (UpdateParameters returned an error).");
    }
    work.Copy(map, CValue::TF_NONE, true);
    // GetData writes to the working copy, and the caller's map is touched only afterwards, so it
    // stays as it was if GetData throws.
    plugin->GetData(work);
    map.Copy(work, CValue::TF_NONE, true);
}

std::unique_ptr<CImage> PluginExecutor::RunImageToolPlugin(const std::string& name, CImage* image,
                                                           const CValueMap& parameters, CValueMap& output,
                                                           const std::string& title) {
    // Wraps the image in a document on the stack, as the focused document of the plug-in's input.
    // The document only points to the image and lives until this method returns, so it covers the
    // whole plug-in run.
    CValueMap document;
    document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image));
    document.SetEntry(CValue_Key("label"), new CValueString(title.c_str()));
    CValueMap context(parameters);
    // An input that came along with the parameters must not mix with the one built here.
    context.RemoveEntry(CValue_Key("input"));
    context.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    std::cout << "EXECUTEZARNPLUGIN: calling RunPlugin(...)" << std::endl;
    PluginExecutor::RunPlugin(name, context);
    std::cout << "EXECUTEZARNPLUGIN: RunPlugin(...) finished" << std::endl;

    CValue* out = context.Entry(CValue_Key("output"), false);
    if (!out || !AsMap(out))
        throw CException("PluginExecutor::RunImageToolPlugin", "No output map from Plugin available.", nullptr);
    CValueMap* outDocuments = AsMap(AsMap(out)->Entry(CValue_Key("documents"), true));
    CValueVector* added = outDocuments ? AsVector(outDocuments->Entry(CValue_Key("add"), true)) : nullptr;
    if (!added) throw CException("PluginExecutor::RunImageToolPlugin", "No output map from Plugin available.", nullptr);
    // Every new document of the output belongs to nobody but us now (a
    // document listed twice is freed once).
    std::map<CValueMap*, std::unique_ptr<CValueMap>> made;
    CValueMap* firstMade = nullptr;
    for (unsigned i = 0; i < added->Size(); ++i) {
        // The first element decides the result and is asked for as required; the later ones are
        // looked at only to free them.
        CValue* element = added->Entry(CValue_Key(static_cast<int>(i)), i == 0);
        if (!element || element->GenericType() != CValue::VALTYPE_POINTER || element->ElementType() != typeid(CValueMap))
            continue;
        CValueMap* document = UnwrapPointer<CValueMap>(element);
        if (i == 0) firstMade = document;
        // The count test comes first because emplace may build its unique_ptr even when the key is
        // present, and dropping that one would free the document.
        if (document && !made.count(document)) made.emplace(document, document);
    }
    // The first document is moved out before the map is cleared, which frees the rest. With the
    // list A, B, A the map holds A and B; A is taken out, B is freed, and A survives.
    std::unique_ptr<CValueMap> first = firstMade ? std::move(made[firstMade]) : nullptr;
    made.clear();
    // The clone handed out keeps no pointers to the freed documents.
    std::unique_ptr<CValue> clone(out->Clone(CValue::TF_NONE));
    AsMap(clone.get())->RemoveEntry(CValue_Path("documents/add"));
    // Written before the image is checked, so the caller's output is filled even when the checks
    // below throw.
    output.SetEntry(CValue_Key("output"), clone.release());

    if (!first || !first->HasEntry(CValue_Key("content")))
        throw CException("PluginExecutor::RunImageToolPlugin", "No output map from Plugin available.", nullptr);
    // Take the image out of its document before the document goes.
    CValue* content = first->Entry(CValue_Key("content"), true);
    CImage* result = UnwrapPointer<CImage>(content);
    if (!result) throw CException("PluginExecutor::RunImageToolPlugin", "No output map from Plugin available.", nullptr);
    // An owning holder would delete the image together with the document at the end of this
    // method, so it has to let go of it first.
    if (content->Pointer()->IsOwned()) content->Pointer()->Release();
    // The tool answered the image it was given: hand out a copy, the caller's
    // image stays the caller's.
    if (result == image) return std::unique_ptr<CImage>(CImageExtraction::Clone(*image));
    // The caller owns this image, whether or not the document's holder owned it.
    return std::unique_ptr<CImage>(result);
}

// ---------------------------------------------------------------------------
// CImageProcessBatcher

CImageProcessBatcher::CImageProcessBatcher(const CValueVector& process)
    : m_pProcess(static_cast<CValueVector*>(process.Clone(CValue::TF_NONE))) {}

CImageProcessBatcher::~CImageProcessBatcher() = default;

// Frees the parked images; entries in the parameter map that point to them must be gone by then.
void CImageProcessBatcher::ReleaseSlots() { m_slotImages.clear(); }

// Once set, the flag stays set for the rest of the run, even if the progress object stops
// reporting a cancel. A config plug-in that answers "cancelled" sets the same flag.
bool CImageProcessBatcher::Aborted() {
    if (!m_bAbort && m_pProgress && m_pProgress->IsCanceled()) m_bAbort = true;
    return m_bAbort;
}

// Works on a clone, so the caller's image is not changed. The result is null when the run was
// aborted, and errors are passed on after the current image is freed. Each call starts with an
// empty log and empty parameters, so the same batcher can run again.
std::unique_ptr<CImage> CImageProcessBatcher::Execute(const CImage& image, IProgress* progress) {
    m_bAbort = false;
    m_pProgress = progress;
    m_pCurrent.reset(CImageExtraction::Clone(image));
    m_parameters.Clear();
    m_log.clear();
    struct StEnd {
        CImageProcessBatcher* b;
        // Runs on the normal way out as well as on an exception, and then before the catch block.
        // The log is saved before it is cleared, and the parameters go before the slot images they
        // point to.
        ~StEnd() {
            b->m_lastLog = b->m_log;
            b->m_parameters.Clear();
            b->m_log.clear();
            b->ReleaseSlots();
            b->m_pProgress = nullptr;
        }
    };
    try {
        StEnd end{this};
        RunProcess(*m_pProcess);
    } catch (...) {
        m_pCurrent.reset();
        throw;
    }
    // Moved out before the abort test, so an aborted run frees its half-finished image on return
    // instead of keeping it in the batcher.
    std::unique_ptr<CImage> result = std::move(m_pCurrent);
    if (m_bAbort) return nullptr;
    return result;
}

void CImageProcessBatcher::RunProcess(const CValueVector& process) {
    // Elements are checked one by one as they are reached, so the steps before an invalid element
    // have already run when it fails. An empty list does nothing.
    for (unsigned i = 0; i < process.Size(); ++i) {
        const CValue* element = process.Entry(CValue_Key(static_cast<int>(i)), false);
        if (!element || element->Type() != typeid(CValueMap) || !AsMap(element)->HasEntry(CValue_Key("type")))
            Fail(kRunProcess, "invalid process structure (non-map element inside process struct)");
        RunStep(*AsMap(element));
    }
}

void CImageProcessBatcher::RunStep(const CValueMap& stepIn) {
    // After an abort the remaining steps return here without acting, and the enclosing lists run
    // out quickly without an exception.
    if (Aborted()) return;
    const std::string type = stepIn.Entry(CValue_Key("type"), true)->String().Str();
    // A copy, so that the default for "threaded" can be added without changing the stored process.
    CValueMap step(stepIn);
    if (type == "plugin") {
        if (!step.HasEntry(CValue_Key("threaded"))) step.SetEntry(CValue_Key("threaded"), new CValueBool(false));
        RunPlugin(step);
    } else if (type == "config plugin") {
        RunConfigPlugin(step);
    } else if (type == "loop") {
        RunLoop(step);
    } else if (type == "condition") {
        RunCondition(step);
    } else if (type == "save image") {
        RunSaveImage(step);
    } else if (type == "delete image") {
        RunDeleteImage(step);
    } else if (type == "swap image") {
        RunSwapImage(step);
    } else if (type == "copy image") {
        RunCopyImage(step);
    } else if (type == "pexa header tools") {
        RunPexaHeaderTools(step);
    } else {
        Fail(kRunStep, "unknown process element (" + Quoted(type) + ")");
    }
}

CValueMap CImageProcessBatcher::BuildStepParameters(const CValueMap& step) const {
    // The step's own entries win, and shared ones fill the gaps. The "parameters" maps are merged
    // one level down in the same way: a step with radius 3 and shared values radius 5 and mode 1
    // gives radius 3 and mode 1. Maps nested deeper are not merged.
    CValueMap result(step);
    for (auto it = m_parameters.begin(); it != m_parameters.end(); ++it)
        if (!result.HasEntry(it.Key())) result.SetEntry(it.Key(), it->second->Clone(CValue::TF_NONE));
    const CValue* own = result.Entry(CValue_Key("parameters"), false);
    const CValue* shared = m_parameters.Entry(CValue_Key("parameters"), false);
    // If the step has no "parameters" of its own, the loop above has already cloned the shared map
    // whole and nothing is left to merge.
    if (own && AsMap(own) && shared && AsMap(shared) && step.HasEntry(CValue_Key("parameters"))) {
        CValueMap* target = AsMap(result.Entry(CValue_Key("parameters"), false));
        for (auto it = AsMap(shared)->begin(); it != AsMap(shared)->end(); ++it)
            if (!target->HasEntry(it.Key())) target->SetEntry(it.Key(), it->second->Clone(CValue::TF_NONE));
    }
    return result;
}

void CImageProcessBatcher::RunPlugin(const CValueMap& step) {
    if (!IsString(step, "plugin")) Fail(kRunPlugin, "invalid plugin section (plugin spec required)");
    const std::string name = step.EntryString(CValue_Key("plugin")).Str();
    (void)step.EntryBool(CValue_Key("threaded"));
    // The title becomes the label of the document that the tool sees.
    const std::string title = StringEntry(step, "title", "<unknown>");
    const CValueMap parameters = BuildStepParameters(step);
    CValueMap output;
    // RunImageToolPlugin never hands back the very image it was given, so the assignment can free
    // the old one. If the tool throws, the current image is still in place.
    m_pCurrent = PluginExecutor::RunImageToolPlugin(name, m_pCurrent.get(), parameters, output, title);
}

void CImageProcessBatcher::RunConfigPlugin(const CValueMap& step) {
    if (!IsString(step, "plugin")) Fail(kRunConfigPlugin, "invalid config plugin section (plugin spec required)");
    // Goes in as the merged parameters of the step and comes back as the plug-in's answer. The
    // current image is not passed to a config plug-in here.
    CValueMap result = BuildStepParameters(step);
    PluginExecutor::RunPlugin(step.EntryString(CValue_Key("plugin")).Str(), result);
    const CValue* cancelled = result.Entry(CValue_Key("cancelled"), false);
    // Only a bool that is true counts as a cancel; the answered parameters are then neither logged
    // nor kept.
    if (cancelled && cancelled->Type() == typeid(CValueBool) && cancelled->Bool()) {
        m_bAbort = true;
        return;
    }
    const CValue* parameters = result.Entry(CValue_Key("parameters"), false);
    if (!parameters || !AsMap(parameters)) return;
    std::ostringstream text;
    CTextSerializer serializer(true, false);
    // The separator depends on whether earlier config plug-ins have logged something. With a=1 and
    // b=2 from the first and c=3 from the second, the log reads "a=1, b=2, c=3".
    bool first = m_log.empty();
    for (auto it = AsMap(parameters)->begin(); it != AsMap(parameters)->end(); ++it) {
        if (!first) text << ", ";
        first = false;
        text << it.Key().ToString() << "=";
        serializer.Serialize(it->second, text);
    }
    std::string written = text.str();
    // Line breaks from the serializer are taken out, because the log becomes part of a history
    // entry.
    written.erase(std::remove(written.begin(), written.end(), '\n'), written.end());
    m_log += written;
    // From here on later steps, loops and conditions see the answered values.
    CValue* own = m_parameters.Entry(CValue_Key("parameters"), false);
    if (own && AsMap(own))
        own->Copy(*parameters, CValue::TF_NONE, true);
    else
        m_parameters.SetEntry(CValue_Key("parameters"), parameters->Clone(CValue::TF_NONE));
}

// A while-do tests before the first pass and ends on false; a repeat-until runs at least once and
// ends on true. With the values true, true, false a while-do makes two passes; with false, false,
// true a repeat-until makes three.
void CImageProcessBatcher::RunLoop(const CValueMap& step) {
    if (!step.HasEntry(CValue_Key("subtype")) || !step.HasEntry(CValue_Key("loopbody")) ||
        !step.HasEntry(CValue_Key("condition identifier")))
        Fail(kRunLoop, "invalid loop section (subtype, loopbody, and condition identifier spec required)");
    const std::string subtype = step.Entry(CValue_Key("subtype"), true)->String().Str();
    const bool whileDo = subtype == "while-do";
    if (!whileDo && subtype != "repeat-until")
        Fail(kRunLoop, "invalid loop section (subtype " + Quoted(subtype) + " unknown)");
    const CValueVector& body = VectorEntry(step, "loopbody");
    const bool keep = step.GetBool(CValue_Key("keep image"), false);
    std::unique_ptr<CImage> kept(keep ? CImageExtraction::Clone(*m_pCurrent) : nullptr);
    if (whileDo && !EvalLoopCondition(step)) return;
    for (;;) {
        RunProcess(body);
        if (kept && m_pCurrent) CImageExtraction::Copy(*m_pCurrent, *kept);
        // Tested before the condition, since an aborted body may not have set it; this also ends a
        // loop whose condition would keep it going.
        if (Aborted()) return;
        const bool condition = EvalLoopCondition(step);
        if (whileDo ? !condition : condition) return;
    }
}

// A condition key that isn't there yet is logged and counts as false, so a while-do ends and a
// repeat-until makes another pass. A value that is there but isn't a bool is an error.
bool CImageProcessBatcher::EvalLoopCondition(const CValueMap& step) {
    const CValue* value = nullptr;
    try {
        value = FindConditionValue(step.Entry(CValue_Key("condition identifier"), true)->String().Str());
    } catch (const CException& e) {
        std::cerr << "CImageProcessBatcher::EvalLoopCondition( const TELV::CValueMap& ): " << e.FormattedWhat() << std::endl;
        return false;
    }
    if (value->Type() != typeid(CValueBool)) Fail(kEvalLoopCondition, "invalid condition value (value must be bool)");
    return value->Bool();
}

// Looks only inside the shared "parameters" map, where the answers of config plug-ins are kept.
// Never returns null: a missing key throws. The pointer leads into m_parameters, so use it before
// another step changes the map.
const CValue* CImageProcessBatcher::FindConditionValue(const std::string& key) {
    const CValue* parameters = m_parameters.Entry(CValue_Key("parameters"), false);
    const CValue* value = parameters && AsMap(parameters) ? AsMap(parameters)->Entry(OneKey(key), false) : nullptr;
    if (!value) Fail(kFindConditionValue, "condition key " + Quoted(key) + " not present in parameter map");
    return value;
}

void CImageProcessBatcher::RunCondition(const CValueMap& step) {
    if (!step.HasEntry(CValue_Key("subtype")) || !step.HasEntry(CValue_Key("thenbody")) ||
        !step.HasEntry(CValue_Key("condition identifier")) || !step.HasEntry(CValue_Key("condition value")))
        Fail(kRunCondition,
             "invalid condition section (subtype, thenbody, condition value, and condition identifier spec required)");
    // "equal" is the only comparison there is. Unlike in a loop, a missing identifier stops the
    // whole run here.
    const std::string subtype = step.Entry(CValue_Key("subtype"), true)->String().Str();
    if (subtype != "equal") Fail(kRunCondition, "invalid condition section (unknown subtype - " + Quoted(subtype) + ")");
    const CValue* value = FindConditionValue(step.Entry(CValue_Key("condition identifier"), true)->String().Str());
    // The comparison is finished before a body runs, so the body may replace the value that was
    // compared. Without an "elsebody" an unequal value does nothing.
    if (value->Equal(*step.Entry(CValue_Key("condition value"), true)))
        RunProcess(VectorEntry(step, "thenbody"));
    else if (step.HasEntry(CValue_Key("elsebody")))
        RunProcess(VectorEntry(step, "elsebody"));
}

CImage* CImageProcessBatcher::SlotImage(const std::string& position) {
    return UnwrapPointer<CImage>(m_parameters.Entry(CValue_Path(position.c_str()), true));
}

void CImageProcessBatcher::StoreSlot(const std::string& position, std::unique_ptr<CImage> image) {
    // The image stored here before is freed unless it is the one being stored again. The old entry
    // must be read before SetEntry replaces it, as it is the only way from the position to the
    // image.
    if (CValue* old = FindPath(m_parameters, position.c_str());
        old && old->GenericType() == CValue::VALTYPE_POINTER && old->ElementType() == typeid(CImage)) {
        const CImage* previous = UnwrapPointer<CImage>(old);
        if (previous != image.get()) m_slotImages.erase(previous);
    }
    m_parameters.SetEntry(CValue_Path(position.c_str()), new CValuePointer<CImage>(image.get()));
    // The owners are keyed by image address. A new image finds an empty slot and moves in; a known
    // one finds a slot with the same pointer, and two owners would free it twice.
    std::unique_ptr<CImage>& slot = m_slotImages[image.get()];
    if (slot != image) slot = std::move(image);
    else image.release();  // stored again: the slot owns it already
}

void CImageProcessBatcher::RunSaveImage(const CValueMap& step) {
    const CValue* process = step.Entry(CValue_Key("save process"), false);
    if (!IsString(step, "map position") || !process || !AsVector(process))
        Fail(kRunSaveImage, "invalid save image section ('map position' and 'save process' required)");
    // The branch works on the current image, and the clone takes its place afterwards. If the
    // image is A and the branch makes B of it, the slot holds B and the next step goes on with a
    // copy of A.
    std::unique_ptr<CImage> kept(CImageExtraction::Clone(*m_pCurrent));
    RunProcess(*AsVector(process));
    std::unique_ptr<CImage> produced = std::move(m_pCurrent);
    m_pCurrent = std::move(kept);
    StoreSlot(step.EntryString(CValue_Key("map position")).Str(), std::move(produced));
}

void CImageProcessBatcher::RunDeleteImage(const CValueMap& step) {
    if (!IsString(step, "map position")) Fail(kRunDeleteImage, "invalid delete image section ('map position' required)");
    const std::string position = step.EntryString(CValue_Key("map position")).Str();
    // The image is looked up through the entry, so the entry can only be removed after the image
    // is freed.
    m_slotImages.erase(SlotImage(position));
    m_parameters.RemoveEntry(CValue_Path(position.c_str()));
}

void CImageProcessBatcher::RunSwapImage(const CValueMap& step) {
    if (!IsString(step, "map position")) Fail(kRunSwapImage, "invalid swap image section ('map position' required)");
    const std::string position = step.EntryString(CValue_Key("map position")).Str();
    // Exchanges the two images by moving ownership, without copying image data. With A current and
    // B in the slot, B becomes current, the position points to A, and m_slotImages drops its key B
    // and gains the key A.
    CImage* image = SlotImage(position);
    std::unique_ptr<CImage> taken;
    if (auto slot = m_slotImages.find(image); slot != m_slotImages.end()) {
        taken = std::move(slot->second);
        m_slotImages.erase(slot);
    } else {
        taken.reset(image);  // as before: the swapped-in image is the batcher's from now on
    }
    std::unique_ptr<CImage> former = std::move(m_pCurrent);
    m_pCurrent = std::move(taken);
    // The entry still points to the image that is now current, so it has to be turned to the
    // former one.
    m_parameters.SetEntry(CValue_Path(position.c_str()), new CValuePointer<CImage>(former.get()));
    CImage* key = former.get();
    m_slotImages[key] = std::move(former);
}

void CImageProcessBatcher::RunCopyImage(const CValueMap& step) {
    if (!IsString(step, "from position") || !IsString(step, "to position"))
        Fail(kRunCopyImage, "invalid copy image section ('from position' and 'to position' required)");
    CImage* from = SlotImage(step.EntryString(CValue_Key("from position")).Str());
    // The clone gives each position an image of its own. It is made before StoreSlot starts, so
    // copying a position onto itself still reads a living image.
    StoreSlot(step.EntryString(CValue_Key("to position")).Str(), std::unique_ptr<CImage>(CImageExtraction::Clone(*from)));
}

void CImageProcessBatcher::RunPexaHeaderTools(const CValueMap& step) {
    if (!IsString(step, "operation")) Fail(kRunPexaHeaderTools, "invalid pexa header tools section ('operation' required)");
    const std::string operation = step.EntryString(CValue_Key("operation")).Str();
    // Only these four operations exchange a value with the parameter map; "add to history" needs
    // no position.
    const bool needsPosition = operation == "get attributes" || operation == "set attributes" ||
                               operation == "get number of labels" || operation == "set number of labels";
    std::string position;
    if (needsPosition) {
        if (!step.HasEntry(CValue_Key("map position")))
            Fail(kRunPexaHeaderTools, "invalid pexa header tools section (operation requires 'map position')");
        position = step.Entry(CValue_Key("map position"), true)->String().Str();
    }
    if (operation == "get attributes") {
        // Stored as a clone, so later changes to the image's attributes don't reach the stored
        // map.
        m_parameters.SetEntry(OneKey(position), m_pCurrent->Attributes().Clone(CValue::TF_NONE));
    } else if (operation == "set attributes") {
        const CValueMap* attributes = AsMap(m_parameters.Entry(OneKey(position), true));
        if (!attributes) Fail(kRunPexaHeaderTools, "attributes at '" + position + "' are no map");
        CZarnHeaderTools::SetAttributes(*m_pCurrent, *attributes);
    } else if (operation == "get number of labels") {
        std::uint64_t count = 0;
        CZarnHeaderTools::GetNumberOfLabels(*m_pCurrent, count);  // 0 when the image carries none
        m_parameters.SetEntry(OneKey(position), new CValueLong(static_cast<std::int32_t>(count)));
    } else if (operation == "set number of labels") {
        const std::int32_t count = m_parameters.Entry(OneKey(position), true)->Long();
        // A negative count is raised to 0 first; cast directly, -5 would become
        // 18446744073709551611.
        CZarnHeaderTools::SetNumberOfLabels(*m_pCurrent, static_cast<std::uint64_t>(std::max<std::int32_t>(count, 0)));
    } else if (operation == "add to history") {
        // With the process id "seg", the log "a=1" and a label value of 7, the entry reads
        // "seg(a=1)<7>". The log isn't cleared here, so a second entry in the same run repeats the
        // earlier parameters.
        std::string text = StringEntry(step, "process id", "unknown") + "(" + m_log + ")";
        if (IsString(step, "label map position")) {
            const std::string at = step.EntryString(CValue_Key("label map position")).Str();
            text += "<" + std::to_string(m_parameters.Entry(CValue_Path(at.c_str()), true)->Long()) + ">";
        }
        CZarnHeaderTools::AddToHistory(*m_pCurrent, text.c_str());
    } else {
        Fail(kRunPexaHeaderTools, "unknown operation (" + Quoted(operation) + ")");
    }
}

// Searches depth first in list order, with a then body before its else body, and passes over
// config plug-ins. A plug-in inside the first condition is therefore found before one that follows
// the condition. The result points into the given vector and is valid only as long as that is;
// null means there is none.
const CValueMap* CImageProcessBatcher::FindFirstPlugin(const CValueVector& process) {
    for (unsigned i = 0; i < process.Size(); ++i) {
        const CValue* element = process.Entry(CValue_Key(static_cast<int>(i)), false);
        if (!element || !AsMap(element)) continue;
        const CValueMap& step = *AsMap(element);
        const std::string type = step.Entry(CValue_Key("type"), true)->String().Str();
        const CValueMap* found = nullptr;
        auto inside = [&](const char* key) -> const CValueMap* {
            const CValue* body = step.Entry(CValue_Key(key), false);
            return body && AsVector(body) ? FindFirstPlugin(*AsVector(body)) : nullptr;
        };
        // The search ends here, so the types of the steps that follow are not checked.
        if (type == "plugin") return &step;
        if (type == "loop")
            found = inside("loopbody");
        else if (type == "condition") {
            found = inside("thenbody");
            if (!found) found = inside("elsebody");
        } else if (type == "save image")
            found = inside("save process");
        else if (type != "config plugin" && type != "delete image" && type != "swap image" && type != "copy image" &&
                 type != "pexa header tools")
            Fail(kRunStep, "unknown process element (" + Quoted(type) + ")");
        if (found) return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// CImageProcessPlugin

CImageProcessPlugin::CImageProcessPlugin() = default;

CImageProcessPlugin::~CImageProcessPlugin() = default;

// Without a "process" entry nothing changes. The first plug-in of the process is created only so
// that TestParameters can ask it; the run makes its own instances.
void CImageProcessPlugin::Init(const void*, const CValueMap& params) {
    const CValue* process = params.Entry(CValue_Key("process"), false);
    if (!process) return;
    const CValueVector* vector = AsVector(process);
    if (!vector) throw CException("CImageProcessPlugin::Init", "\"process\" is no vector.", nullptr);
    m_pBatcher = std::make_unique<CImageProcessBatcher>(*vector);
    m_pFirstPlugin.reset();
    try {
        if (const CValueMap* step = CImageProcessBatcher::FindFirstPlugin(*vector)) {
            const std::string name = step->EntryString(CValue_Key("plugin")).Str();
            std::cout << "\nFIRST PLUGIN: " << name << "\n" << std::endl;
            std::unique_ptr<CPluginBase> plugin(GetNewPluginInstance(name.c_str()));
            if (plugin) {
                const CValueMap copy(*step);
                plugin->Init(nullptr, copy);
                m_pFirstPlugin = std::move(plugin);
            }
        }
    } catch (...) {
        // A first plug-in that can't be found or prepared doesn't fail Init. The batcher stays,
        // but TestParameters refuses from then on.
        m_pFirstPlugin.reset();
    }
}

void CImageProcessPlugin::DeleteData() {
    m_pBatcher.reset();
    m_pFirstPlugin.reset();
}

void CImageProcessPlugin::UpdateParameters(const CValueMap& params) {
    const CValue* focused = FindPath(params, "input/documents/focused");
    // Keeps a pointer, not a copy, so the document has to live until GetData has run. Parameters
    // without a focused document leave the earlier one in place.
    if (focused) m_pFocusedDocument = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(focused));
}

// Accepts a focused document whose content is an image, provided the first plug-in accepts the
// same parameters. Later steps are not asked, so they can still refuse during the run. An
// exception counts as a refusal.
bool CImageProcessPlugin::TestParameters(const CValueMap& params) {
    try {
        const CValue* focused = FindPath(params, "input/documents/focused");
        if (!focused || focused->Type() != typeid(CValuePointer<CValueMap>)) return false;
        const CValueMap* document = UnwrapPointer<CValueMap>(focused);
        if (!document) return false;
        const CValue* content = document->Entry(CValue_Key("content"), false);
        if (!content || content->Type() != typeid(CValuePointer<CImage>) || !UnwrapPointer<CImage>(content)) return false;
        if (!m_pFirstPlugin) return false;
        return m_pFirstPlugin->TestParameters(params);
    } catch (...) {
        return false;
    }
}

void CImageProcessPlugin::GetData(CValueMap& data) {
    try {
        // Without a process or a focused image there is nothing to run.
        if (!m_pBatcher || !m_pFocusedDocument) return;
        const CImage* source = UnwrapPointer<CImage>(m_pFocusedDocument->Entry(CValue_Key("content"), true));
        if (!source) return;
        std::unique_ptr<CImage> copy(CImageExtraction::Clone(*source));
        // Progress is optional; with a null pointer only a config plug-in can abort the run.
        IProgress* progress = nullptr;
        if (const CValue* p = data.Entry(CValue_Key("progress"), false);
            p && p->GenericType() == CValue::VALTYPE_POINTER && p->ElementType() == typeid(IProgress))
            progress = const_cast<IProgress*>(UnwrapPointer<IProgress>(p));
        std::unique_ptr<CImage> result(m_pBatcher->Execute(*copy, progress));
        // An aborted run leaves the output empty and is not an error.
        if (!result) return;
        auto document = std::make_unique<CValueMap>();
        const CValue* label = m_pFocusedDocument->Entry(CValue_Key("label"), false);
        document->SetEntry(CValue_Key("label"),
                           new CValueString(label && label->Type() == typeid(CValueString) ? label->String().Str() : "no label"));
        // The document owns the image, so freeing the document frees both.
        document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(result.release()));
        auto* added = new CValueVector();
        // The list only points to the document; whoever takes the output has to free it, as
        // RunImageToolPlugin does with the output of a tool.
        added->PushBack(new CValuePointer<CValueMap>(document.get()));
        data.SetEntry(CValue_Path("output/documents/add"), added);
        // Given up only after the output holds the pointer; if an earlier line throws, the
        // document and its image are still freed here.
        document.release();
    } catch (const CException&) {
        // Keeps the function name and text of the step that failed; other exceptions are wrapped
        // so that callers see a CException.
        throw;
    } catch (const std::exception& e) {
        throw CException("CImageProcessPlugin", e.what(), nullptr);
    } catch (...) {
        throw CException("CImageProcessPlugin", "UNKNOWN", nullptr);
    }
}

}  // namespace TELV::Workbench
