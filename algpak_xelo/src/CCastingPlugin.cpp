/*
 * Converts the focused image to the pixel type named by a parameter and publishes the copy. Run
 * looks the name up in c_targets, creates the output and dispatches on the source type; CastFrom
 * and CastToTarget then dispatch on the target type, so that each pair of types gets its own cast.
 * CImageTypeOrder ranks the types by width and decides afterwards whether the number of labels and
 * the maximum distance may be set on the output. The document pointer is borrowed and stays set
 * between runs.
 */
#include "algpak_xelo/CCastingPlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <cstdint>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {

constexpr const char* c_sName = "CastingPlugin";

// The target types by parameter text.
struct StTarget {
    const char* parameter;
    const TELV::IImage::CType* type;
    const char* historyName;
};
// The parameter and the history use different spellings, so a new target type needs both here, and
// an entry in CImageTypeOrder as well.
const StTarget c_targets[] = {
    {"uint8", &TELV::IMAGE_GREY_8, "gray8"},
    {"uint16", &TELV::IMAGE_GREY_16, "gray16"},
    {"uint32", &TELV::IMAGE_GREY_32, "gray32"},
    {"float", &TELV::IMAGE_GREY_F, "grayfloat"},
};

// The source types, in the order they are tested.
using CCastSources = XeloPixelTypes::MonoAndGrey;

// Gives an empty text for a type outside c_targets. Binary is such a type, which is why Run
// supplies "mono" itself.
const char* HistoryName(const TELV::IImage::CType& type) {
    for (const StTarget& t : c_targets)
        if (*t.type == type) return t.historyName;
    return "";
}

// Orders the predefined types that the tool handles by width.
class CImageTypeOrder {
public:
    // Compares each expected name with the one the library reports and fails the run on a
    // difference, rather than ranking types by an outdated table.
    explicit CImageTypeOrder(const CXeloToolFrame& tool) {
        for (const StEntry& e : c_entries) {
            const char* name = e.type->ToString();
            if (name == nullptr || std::string(name) != e.name) {
                TELV::CString message("Error, internal typename changed from '%1' to '%2'.");
                message.Arg(e.name).Arg(name ? name : "");
                tool.Throw(message.String());
            }
        }
    }

    // Types outside the table get 0 and so rank below all listed ones.
    int Order(const CImage& image) const {
        for (const StEntry& e : c_entries)
            if (image.Type() == *e.type) return e.order;
        return 0;
    }
    bool IsIntegerType(const CImage& image) const {
        const int o = Order(image);
        // Orders 2 to 4 are the 8, 16 and 32-bit grey types; binary (1) and float (5) fall
        // outside.
        return o >= 2 && o <= 4;
    }
    bool CanHoldLabels(const CImage& image, std::uint64_t count) const {
        // The limits are the largest values of the unsigned types: 300 labels do not fit 8 bits
        // but fit 16. Binary and float answer false.
        switch (Order(image)) {
            case 2: return count <= 255u;
            case 3: return count <= 65535u;
            case 4: return count <= 4294967295u;
            default: return false;
        }
    }
    bool CanHoldDistance(const CImage& image, double distance) const {
        // Same limits as for labels, compared as doubles, so 255.0 still fits 8 bits and 255.5
        // does not.
        switch (Order(image)) {
            case 2: return distance <= 255.0;
            case 3: return distance <= 65535.0;
            case 4: return distance <= 4294967295.0;
            default: return false;
        }
    }
    // Equal types count as wide enough, so a cast to the same type keeps the values without a look
    // at their size.
    bool IsAtLeastAsWide(const CImage& source, const CImage& target) const { return Order(target) >= Order(source); }

private:
    struct StEntry {
        const char* name;
        const TELV::IImage::CType* type;
        int order;
    };
    static constexpr StEntry c_entries[] = {
        {"IMAGE_BINARY_FG", &TELV::IMAGE_BINARY_FG, 1}, {"IMAGE_GREY_8", &TELV::IMAGE_GREY_8, 2},
        {"IMAGE_GREY_16", &TELV::IMAGE_GREY_16, 3},     {"IMAGE_GREY_32", &TELV::IMAGE_GREY_32, 4},
        {"IMAGE_GREY_F", &TELV::IMAGE_GREY_F, 5},
    };
};

void SetMinMax(CImage& image, double lo, double hi) {
    TELV::CValueVector v(new TELV::CValueDouble(lo), new TELV::CValueDouble(hi));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax, v);
}

}  // namespace

CCastingPlugin::CCastingPlugin() : CXeloToolFrame(c_sName) {}

CCastingPlugin::~CCastingPlugin() = default;



bool CCastingPlugin::AcceptsParameters(const TELV::CValueMap& params) {
    const CImage* image = FocusedImageForTest(params);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    return TELV::IsPixelTypeIn<CCastSources>(image->Type());
}

