// The tool protocol that every plug-in of the library shares: reading the
// focused document and the parameter map of a data map, the checks of a
// focused image, the answer document under "output/documents/add/0", and the
// conversion of escaping errors into the core's exception with the library's
// report lines on the standard error stream.
//
//   class CMyTool : public CXeloToolFrame {
//       void UpdateParameters(const TELV::CValueMap& data) override {
//           if (const TELV::CValueMap* p = ParametersOf(data)) ...;
//           TakeFocusedDocument(data);
//       }
//       void GetData(TELV::CValueMap& data) override {
//           Guarded([&] { ... PublishImage(data, std::move(image), "MyOp"); });
//       }
//   };
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CXeloToolFrame : public TELV::CPluginBase {
public:
    // The function text of the tool's errors and report lines ("BinaryOpsPlugin").
    explicit CXeloToolFrame(const char* name);
    ~CXeloToolFrame() override;

    // "Version" = "version 1.0.0".
    void GetPluginSetup(TELV::CValueMap& setup) override;

    const std::string& Name() const { return m_name; }

    // The focused document of a data map ("input/documents/focused", each an
    // entry that must exist, the last unwrapped as a value map).
    static TELV::CValueMap* FocusedDocumentOf(const TELV::CValueMap& data);
    // The image held by a document's "content" (an entry that must exist).
    static TELV::CImage* ContentOf(const TELV::CValueMap& document);
    // The focused image of a data map for TestParameters: null unless "input",
    // "documents" and "focused" exist, "focused" is a (non-owning-typed)
    // pointer value over a value map that is not null, and its "content" is a
    // pointer value over an image that is not null. A missing "content" raises
    // the value model's error.
    static const TELV::CImage* FocusedImageForTest(const TELV::CValueMap& data);

    // The map under "parameters", or null when the entry is missing; an entry
    // that yields no map fails with "could not read parameters".
    const TELV::CValueMap* ParametersOf(const TELV::CValueMap& data) const;

    // The answer: a new document {"label": the focused document's label or
    // the default, "content": owning the image} as a non-owning pointer under
    // "output/documents/add/0" of the data map; the receiver adopts it.
    static void PublishImage(TELV::CValueMap& data, const TELV::CValueMap* focused, std::unique_ptr<TELV::CImage> image,
                             const char* defaultLabel);

    // A new output image (strides with x = 0: the automatic ones). Large
    // buffers are backed by huge pages where the system offers them, which
    // takes most of the cost of first touching a fresh volume away.
    static std::unique_ptr<TELV::CImage> NewImage(const TELV::IImage::CType& type, const TELV::CSize& size,
                                                  const TELV::CSize& stride);

    // Raises TELV::CException(Name(), message) after the line
    // "WILL THROW from '<name>' -- '<message>'" on the standard error stream.
    [[noreturn]] void ThrowWithLine(const std::string& message) const;
    // Raises TELV::CException(Name(), message) without a line.
    [[noreturn]] void Throw(const std::string& message) const;

    // Runs the work; a Xelo::CException leaves as a TELV::CException with the
    // same text (after the line "<name> catches an Xelo::CException "<what>""),
    // a TELV::CException is reported ("<name> catches an TELV::CException
    // "<formattedWhat>"") and rethrown unchanged; other exceptions pass.
    void Guarded(const std::function<void()>& work) const;
    // Runs one step; a Xelo::CException leaves as a TELV::CException with the
    // same text after the throw line.
    void GuardedStep(const std::function<void()>& step) const;

    // The readable name of an element type ("unsigned char", "float").
    static std::string ElementTypeName(const std::type_info& type);

private:
    std::string m_name;
};

}  // namespace Xelo
