/*
 * Drives a tool plug-in in memory and keeps alive what its data map points to. The setters fill
 * "input" and "parameters" in one shared map, and Run passes that map to the plug-in in the order
 * test, update, get data. Adopt then moves the answer documents into the runner's own list, from
 * which the output accessors read. The map's pointers to the focused document and to the parameter
 * images do not own them, so each change has to keep map and owners in step. RawPixels and
 * SetRawPixels stand apart and copy pixels between an image and a packed string.
 */
#include "telvtest/XeloPluginRunner.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"

namespace xelotest {

// Members are destroyed in reverse order of declaration, so the plug-in goes last, after the
// documents and images it worked on.
struct CPluginRunner::CState {
    std::unique_ptr<TELV::CPluginBase> plugin;
    TELV::CValueMap data;
    std::unique_ptr<TELV::CValueMap> document;   // the focused document (owns its image)
    std::vector<std::unique_ptr<TELV::CImage>> parameterImages;
    std::vector<std::unique_ptr<TELV::CValueMap>> outputs;
};

namespace {

// Collects what is written to std::cerr while it lives.
class CErrorCapture {
public:
    // The swap of the stream buffer happens while m_old is initialised and needs a finished
    // m_buffer, so m_buffer has to stay declared before m_old.
    explicit CErrorCapture(std::string& sink) : m_sink(sink), m_old(std::cerr.rdbuf(m_buffer.rdbuf())) {}
    // Runs during stack unwinding too, so text written before a plug-in throws still reaches the
    // sink. The old buffer goes back first, because std::cerr must not be left pointing at
    // m_buffer, which dies with this object.
    ~CErrorCapture() {
        std::cerr.rdbuf(m_old);
        m_sink += m_buffer.str();
    }

private:
    std::string& m_sink;
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

// Creates the map on first use, so setting a parameter also works right after ClearParameters.
TELV::CValueMap& Parameters(TELV::CValueMap& data) {
    if (!data.HasEntry("parameters")) data.SetEntry("parameters", new TELV::CValueMap());
    return *data.Entry("parameters")->Map();
}

// The caller owns the result. An empty kind leaves the choice to the serializer's grammar, and a
// text it returns null for becomes a string. Text without a leading number makes std::stod throw
// for "double" and "long".
TELV::CValue* ParseValue(const std::string& kind, const std::string& text) {
    if (kind == "string") return new TELV::CValueString(text.c_str());
    if (kind == "double") return new TELV::CValueDouble(std::stod(text));
    // Read as a double and then cut toward zero, so "5.0" gives 5 and "5.9" gives 5 as well. A
    // double holds each 32-bit integer exactly, so whole numbers lose nothing on the way.
    if (kind == "long") return new TELV::CValueLong(static_cast<std::int32_t>(std::stod(text)));
    if (!kind.empty()) throw std::invalid_argument("unknown parameter kind '" + kind + "'");
    TELV::CValue* v = TELV::CTextSerializer::DeserializeValue(text.c_str(), ',');
    return v ? v : new TELV::CValueString(text.c_str());
}

}  // namespace

CPluginRunner::CPluginRunner(std::unique_ptr<TELV::CPluginBase> plugin) : m_state(std::make_unique<CState>()) {
    m_state->plugin = std::move(plugin);
}

CPluginRunner CPluginRunner::ByName(const std::string& name) {
    std::unique_ptr<TELV::CPluginBase> plugin(TELV::GetNewPluginInstance(name.c_str()));
    return CPluginRunner(std::move(plugin));
}

// Defaulted here and not in the header, because destroying the state needs the complete CState,
// which the header only declares.
CPluginRunner::CPluginRunner(CPluginRunner&&) noexcept = default;
CPluginRunner& CPluginRunner::operator=(CPluginRunner&&) noexcept = default;

CPluginRunner::~CPluginRunner() {
    // A runner that was moved from has no state left to clear.
    if (!m_state) return;
    // The data map refers to the documents and images; drop it first.
    m_state->data.Clear();
}

TELV::CPluginBase& CPluginRunner::Plugin() { return *m_state->plugin; }

TELV::CValueMap& CPluginRunner::Data() { return m_state->data; }

void CPluginRunner::SetImage(std::unique_ptr<TELV::CImage> image, std::optional<std::string> label) {
    auto document = std::make_unique<TELV::CValueMap>();
    if (label) document->SetEntry("label", new TELV::CValueString(label->c_str()));
    // The document's entry becomes the owner of the image, so freeing the document frees the image
    // too.
    document->SetEntry("content", new TELV::CValueOwnedPointer<TELV::CImage>(image.release()));
    auto focused = new TELV::CValueMap();
    focused->SetEntry("focused", new TELV::CValuePointer<TELV::CValueMap>(document.get()));
    auto input = new TELV::CValueMap();
    input->SetEntry("documents", focused);
    m_state->data.SetEntry("input", input);
    // Frees the previous document, which is why it comes after "input" has been set to point to
    // the new one.
    m_state->document = std::move(document);
}

void CPluginRunner::LoadImage(const std::string& path, std::optional<std::string> label) {
    SetImage(std::unique_ptr<TELV::CImage>(TELV::CImageIO::Load(path.c_str())), std::move(label));
}

// The image stays with the document, so the pointer is good only until the next SetImage,
// LoadImage or ClearInput.
TELV::CImage* CPluginRunner::Image() {
    if (!m_state->document) return nullptr;
    return TELV::UnwrapPointer<TELV::CImage>(m_state->document->Entry("content"));
}

void CPluginRunner::ClearInput() {
    // The entry goes before the document it points to.
    m_state->data.RemoveEntry("input");
    m_state->document.reset();
}

// The first '=' ends the key, and a colon counts only in front of it, so values may hold both
// signs. "key:string=a=b:c" is cut at the first '=' into "key:string" and "a=b:c", then the colon
// splits off the kind "string" and leaves "key".
void CPluginRunner::SetParameter(const std::string& keyEqualsValue) {
    const auto eq = keyEqualsValue.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("parameter without '=': " + keyEqualsValue);
    std::string key = keyEqualsValue.substr(0, eq);
    std::string kind;
    if (const auto colon = key.find(':'); colon != std::string::npos) {
        kind = key.substr(colon + 1);
        key = key.substr(0, colon);
    }
    SetParameter(key, ParseValue(kind, keyEqualsValue.substr(eq + 1)));
}

void CPluginRunner::SetParameter(const std::string& key, TELV::CValue* value) {
    Parameters(m_state->data).SetEntry(TELV::CValue_Key(key.c_str(), true, true), value);
}

// The image stays in parameterImages until the runner is destroyed, even when the key is set again
// or the parameters are cleared.
void CPluginRunner::SetImageParameter(const std::string& key, std::unique_ptr<TELV::CImage> image) {
    // Has to precede the move, after which image.get() would be null.
    SetImageParameter(key, image.get());
    m_state->parameterImages.push_back(std::move(image));
}

// The caller keeps this image alive for as long as the parameter is in use.
void CPluginRunner::SetImageParameter(const std::string& key, TELV::CImage* image) {
    SetParameter(key, new TELV::CValuePointer<TELV::CImage>(image));
}

void CPluginRunner::ClearParameters() { m_state->data.RemoveEntry("parameters"); }

// Not part of Run, so a test whose plug-in needs it calls it first. The settings map is empty and
// lives only for this call.
void CPluginRunner::Init() {
    CErrorCapture capture(m_errors);
    TELV::CValueMap settings;
    m_state->plugin->Init(nullptr, settings);
}

bool CPluginRunner::Test() {
    CErrorCapture capture(m_errors);
    return m_state->plugin->TestParameters(m_state->data);
}

void CPluginRunner::Update() {
    CErrorCapture capture(m_errors);
    m_state->plugin->UpdateParameters(m_state->data);
}

void CPluginRunner::GetData() {
    {
        CErrorCapture capture(m_errors);
        // Drops an answer left from before, so that Adopt sees only what this call produces.
        m_state->data.RemoveEntry("output");
        m_state->plugin->GetData(m_state->data);
    }
    Adopt();
}

bool CPluginRunner::Run() {
    // A refusal leaves the outputs of earlier runs as they are.
    if (!Test()) return false;
    Update();
    GetData();
    return true;
}

// From here on the runner deletes the documents, so the entries under "add" must be pointers that
// do not delete their target. Null entries are skipped, and a missing "output", "documents" or
// "add" adds nothing. Outputs pile up over runs: two runs with one document each give the indexes
// 0 and 1.
void CPluginRunner::Adopt() {
    TELV::CValue* output = m_state->data.Entry("output");
    if (output == nullptr) return;
    TELV::CValue* documents = output->Map()->Entry("documents");
    TELV::CValue* add = documents ? documents->Map()->Entry("add") : nullptr;
    if (add != nullptr) {
        TELV::CValueVector* v = add->Vector();
        for (std::size_t i = 0; i < v->Size(); ++i)
            if (TELV::CValueMap* doc = TELV::UnwrapPointer<TELV::CValueMap>(v->Entry(TELV::CValue_Key(i))))
                m_state->outputs.emplace_back(doc);
    }
    m_state->data.RemoveEntry("output");
}

std::size_t CPluginRunner::OutputCount() const { return m_state->outputs.size(); }

void CPluginRunner::ClearOutputs() { m_state->outputs.clear(); }

// An index out of range throws std::out_of_range. The reference survives further runs, since a
// growing list moves only the owning pointers, but not ClearOutputs.
TELV::CImage& CPluginRunner::Output(std::size_t index) {
    TELV::CImage* image = TELV::UnwrapPointer<TELV::CImage>(m_state->outputs.at(index)->Entry("content", true));
    if (image == nullptr) throw std::runtime_error("output document without an image");
    return *image;
}

// A missing label and an empty one both give "".
std::string CPluginRunner::OutputLabel(std::size_t index) const {
    const TELV::CValue* label = m_state->outputs.at(index)->Entry("label");
    return label ? label->String().String() : std::string();
}

std::string CPluginRunner::AttributesText(std::size_t index) {
    std::ostringstream out;
    TELV::CTextSerializer serializer;
    serializer.Serialize(&Output(index).Attributes(), out);
    // Zero bytes at the end are cut off below so that the text compares equal to a plain literal.
    std::string text = out.str();
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

void CPluginRunner::SaveOutput(const std::string& path, std::size_t index) {
    TELV::CImageIO::Save(path.c_str(), Output(index));
}

void CPluginRunner::SaveOutputRaw(const std::string& path, std::size_t index) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = RawPixels(Output(index));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well, since a stream that did not open stays failed through the
    // write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Strides are byte distances and may include padding, while k counts packed bytes. With 3 by 2
// pixels of 2 bytes and a row stride of 8, pixel (1,1) is read at 1*2 + 1*8 = 10 and stored at (3
// + 1)*2 = 8.
std::string RawPixels(const TELV::CImage& image) {
    const TELV::CSize& n = image.Size();
    const TELV::CSize& s = image.Stride();
    const std::size_t bpp = image.Type().BytesPerPixel();
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(n.Volume()) * bpp);
    const unsigned char* base = image.Buffer().Ptr();
    std::size_t k = 0;
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y)
            for (std::int64_t x = 0; x < n.x; ++x, k += bpp)
                std::memcpy(&bytes[k], base + x * s.x + y * s.y + z * s.z, bpp);
    return bytes;
}

void SetRawPixels(TELV::CImage& image, const std::string& bytes) {
    const TELV::CSize& n = image.Size();
    const TELV::CSize& s = image.Stride();
    const std::size_t bpp = image.Type().BytesPerPixel();
    // The image must already have its size and type. An 8-bit image of 37 by 23 by 11 takes
    // exactly 9361 bytes, and any other length throws before a pixel is changed.
    if (bytes.size() != static_cast<std::size_t>(n.Volume()) * bpp)
        throw std::invalid_argument("raw pixel data of the wrong size");
    unsigned char* base = image.Buffer().Ptr();
    std::size_t k = 0;
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y)
            for (std::int64_t x = 0; x < n.x; ++x, k += bpp)
                std::memcpy(base + x * s.x + y * s.y + z * s.z, &bytes[k], bpp);
}

}  // namespace xelotest
