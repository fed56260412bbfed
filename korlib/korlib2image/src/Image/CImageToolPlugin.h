// The tool frame (korlib2core/PluginSdk/CToolPlugin.h) for tools whose focused
// document holds an image: TestParameters accepts a document whose "content"
// is a pointer value to an image that is not null and that AcceptsImage
// accepts; FocusedImage gives that image; AddImageDocument hands a result image
// back with the source's attributes and one more history entry. TToolImage
// declares an image parameter: an image the host owns, given as a pointer
// value under its key, taken afresh on every UpdateParameters (null without
// the entry) and never freed by the tool:
//   TELV::TToolImage m_second{*this, "secondimage"};   // m_second() is a CImage*
#pragma once

#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

using TToolImage = TToolPointer<CImage>;

class CImageToolPlugin : public CToolPlugin {
public:
    using CToolPlugin::CToolPlugin;

    // The image of the remembered focused document, or null.
    CImage* FocusedImage() const { return FocusedContent<CImage>(); }

    // Copies the source's attributes onto the result (CZarnHeaderTools::
    // SetAttributes; none without a source), appends the history text (none
    // when empty) and hands the result back as a document {"label",
    // "content"} under "output/documents/add/<index>". Returns the document.
    static CValueMap* AddImageDocument(CValueMap& result, const CString& label, std::unique_ptr<CImage> image,
                                       const IImage* source, const CString& history, int index = 0);

    // Why the tool would refuse the candidate as its image parameter `key`
    // beside the focused image: the message its run fails with, or empty
    // when it takes it. A question that offers open images offers only those
    // with an empty answer; the tool's run checks its images with the same
    // function, so that what is offered runs. Empty unless overridden.
    virtual std::string ImageRefusal(const std::string& key, const CImage& focused, const CImage& candidate) const;
    // Why the tool would refuse a run on the focused image with these
    // parameters (the "parameters" map a configuration dialog answered): the
    // message its run fails with, or empty. A host asks before it runs the
    // tool and, while a user answers, asks the dialog again instead of
    // running; the tool's run checks its values with the same function.
    // Empty unless overridden.
    virtual std::string ParametersRefusal(const CValueMap& parameters, const CImage& focused) const;

protected:
    // The image check of TestParameters; true unless overridden.
    virtual bool AcceptsImage(const CImage& image);
    // Whether the pixel type is one of Set (a helper for AcceptsImage).
    template <class Set>
    static bool HasPixelTypeIn(const CImage& image) {
        return IsPixelTypeIn<Set>(image.Type());
    }

    // Whether the remembered document's "content" is a pointer value to an
    // image (false without a document or "content").
    bool DocumentHoldsImage() const;

    bool AcceptsDocument(const CValueMap& document) override;
};

}  // namespace TELV
