/*
 * Connects the topology tools to the computations of TopologyRuns. An image passes AcceptsImage
 * first; Run then fetches it from the focused document, hands it over with the tool's parameters
 * and progress, and wraps the returned image as a new document. Tools that use look-up tables take
 * the file names in Init, which therefore has to come before Run to affect it. A null image means
 * a cancelled run and leaves the result map as it was.
 */
#include "algpak_zarnlib/Topology/TopologyTools.h"

#include <memory>

#include "algpak_zarnlib/Topology/TopologyRuns.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

namespace {

// The image of the focused document's required "content" entry (null for a
// null pointer value); null without a document.
const TELV::CImage* ContentOf(const TELV::CValueMap* document) {
    if (document == nullptr) return nullptr;
    // The image still belongs to the document; callers only read through the pointer.
    return TELV::UnwrapPointer<TELV::CImage>(document->Entry(TELV::CValue_Key("content"), true));
}

// Hands the result back as "output/documents" = {"add": [document]}, in
// place of whatever the result map held there.
void ReplaceDocuments(TELV::CValueMap& result, const TELV::CString& label, std::unique_ptr<TELV::CImage> image) {
    // Removed first because AddDocument would otherwise work on a map that still holds earlier
    // documents.
    result.RemoveEntry(TELV::CValue_Key("output/documents"));
    TELV::CToolPlugin::AddDocument(result, label, std::move(image));
}

using LabelTypes = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>,
                                      TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                                      TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                                      TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>>;

}  // namespace

// The bounds 3 and 3 admit exactly three dimensions.
bool CBinaryVolumeTool::AcceptsImage(const TELV::CImage& image) {
    return image.Type() == TELV::IMAGE_BINARY_FG && HasDimension(image, 3, 3);
}

// Checks the pixel type again, but not the dimension, so a binary image of two dimensions still
// gets through to the run.
const TELV::CImage* CBinaryVolumeTool::BinaryInput() const {
    const TELV::CImage* image = ContentOf(FocusedDocument());
    return image != nullptr && image->Type() == TELV::IMAGE_BINARY_FG ? image : nullptr;
}

// The names go to process-wide state, so they also apply to other tools that run later.
void CTopologicalSkeletonPlugin::Init(const void*, const TELV::CValueMap& params) {
    TakeLookUpTableNames(params, true, true);
}

void CTopologicalSkeletonPlugin::Run(TELV::CValueMap& result) {
    const TELV::CImage* input = BinaryInput();
    if (input == nullptr) return;
    auto image = RunTopologicalSkeleton(*input, m_neighborhood(), m_minRadius(), m_minAngle(), &Progress());
    // Tests for null because a cancelled run gives no image; the label is the fallback for
    // LabelOr.
    if (image) AddDocument(result, LabelOr("TopologicalSkeleton"), std::move(image));
}

void CEuclideanSkeletonPlugin::Init(const void*, const TELV::CValueMap& params) {
    TakeLookUpTableNames(params, true, true);
}

void CEuclideanSkeletonPlugin::Run(TELV::CValueMap& result) {
    const TELV::CImage* input = BinaryInput();
    if (input == nullptr) return;
    auto image = RunEuclideanSkeleton(*input, m_neighborhood(), m_minRadius(), m_minAngle(), &Progress());
    if (image) AddDocument(result, LabelOr("EuclideanSkeleton"), std::move(image));
}

void CExactMedialAxisPlugin::Init(const void*, const TELV::CValueMap& params) {
    // The bisector table plays no part in this tool, so a "bslut" entry in the map is ignored.
    TakeLookUpTableNames(params, true, false);
}

void CExactMedialAxisPlugin::Run(TELV::CValueMap& result) {
    const TELV::CImage* input = BinaryInput();
    if (input == nullptr) return;
    auto image = RunExactMedialAxis(*input, m_minRadius(), &Progress());
    if (image) AddDocument(result, LabelOr("ExactMedialAxis"), std::move(image));
}

void CExactBisectorPlugin::Init(const void*, const TELV::CValueMap& params) {
    // A "malut" given here also changes the table name that the medial axis tool uses.
    TakeLookUpTableNames(params, true, true);
}

void CExactBisectorPlugin::Run(TELV::CValueMap& result) {
    const TELV::CImage* input = BinaryInput();
    if (input == nullptr) return;
    // The run takes the radius before the angle, the reverse of the order in which this class
    // declares them.
    auto image = RunExactBisector(*input, m_minRadius(), m_minAngle(), &Progress());
    if (image) AddDocument(result, LabelOr("ExactBisector"), std::move(image));
}

void CMarkSimplePointsPlugin::Run(TELV::CValueMap& result) {
    const TELV::CImage* input = BinaryInput();
    if (input == nullptr) return;
    auto image = RunMarkSimplePoints(*input, m_neighborhood(), &Progress());
    if (image) AddDocument(result, LabelOr("MarkSimplePoints"), std::move(image));
}

void CLocalEulerNumberPlugin::Run(TELV::CValueMap& result) {
    const TELV::CImage* input = BinaryInput();
    if (input == nullptr) return;
    // An unknown neighbourhood raises inside the run, so the result map is not touched then.
    auto image = RunLocalEulerNumber(*input, m_neighborhood(), &Progress());
    if (image) AddDocument(result, LabelOr("LocalEulerNumber"), std::move(image));
}

// Binary images count as labels too, beside 8, 16 and 32-bit grey ones; float images are refused.
bool CConvexifyObjectsPlugin::AcceptsImage(const TELV::CImage& image) {
    return HasPixelTypeIn<LabelTypes>(image) && HasDimension(image, 2, 3);
}

void CConvexifyObjectsPlugin::Run(TELV::CValueMap& result) {
    const TELV::CImage* input = ContentOf(FocusedDocument());
    if (input == nullptr) return;
    auto image = RunConvexifyObjects(*input, m_method(), &Progress());
    // Unlike the binary volume tools, this one replaces the documents already in the result map,
    // but only once there is an image.
    if (image) ReplaceDocuments(result, LabelOr(""), std::move(image));
}

bool CSphericalMorphologyPlugin::AcceptsImage(const TELV::CImage& image) {
    // Narrower than RunSphericalMorphology, which also has a branch for float images.
    return image.Type() == TELV::IMAGE_BINARY_FG && HasDimension(image, 2, 3);
}

void CSphericalMorphologyPlugin::Run(TELV::CValueMap& result) {
    const TELV::CImage* input = ContentOf(FocusedDocument());
    if (input == nullptr) return;
    // Has to come before the run, which measures its ball in pixels and takes no account of
    // spacing.
    CheckIsotropic(*input);
    // Needs no null test, since the run either returns an image or throws.
    ReplaceDocuments(result, LabelOr("unnamed"), RunSphericalMorphology(*input, m_operation(), m_radius()));
}

}  // namespace zarn
