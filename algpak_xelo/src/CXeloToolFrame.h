// The frame of the tools of the Xelo plug-in library, on the core's image
// tool frame (TELV::CImageToolPlugin): what every tool of this library shares
// beyond the core's protocol.
//
//  - Failures of GetData are reported on the standard error stream and leave
//    as the core's exception: a Xelo::CException after the line
//    "<name> catches an Xelo::CException "<what>"" as a TELV::CException
//    with the tool's function text and the same text; a TELV::CException
//    after the line "<name> catches an TELV::CException "<formattedWhat>""
//    unchanged. Failures of UpdateParameters pass on without a line unless
//    the tool asks for REPORT_ALL_FAILURES; what TestParameters caught before
//    it answered false is reported only with REPORT_REFUSALS.
//  - The throw line "WILL THROW from '<name>' -- '<message>'" before an error
//    of the tool's own (ThrowWithLine), and GuardedStep, which turns a
//    library error of one step into such an error.
//  - The focused image for TestParameters (the tools answer false for a
//    data map without one, without a line), the content of a document, new
//    output images and the answer document.
//
//
// A tool declares its parameters once, as members (TELV::TToolParam, see
// korlib2core/PluginSdk/CToolPlugin.h; an image given by pointer is a
// TELV::TToolImage): key (a key with '/' lies in sub-maps), kind, default,
// range or texts, whether the entry is required, the condition under which it
// is read. The document is taken as the tool's intake says (by default
// "input/documents/focused" whenever it is there; TELV::EnDocumentIntake::
// Focused takes only a pointer value to a value map). The frame reads the
// declarations in UpdateParameters before OnParameters, checks ranges and
// texts in GetData before Run, and HistoryText writes the history from them;
// hosts read the declarations through Parameters(). OnParameters is left for
// what a declaration cannot say (a check across entries, a message of the
// tool's own), asking ParametersGiven() whether a "parameters" map came and
// each declaration's Given() and Taken() whether its entry was there and of
// its kind.
//
//   class CMyTool : public CXeloToolFrame {
//   public:
//       CMyTool() : CXeloToolFrame("MyToolPlugin") {}  // or ("MyToolPlugin", REPORT_ALL_FAILURES)
//   protected:
//       bool AcceptsParameters(const TELV::CValueMap& data) override;  // TestParameters
//       void Run(TELV::CValueMap& data) override;                      // GetData
//   private:
//       TELV::TToolParam<std::string> m_neighborhood{*this, "Neighborhood", "", {.required = true}};
//       TELV::TToolParam<double> m_level{*this, "level", 0.5, TELV::ToolRange(0.0, 1.0)};
//   };
//   // in Run: AddToHistory(*output, HistoryText("MyTool({level},{neighborhood})", {{"neighborhood", "N26"}}));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2image/Image/CImageToolPlugin.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CXeloToolFrame : public TELV::CImageToolPlugin {
public:
    // What a tool reports besides the failures of GetData (flags).
    enum EnReport : unsigned {
        REPORT_GETDATA_FAILURES = 0,
        // Failures of UpdateParameters as well, as those of GetData are
        // (ReportFailure).
        REPORT_ALL_FAILURES = 1,
        // What TestParameters caught before it answered false (ReportRefusal).
        REPORT_REFUSALS = 2,
    };

    // The function text of the tool's errors and report lines
    // ("BinaryOpsPlugin"), and what it reports (EnReport flags).
    // update: how the declared parameters take a "parameters" map; intake:
    // how UpdateParameters takes the focused document; skipsOtherParameters:
    // whether a "parameters" entry that is no map is passed over (else the
    // value model's error).
    explicit CXeloToolFrame(const char* name, unsigned reports = REPORT_GETDATA_FAILURES,
                            TELV::EnParamUpdate update = TELV::EnParamUpdate::EachPresent,
                            TELV::EnDocumentIntake intake = TELV::EnDocumentIntake::WhenPresent,
                            bool skipsOtherParameters = false);
    ~CXeloToolFrame() override;

    const char* Name() const { return Function(); }

    // The focused document of a data map ("input/documents/focused", each an
    // entry that must exist, the last unwrapped as a value map; null for a
    // null pointer).
    static TELV::CValueMap* FocusedDocumentOf(const TELV::CValueMap& data);
    // The image held by a document's "content" (an entry that must exist).
    static TELV::CImage* ContentOf(const TELV::CValueMap& document);
    // The focused image of a data map for TestParameters: null unless "input",
    // "documents" and "focused" exist, "focused" is a pointer value over a
    // value map that is not null, and its "content" is a pointer value over
    // an image that is not null. A missing "content" raises the value model's
    // error.
    static const TELV::CImage* FocusedImageForTest(const TELV::CValueMap& data);

    // A new output image (strides with x = 0: the automatic ones). Large
    // buffers are backed by huge pages where the system offers them, which
    // takes most of the cost of first touching a fresh volume away.
    static std::unique_ptr<TELV::CImage> NewImage(const TELV::IImage::CType& type, const TELV::CSize& size,
                                                  const TELV::CSize& stride);
    // The answer: a new document {"label": the focused document's label or
    // the default, "content": owning the image} under "output/documents/add/0"
    // of the data map, which the receiver adopts.
    static void PublishImage(TELV::CValueMap& data, const TELV::CValueMap* focused, std::unique_ptr<TELV::CImage> image,
                             const char* defaultLabel);

    // Raises TELV::CException(Name(), message) after the line
    // "WILL THROW from '<name>' -- '<message>'" on the standard error stream.
    [[noreturn]] void ThrowWithLine(const std::string& message) const;
    // Raises TELV::CException(Name(), message) without a line.
    [[noreturn]] void Throw(const std::string& message) const;
    // For Init, which runs outside the frame's guard: raises
    // TELV::CException(Name(), message) after the line
    // "<name> catched a TELV::CException "<formattedWhat>"".
    [[noreturn]] void ThrowFromInit(const std::string& message) const;
    // Runs one step; a Xelo::CException leaves as a TELV::CException with the
    // same text after the throw line.
    void GuardedStep(const std::function<void()>& step) const;

    // The readable name of an element type ("unsigned char", "float").
    static std::string ElementTypeName(const std::type_info& type);

protected:
    [[noreturn]] void OnFailure(const char* operation) override;
    void OnRefusal() override;
    // Called inside the catch block of TestParameters: writes "<name> caught
    // an Xelo::CException "<what>"" or "<name> caught an TELV::CException
    // "<formattedWhat>"" on the standard error stream; other exceptions pass
    // without a line (OnRefusal with REPORT_REFUSALS).
    void ReportRefusal() const;
    // Called inside a catch block: writes the line of OnFailure and passes the
    // failure on as OnFailure does for GetData.
    [[noreturn]] void ReportFailure() const;

private:
    unsigned m_reports;
};

}  // namespace Xelo
