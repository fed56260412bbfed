/*
 * Runs a named tool plug-in on one stack image and passes the result on to the stack outputs.
 * NodeInit reads the tool name, label and answer mode; Run wraps the image in a temporary
 * document, lets the tool test, update and process a data map, and then reads the answer from that
 * same map. New documents are adopted and their contents moved to the outputs; without any, the
 * input goes on if the tool reports an in-place change or no answer is expected. The helpers
 * search the answer by path and leave entries of an unexpected kind aside.
 */
#include "korlib2image/Image/CToolNode.h"

#include <memory>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"

namespace TELV {

namespace {

const char* const c_szFunction = "TELV::CToolNode::Run";

// The entry at a path, or null when a step is missing or no map.
const CValue* Find(const CValueMap& map, const char* path) {
    const CValueMap* at = &map;
    std::string rest(path);
    for (;;) {
        // Each round looks up one step: "output/documents/add" gives "output", then "documents",
        // then "add". Without a slash, substr takes the whole rest, which makes it the last step.
        const std::size_t slash = rest.find('/');
        const CValue* entry = at->Entry(CValue_Key(rest.substr(0, slash).c_str()));
        if (entry == nullptr || slash == std::string::npos) return entry;
        if (entry->GenericType() != CValue::VALTYPE_MAP) return nullptr;
        at = entry->Map();
        rest = rest.substr(slash + 1);
    }
}

// Takes the document maps of "output/documents/add" over, in order (a
// non-owning pointer value hands its map over; an owning one gives its
// ownership up first). Entries of another kind are left alone.
std::vector<std::unique_ptr<CValueMap>> AdoptAdded(CValueMap& answer) {
    std::vector<std::unique_ptr<CValueMap>> documents;
    // Find hands out const entries, but the answer itself is writable, and the pointer values in
    // it have to give up ownership below.
    CValue* added = const_cast<CValue*>(Find(answer, "output/documents/add"));
    if (added == nullptr || added->GenericType() != CValue::VALTYPE_VECTOR) return documents;
    CValueVector* vector = added->Vector();
    for (std::size_t i = 0; i < vector->Size(); ++i) {
        CValue* element = vector->Entry(CValue_Key(static_cast<int>(i)));
        if (element == nullptr || element->GenericType() != CValue::VALTYPE_POINTER ||
            element->ElementType() != typeid(CValueMap))
            continue;
        CValuePointerBase* pointer = element->Pointer();
        CValueMap* document = UnwrapPointer<CValueMap>(element);
        if (document == nullptr) continue;
        // The value must let go before the unique_ptr takes the map, or both would delete it. The
        // null test stands before this, so a skipped entry keeps its state.
        pointer->Release();
        documents.emplace_back(document);
    }
    return documents;
}

// Whether an entry of the vector at `path` points at the document (a pointer
// value, or a map whose "document" is one).
bool NamesDocument(const CValueMap& answer, const char* path, const CValueMap* document) {
    const CValue* entry = Find(answer, path);
    if (entry == nullptr || entry->GenericType() != CValue::VALTYPE_VECTOR) return false;
    const CValueVector* vector = entry->Vector();
    for (std::size_t i = 0; i < vector->Size(); ++i) {
        const CValue* element = vector->Entry(CValue_Key(static_cast<int>(i)));
        // In the map form the pointer sits one level deeper. The lookup may yield null, hence the
        // second null test below.
        if (element != nullptr && element->GenericType() == CValue::VALTYPE_MAP)
            element = element->Map()->Entry(CValue_Key("document"));
        // Identity counts, not content: the entry must hold the address of this very document, so
        // an equal copy does not match.
        if (element != nullptr && element->GenericType() == CValue::VALTYPE_POINTER &&
            element->ElementType() == typeid(CValueMap) && element->Pointer()->Void() == document)
            return true;
    }
    return false;
}

}  // namespace

CToolNode::CToolNode() = default;
CToolNode::~CToolNode() = default;

void CToolNode::GetPluginSetup(CValueMap&) {}

void CToolNode::NodeInit() {
    m_strTool = m_parameters.Entry(CValue_Key("tool"), true)->String().Str();
    if (const CValue* label = m_parameters.Entry(CValue_Key("label"))) m_strLabel = label->String().Str();
    // Reset first, so that a second NodeInit without "answer" goes back to the default,
    // "document".
    m_bAnswerNone = false;
    if (const CValue* answer = m_parameters.Entry(CValue_Key("answer"))) {
        const std::string text = answer->String().Str();
        if (text == "none")
            m_bAnswerNone = true;
        else if (text != "document")
            throw CExBadParam(TELV_EXLOC("TELV::CToolNode::NodeInit", this),
                              CString("Invalid answer '%1' of the tool node, expected 'document' or 'none'.")
                                  .Arg(text)
                                  .c_str());
    }
}

void CToolNode::Run() {
    CValue* input = GetStackInput(0, false);
    // Stays null for a missing input or one of another kind. The error for that is raised further
    // down, after the tool has been created and initialised.
    CImage* image = nullptr;
    if (input != nullptr && input->GenericType() == CValue::VALTYPE_POINTER &&
        input->ElementType() == typeid(CImage))
        image = UnwrapPointer<CImage>(input);

    std::unique_ptr<CPluginBase> tool(GetNewPluginInstance(m_strTool.c_str()));
    if (const CValue* settings = m_parameters.Entry(CValue_Key("settings")))
        tool->Init(settings->Map());

    // Lives on the stack and is declared before data, so it outlives the map that points at it.
    // The pointer values to it are non-owning because nothing may delete it.
    CValueMap document;
    document.SetEntry(CValue_Key("label"), new CValueString(m_strLabel.c_str()));
    document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image));
    CValueMap data;
    data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    data.SetEntry(CValue_Path("input/documents/available"),
                  new CValueVector(new CValuePointer<CValueMap>(&document)));
    // The tool gets a clone, so what it changes under "parameters" does not reach the node's own
    // map, which the next Run reads again.
    if (const CValue* parameters = m_parameters.Entry(CValue_Key("parameters")))
        data.SetEntry(CValue_Key("parameters"), parameters->Clone(CValue::TF_NONE));

    // The null test comes first, so TestParameters is not called without an image.
    if (image == nullptr || !tool->TestParameters(data))
        throw CException(TELV_EXLOC(c_szFunction, this),
                         CString("The tool '%1' does not accept the input.").Arg(m_strTool).c_str());
    tool->UpdateParameters(data);
    tool->GetData(data);

    // Adopted before the error check: if the tool reports an error after adding documents, the
    // exception below frees them.
    std::vector<std::unique_ptr<CValueMap>> added = AdoptAdded(data);
    if (const CValue* message = Find(data, "error/message"))
        throw CException(TELV_EXLOC(c_szFunction, this),
                         CString("The tool '%1' failed: %2").Arg(m_strTool).Arg(message->String()).c_str());

    if (!m_bAnswerNone && !added.empty()) {
        for (std::size_t n = 0; n < added.size(); ++n) {
            // n counts adopted documents, not vector positions: if element 0 was skipped, element
            // 1 goes to output 0. The first missing output ends the loop, and the remaining
            // documents are freed with the vector.
            if (!HasStackOutput(static_cast<std::int32_t>(n))) break;
            // Detaching takes the image out of the document, which is deleted when Run returns;
            // otherwise the output would refer to a deleted image. A document without content
            // leaves its output unset.
            if (CValue* content = added[n]->Detach(CValue_Key("content")))
                SetStackOutput(static_cast<std::int32_t>(n), content);
        }
        return;
    }
    // Reached when no document was adopted or the answer mode is "none"; in that mode the result
    // is not used, and adopted documents are simply freed.
    const bool inPlace = NamesDocument(data, "output/views/create", &document) ||
                         NamesDocument(data, "output/documents/update", &document);
    if (!m_bAnswerNone && !inPlace)
        throw CException(TELV_EXLOC(c_szFunction, this),
                         CString("The tool '%1' gave no answer.").Arg(m_strTool).c_str());
    // The input itself is the answer: it moves on to output 0.
    if (HasStackOutput(0) && !AreIoSlotsEqual(0, 0)) SetStackOutput(0, GetStackInput(0, true));
}

}  // namespace TELV
