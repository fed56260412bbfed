#include "algpak_xelo/CCropPlugin.h"

#include <cstdio>
#include <memory>

#include "algpak_xelo/GeometricToolSteps.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Geometry/CRect.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {
constexpr const char* c_sName = "CropPlugin";

// The size the output is created with. A box reaching outside the input is
// refused by the extraction before it sizes the output, so such an output is
// created with one pixel per axis instead of the box's (possibly huge) size;
// a box of negative size keeps it, so that the image model refuses it.
TELV::CSize OutputSize(const TELV::CSize& input, const TELV::CPos& p0, const TELV::CPos& p1, int dim) {
    const TELV::CSize box = dim == 3 ? TELV::CSize(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z)
                                     : TELV::CSize(p1.x - p0.x, p1.y - p0.y);
    const bool negative = box.x < 0 || box.y < 0 || (dim == 3 && box.z < 0);
    const bool inside = p0.x >= 0 && p0.y >= 0 && p1.x <= input.x && p1.y <= input.y &&
                        (dim != 3 || (p0.z >= 0 && p1.z <= input.z));
    if (negative || inside) return box;
    return dim == 3 ? TELV::CSize(1, 1, 1) : TELV::CSize(1, 1);
}
}  // namespace

CCropPlugin::CCropPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CCropPlugin::~CCropPlugin() = default;

bool CCropPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const int dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    return TELV::IsPixelTypeIn<Geometric::PixelTypes>(image->Type());
}

void CCropPlugin::OnParameters(const TELV::CValueMap& data) {
    if (const TELV::CValueMap* p = Geometric::ParametersIn(data, c_sName)) {
        struct StKey {
            const char* key;
            std::int64_t& target;
        };
        const StKey keys[] = {{"left", m_Box.Point0().x},  {"right", m_Box.Point1().x}, {"top", m_Box.Point0().y},
                              {"bottom", m_Box.Point1().y}, {"front", m_Box.Point0().z}, {"back", m_Box.Point1().z}};
        for (const StKey& k : keys)
            if (p->HasEntry(TELV::CValue_Key(k.key), typeid(TELV::CValueLong)))
                k.target = p->EntryLong(TELV::CValue_Key(k.key));
        m_Box.Point1().x += 1;
        m_Box.Point1().y += 1;
        m_Box.Point1().z += 1;
    }
    m_pFocusedDocument = Geometric::FocusedDocumentOr(data, m_pFocusedDocument);
}

void CCropPlugin::Run(TELV::CValueMap& data) {
    if (m_pFocusedDocument == nullptr) return;
    if (!m_pFocusedDocument->HasEntry(TELV::CValue_Key("content"), typeid(TELV::CValuePointer<CImage>))) return;
    const CImage* input = ContentOf(*m_pFocusedDocument);
    if (input == nullptr) return;

    const TELV::CPos& p0 = m_Box.Point0();
    const TELV::CPos& p1 = m_Box.Point1();
    std::unique_ptr<CImage> output;
    char history[256];
    switch (input->Size().Dim()) {
        case 2: {
            const TELV::CRect rect(TELV::CPos(p0.x, p0.y), TELV::CPos(p1.x, p1.y));
            output = NewImage(input->Type(), OutputSize(input->Size(), p0, p1, 2), TELV::CSize(0, 0, 0));
            TELV::CImageExtraction::Rect(*output, *input, rect);
            std::snprintf(history, sizeof history, "Crop((%lld,%lld) -> (%lld,%lld))", static_cast<long long>(p0.x),
                          static_cast<long long>(p0.y), static_cast<long long>(p1.x), static_cast<long long>(p1.y));
            break;
        }
        case 3:
            output = NewImage(input->Type(), OutputSize(input->Size(), p0, p1, 3), TELV::CSize(0, 0, 0));
            TELV::CImageExtraction::Box(*input, *output, m_Box);
            std::snprintf(history, sizeof history, "Crop((%lld,%lld,%lld) -> (%lld,%lld,%lld))",
                          static_cast<long long>(p0.x), static_cast<long long>(p0.y), static_cast<long long>(p0.z),
                          static_cast<long long>(p1.x), static_cast<long long>(p1.y), static_cast<long long>(p1.z));
            break;
        default:
            Throw("invalid image dimension");
    }
    CZarnHeaderTools::SetAttributes(*output, input->Attributes());
    CZarnHeaderTools::AddToHistory(*output, history);
    Geometric::CarryLabelsAndDistance(*input, *output);
    if (input->Type() == TELV::IMAGE_GREY_F) Geometric::StoreOwnMinMax(*output);
    PublishImage(data, m_pFocusedDocument, std::move(output), "CropOutput");
}

}  // namespace Xelo