// The text of "type" is not checked here; Run refuses an unknown one.
void CCastingPlugin::OnParameters(const TELV::CValueMap& params) {
    if (params.HasEntry("input")) m_pDocument = FocusedDocumentOf(params);
}

template <class TS>
void CCastingPlugin::CastToTarget(const CImage& source, CImage& target) const {
    // The source type is already fixed as TS by the caller; this second dispatch finds the target
    // type.
    TELV::DispatchPixelType<TELV::PixelTypes::Grey>(target.Type(), [&](auto tag) {
        using TT = typename decltype(tag)::type;
        // The cast object also carries the smallest and largest source value, which are read
        // below. It must therefore be the same object that Transform used, and be read only after
        // it.
        auto cast = visitors::MakeFullRangeCast<TT, TS>();
        // A step per plane on the run's sink, the cancel asked after each.
        try {
            CPointOperations::Transform<TT, TS>(target, source, cast, &Progress());
        } catch (const CExCanceled&) {
            // Turns the library's cancel into a core exception. It leaves Run before the image is
            // published, so a cancelled cast delivers no document.
            throw TELV::CException(c_sName, "The run was cancelled.", nullptr);
        }
        // The bounds are rounded to float just like the pixels: a 32-bit value of 16777217 becomes
        // 16777216 in both, so the stored range matches the image.
        if constexpr (std::is_same_v<TT, float>)
            SetMinMax(target, static_cast<float>(cast.m_sourceMin), static_cast<float>(cast.m_sourceMax));
    });
}

template <class TS>
void CCastingPlugin::CastFrom(const CImage& source, CImage& target, const char* sourceName) const {
    CastToTarget<TS>(source, target);
    // Added after the pixels are done; the entry reads, for example, "Cast( gray16 -> gray8 )".
    CZarnHeaderTools::AddToHistory(
        target, TELV::CValueString(HistoryText("Cast( {source} -> {target} )",
                                               {{"source", sourceName}, {"target", HistoryName(target.Type())}})));
}

void CCastingPlugin::Run(TELV::CValueMap& data) {
    {
        // A run without a focused document or image is an error, not a silent no-op.
        if (m_pDocument == nullptr) Throw("No focused document.");
        const CImage* source = ContentOf(*m_pDocument);
        if (source == nullptr) Throw("Document contained no image.");
        const StTarget* target = nullptr;
        // The parameter texts differ from one another, so at most one entry matches. The default
        // empty text matches none and ends in the error below.
        for (const StTarget& t : c_targets)
            if (m_type.Value() == t.parameter) target = &t;
        if (target == nullptr) Throw("Unimplemented target type selected.");

        // The source's strides are not passed on, because they belong to its pixel width and the
        // target's may differ.
        auto output = NewImage(*target->type, source->Size(), TELV::CSize(0, 0, 0));
        CZarnHeaderTools::SetAttributes(*output, source->Attributes());
        const TELV::IImage::CType& type = source->Type();
        if (!TELV::IsPixelTypeIn<CCastSources>(type)) Throw("Data type not implemented");
        const bool binary = type == TELV::IMAGE_BINARY_FG;
        TELV::DispatchPixelType<CCastSources>(type, [&](auto tag) {
            using TS = typename decltype(tag)::type;
            CastFrom<TS>(*source, *output, binary ? "mono" : HistoryName(type));
        });
        // A binary image holds 0 and 1, whatever its bytes say.
        if (binary && output->Type() == TELV::IMAGE_GREY_F) SetMinMax(*output, 0.0, 1.0);

        const CImageTypeOrder order(*this);
        std::uint64_t labels = 0;
        // Both images must be of integer type. A target of the same or greater width takes any
        // count, a narrower one only a count that fits: from 16 to 8 bits, 200 labels are set and
        // 300 are not.
        if (CZarnHeaderTools::GetNumberOfLabels(*source, labels) && order.IsIntegerType(*source) &&
            order.IsIntegerType(*output) &&
            (order.IsAtLeastAsWide(*source, *output) || order.CanHoldLabels(*output, labels)))
            CZarnHeaderTools::SetNumberOfLabels(*output, labels);
        double distance = 0;
        // Unlike labels, a distance may also come from a binary or float source. Casting float to
        // 8 bits sets a maximum of 200.5 but not one of 300.
        if (CZarnHeaderTools::GetMaxDistance(*source, distance) &&
            (order.IsAtLeastAsWide(*source, *output) || output->Type() == TELV::IMAGE_GREY_F ||
             order.CanHoldDistance(*output, distance)))
            CZarnHeaderTools::SetMaxDistance(*output, distance);
        PublishImage(data, m_pDocument, std::move(output), "CastingOp");
    }
}

}  // namespace Xelo
