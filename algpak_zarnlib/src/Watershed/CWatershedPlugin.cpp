/*
 * Runs a watershed on the focused document's image and stores the label image as a new document
 * under "output". The type, neighborhood, marker and parameter settings steer it: OnParameters
 * resets those that no longer fit, ImageRefusal turns down a marker of the wrong size, and Run
 * passes the rest to WatershedResultImage.
 */
#include "algpak_zarnlib/Watershed/CWatershedPlugin.h"

#include <memory>

#include "algpak_zarnlib/Frame/FloodingModes.h"
#include "algpak_zarnlib/Watershed/WatershedResult.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

namespace {

using WatershedInputTypes =
    TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>, TELV::StPixelCase<TELV::IMAGE_GREY_F, float>>;

// Whether a document of the context's list holds the image.
bool Listed(const TELV::CValueMap& data, const TELV::CImage* image) {
    // A missing list, or an entry that is not a vector, counts as "not listed", which makes
    // OnParameters drop the marker.
    const TELV::CValue_Path path("input/documents/available");
    if (!data.HasEntry(path)) return false;
    const auto* list = dynamic_cast<const TELV::CValueVector*>(data.Entry(path));
    if (list == nullptr) return false;
    for (unsigned int i = 0; i < list->Size(); ++i) {
        // A slot that throws is skipped, so one unreadable document does not end the search.
        try {
            const TELV::CValue_Key slot(static_cast<std::int32_t>(i));
            if (!list->HasEntry(slot)) continue;
            const TELV::CValueMap* document = TELV::UnwrapPointer<TELV::CValueMap>(list->Entry(slot));
            if (document == nullptr || !document->HasEntry(TELV::CValue_Key("content"))) continue;
            // Compares addresses, not pixels: an equal copy of the image does not match.
            if (TELV::UnwrapPointer<TELV::CImage>(document->Entry(TELV::CValue_Key("content"))) == image) return true;
        } catch (...) {
        }
    }
    return false;
}

}  // namespace

CWatershedPlugin::CWatershedPlugin() : CZarnToolPlugin("WatershedPlugin") {}
CWatershedPlugin::~CWatershedPlugin() = default;

void CWatershedPlugin::Init(const void*, const TELV::CValueMap&) {}

void CWatershedPlugin::DeleteData() { Init(nullptr, TELV::CValueMap()); }

bool CWatershedPlugin::AcceptsImage(const TELV::CImage& image) {
    return HasPixelTypeIn<WatershedInputTypes>(image) && HasDimension(image, 2, 3);
}

// Only "preflood" looks up a flooding mode; other types, and a name the lookup answers with a
// negative number, give 0.
std::int32_t CWatershedPlugin::Mode() const {
    if (m_type() != "preflood") return 0;
    const std::int32_t mode = FloodingModeFromName("NoOfVoxel");
    return mode < 0 ? 0 : mode;
}

// The marker check needs an "input" entry in data; an update without one leaves the marker as it
// is.
void CWatershedPlugin::OnParameters(const TELV::CValueMap& data) {
    if (m_neighborhood.Taken()) {
        // A new "Neighborhood" text sets the others anew.
        if (m_type() != "preflood") m_parameter.Set(0);
        // Type "preflood" keeps the parameter and loses the marker, "marker" does the reverse, and
        // any other type loses both.
        if (m_type() != "marker") m_marker.Set(nullptr);
        return;
    }
    // A marker kept from an earlier update must still belong to a listed document.
    if (m_marker() != nullptr && data.HasEntry(TELV::CValue_Key("input")) && !Listed(data, m_marker()))
        m_marker.Set(nullptr);
}

// An empty string means no objection. Images under keys other than the marker's are not checked
// here.
std::string CWatershedPlugin::ImageRefusal(const std::string& key, const TELV::CImage& input,
                                           const TELV::CImage& marker) const {
    if (key != m_marker.Key() || marker.Size() == input.Size()) return {};
    return TELV::CString("Size of marker image does not fit to current image: %1 vs %2.")
        .Arg(marker.Size().ToString())
        .Arg(input.Size().ToString())
        .Str();
}

void CWatershedPlugin::Run(TELV::CValueMap& result) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) throw TELV::CException(Function(), "No focused document.", nullptr);
    const TELV::CImage* input = TELV::UnwrapPointer<TELV::CImage>(document->Entry(TELV::CValue_Key("content")));
    if (input == nullptr) throw TELV::CException(Function(), "The focused document holds no image.", nullptr);
    // The labels are computed before result is touched, so an exception up to here leaves it
    // unchanged. Without a marker, m_marker() passes null.
    std::unique_ptr<TELV::CImage> labels =
        WatershedResultImage(*input, m_marker(), m_neighborhood(), Mode(), m_parameter(), nullptr, &Progress());
    const TELV::CString label(document->Entry(TELV::CValue_Key("label"), true)->String().Str());
    result.SetEntry(TELV::CValue_Key("output"), new TELV::CValueMap());
    AddImageDocument(result, label, std::move(labels), nullptr, TELV::CString());
}

}  // namespace zarn
