/*
 * Gives the tools shared access to the data map and one way of reporting and translating errors.
 * The lookup helpers come in a strict form, which raises on missing entries, and a tolerant one
 * for testing, which mostly answers null. OnFailure and OnRefusal work on the exception currently
 * being handled: they rethrow it to find its type, so they must be called from inside a catch
 * block. The flags in m_reports decide which of these failures leave a line.
 */
#include "algpak_xelo/CXeloToolFrame.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {
// A free function, because the base class constructor needs the finished options before m_reports
// is initialised.
TELV::StToolOptions XeloToolOptions(TELV::EnParamUpdate update, TELV::EnDocumentIntake intake,
                                    bool skipsOtherParameters) {
    TELV::StToolOptions options;
    options.update = update;
    options.intake = intake;
    options.skipsOtherParameters = skipsOtherParameters;
    // The tools check their data maps themselves (TestParameters answers
    // false without a line for a missing document) and report their own
    // failures (OnFailure).
    options.needsDocument = false;
    options.failure = TELV::EnToolFailure::PassOn;
    options.logFailures = false;
    return options;
}
}  // namespace

CXeloToolFrame::CXeloToolFrame(const char* name, unsigned reports, TELV::EnParamUpdate update,
                               TELV::EnDocumentIntake intake, bool skipsOtherParameters)
    : TELV::CImageToolPlugin(name, XeloToolOptions(update, intake, skipsOtherParameters)), m_reports(reports) {}

CXeloToolFrame::~CXeloToolFrame() = default;

TELV::CValueMap* CXeloToolFrame::FocusedDocumentOf(const TELV::CValueMap& data) {
    TELV::CValue* focused = data.Entry("input", true)->Map()->Entry("documents", true)->Map()->Entry("focused", true);
    return TELV::UnwrapPointer<TELV::CValueMap>(focused);
}

// A null pointer inside an existing "content" comes back as null, so callers such as
// CWatershedPlugin::Run test the result.
TELV::CImage* CXeloToolFrame::ContentOf(const TELV::CValueMap& document) {
    return TELV::UnwrapPointer<TELV::CImage>(document.Entry("content", true));
}

const TELV::CImage* CXeloToolFrame::FocusedImageForTest(const TELV::CValueMap& data) {
    const TELV::CValue* input = data.Entry("input");
    if (input == nullptr) return nullptr;
    const TELV::CValueMap* inputMap = input->Map();
    if (inputMap == nullptr) return nullptr;
    const TELV::CValue* documents = inputMap->Entry("documents");
    if (documents == nullptr || documents->Map() == nullptr) return nullptr;
    const TELV::CValue* focused = documents->Map()->Entry("focused");
    // The comparison is for exactly this value type; anything else under "focused" is answered
    // with null before UnwrapPointer is tried.
    if (focused == nullptr || focused->Type() != typeid(TELV::CValuePointer<TELV::CValueMap>)) return nullptr;
    const TELV::CValueMap* document = TELV::UnwrapPointer<TELV::CValueMap>(focused);
    if (document == nullptr) return nullptr;
    // Here a missing entry raises instead of returning null, which is why content is used below
    // without a null test.
    const TELV::CValue* content = document->Entry("content", true);
    if (content->Type() != typeid(TELV::CValuePointer<TELV::CImage>)) return nullptr;
    return TELV::UnwrapPointer<TELV::CImage>(content);
}

void CXeloToolFrame::PublishImage(TELV::CValueMap& data, const TELV::CValueMap* focused,
                                  std::unique_ptr<TELV::CImage> image, const char* defaultLabel) {
    // The default stands in for a missing document or a missing entry; a label that exists but is
    // empty is kept.
    const TELV::CValue* label = focused ? focused->Entry("label") : nullptr;
    AddDocument(data, label ? label->String() : TELV::CString(defaultLabel), std::move(image));
}

std::string CXeloToolFrame::ElementTypeName(const std::type_info& type) {
    int status = 0;
    // With null buffer arguments the function returns memory from malloc, which must be released
    // with free after the text has been copied. On failure the raw name is used and free gets a
    // null pointer, which it ignores. For unsigned char, "h" becomes "unsigned char".
    char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : type.name();
    std::free(text);
    return name;
}

std::unique_ptr<TELV::CImage> CXeloToolFrame::NewImage(const TELV::IImage::CType& type, const TELV::CSize& size,
                                                       const TELV::CSize& stride) {
    auto image = std::make_unique<TELV::CImage>(type, size, stride);
    // The advice is given right after allocation, before the caller writes voxels, because it
    // helps most for pages not yet touched.
    TELV::AdviseHugePages(image->Buffer().Ptr(), image->Buffer().Size());
    return image;
}

void CXeloToolFrame::Throw(const std::string& message) const {
    throw TELV::CException(Function(), message.c_str(), nullptr);
}

void CXeloToolFrame::ThrowFromInit(const std::string& message) const {
    // Built before the line is written because the line quotes formattedWhat, not the bare
    // message.
    const TELV::CException e(Function(), message.c_str(), nullptr);
    std::cerr << Function() << " catched a TELV::CException \"" << e.formattedWhat() << "\"" << std::endl;
    throw e;
}

void CXeloToolFrame::ThrowWithLine(const std::string& message) const {
    // When this is used during GetData, the exception raised afterwards also reaches OnFailure, so
    // one error can leave two lines.
    std::cerr << "WILL THROW from '" << Function() << "' -- '" << message << "'" << std::endl;
    Throw(message);
}

void CXeloToolFrame::GuardedStep(const std::function<void()>& step) const {
    try {
        step();
    } catch (const Xelo::CException& e) {
        ThrowWithLine(e.what());
    }
}

void CXeloToolFrame::OnFailure(const char* operation) {
    // GetData is reported whatever the flags say. With m_reports = 0, a Xelo::CException from
    // UpdateParameters skips ReportFailure and leaves through the throw below with its type
    // unchanged.
    if ((m_reports & REPORT_ALL_FAILURES) != 0 || std::strcmp(operation, "GetData") == 0) ReportFailure();
    throw;
}

void CXeloToolFrame::OnRefusal() {
    if ((m_reports & REPORT_REFUSALS) != 0) ReportRefusal();
}

void CXeloToolFrame::ReportFailure() const {
    try {
        // Rethrows the exception in flight so that the handlers can sort it by type; with none
        // active this would end in std::terminate. A type without a handler here, such as
        // std::bad_alloc, leaves without a line.
        throw;
    } catch (const Xelo::CException& e) {
        LogFailure(" catches an Xelo::CException ", e.what());
        Throw(e.what());
    } catch (const TELV::CException& e) {
        LogFailure(" catches an TELV::CException ", e.formattedWhat());
        // Passes on the same exception object, whereas the branch above replaces the library's
        // exception with a new TELV::CException.
        throw;
    }
}

// Unlike ReportFailure this returns normally: the handlers do not rethrow, and the last one
// swallows other types, so that TestParameters can go on to answer false.
void CXeloToolFrame::ReportRefusal() const {
    try {
        throw;
    } catch (const Xelo::CException& e) {
        LogFailure(" caught an Xelo::CException ", e.what());
    } catch (const TELV::CException& e) {
        LogFailure(" caught an TELV::CException ", e.formattedWhat());
    } catch (...) {
    }
}

}  // namespace Xelo
