// A tool plug-in library for the tests of the tool frame.
//
//   "Scale"  target = source * factor + offset over the grey pixel types,
//            "overflow" "clamp" (to the type's range) or "wrap" (modulo);
//            label "<source label> scaled", history "scale(factor=..,offset=..,overflow=..)".
//   "Fail"   throws what "what" names ("telv", "badparam", "std", "int") from
//            GetData, under the wrapping failure policy, with "PluginName" "Fail".
//   "Note"   writes the text "note" into the focused image's attribute "Note"
//            and asks for a view of the document; with "silent" it answers
//            nothing; it accepts images of any pixel type but IMAGE_BOOL.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImageToolPlugin.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;

namespace {

// Turns a computed double into a pixel of type T. Floating-point T ignores clamp and is only cast;
// integral T is rounded first and then limited or wrapped. The lower limit is a fixed 0, so the
// clamp branch fits unsigned types.
template <class T>
T Convert(double v, bool clamp) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // Under the default rounding mode ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
        const double r = std::nearbyint(v);
        if (clamp) {
            // The negated test also catches NaN, which fails every comparison, and turns it into
            // 0.
            if (!(r >= 0.0)) return T(0);
            // The limit is tested before the cast because casting a double beyond T's range is
            // undefined. For 8 bits, 300 returns 255 here.
            if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
            return static_cast<T>(r);
        }
        // The step through the signed type lets negative values wrap too: for 8 bits, -1 becomes
        // 255 and 300 becomes 44.
        return static_cast<T>(static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
    }
}

class CScalePlugin : public CImageToolPlugin {
public:
    CScalePlugin() : CImageToolPlugin("ScalePlugin") {}

private:
    TToolParam<double> m_factor{*this, "factor", 1.0, ToolRange(-1000.0, 1000.0)};
    TToolParam<double> m_offset{*this, "offset", 0.0};
    TToolParam<std::string> m_overflow{*this, "overflow", "clamp", ToolChoices({"clamp", "wrap"})};

    // Keep this type list the same as the one Run dispatches on, so that each accepted image has a
    // matching instance of the lambda.
    bool AcceptsImage(const CImage& image) override { return HasPixelTypeIn<PixelTypes::Grey>(image); }

    void Run(CValueMap& result) override {
        const CImage* source = FocusedImage();
        if (source == nullptr) return;
        // The parameters are read once here, so the voxel loop works on plain locals.
        const double factor = m_factor(), offset = m_offset();
        const bool clamp = m_overflow() == "clamp";
        // The generic lambda is instantiated per grey type; the tag carries only the type, which
        // becomes T.
        DispatchPixelType<PixelTypes::Grey>(
            source->Type(),
            [&](auto tag) {
                using T = typename decltype(tag)::type;
                auto target = std::make_unique<CImage>(source->Type(), source->Size());
                ForEachLinePair<T, T>(*source, *target,
                                      [&](const T* s, std::int64_t ss, T* t, std::int64_t ts, std::int64_t n) {
                                          // Source and target have their own strides, counted in
                                          // elements. With factor 2 and offset 10, an 8-bit 200
                                          // gives 410, stored as 255 when clamped and 154 when
                                          // wrapped.
                                          for (std::int64_t i = 0; i < n; ++i)
                                              t[i * ts] = Convert<T>(static_cast<double>(s[i * ss]) * factor + offset,
                                                                     clamp);
                                      });
                const CString label =
                    FocusedDocument()->GetString(CValue_Key("label"), CString("")) + CString(" scaled");
                // Ownership of the target moves into the call, so target is empty afterwards.
                AddImageDocument(result, label, std::move(target), source, HistoryText("scale"));
            },
            Function());
    }
};

class CFailPlugin : public CToolPlugin {
public:
    CFailPlugin() : CToolPlugin("FailPlugin", Options()) {}

private:
    // Static because the base class constructor takes the result before this class's members
    // exist.
    static StToolOptions Options() {
        StToolOptions o;
        o.pluginName = "Fail";
        o.needsDocument = false;
        o.failure = EnToolFailure::Wrap;
        return o;
    }
    // Each choice but "int" has its own branch in Run; a choice added here alone would end in the
    // final throw.
    TToolParam<std::string> m_what{*this, "what", "telv", ToolChoices({"telv", "badparam", "std", "int"})};

    void Run(CValueMap&) override {
        if (m_what() == "telv") throw CException("TELV::Inner::Work", "inner failure", "worker");
        if (m_what() == "badparam") throw CExBadParam(TELV_EXLOC0("TELV::Inner::Check"), "bad value");
        if (m_what() == "std") throw std::runtime_error("vector too long");
        // An int is no std::exception, so handlers for that type do not catch it.
        throw 42;
    }
};

class CNotePlugin : public CImageToolPlugin {
public:
    CNotePlugin() : CImageToolPlugin("NotePlugin") {}

private:
    TToolParam<std::string> m_note{*this, "note", "seen"};
    TToolParam<bool> m_silent{*this, "silent", false};

    bool AcceptsImage(const CImage& image) override { return image.Type() != IMAGE_BOOL; }

    void Run(CValueMap& result) override {
        // Non-const, unlike in CScalePlugin: the note goes into the focused image itself, not a
        // copy.
        CImage* image = FocusedImage();
        if (image == nullptr) return;
        image->Attributes().SetEntry(CValue_Key("Note"), new CValueString(m_note().c_str()));
        // The attribute is already set at this point, so a silent run still changes the image and
        // only leaves result untouched.
        if (m_silent()) return;
        auto* view = new CValueMap();
        view->SetEntry(CValue_Key("type"), new CValueString("ImageAttributesView"));
        view->SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(FocusedDocument()));
        result.SetEntry(CValue_Path("output/views/create"), new CValueVector(view));
    }
};

}  // namespace

TELV_PLUGIN_TABLE("Scale",
    TELV_PLUGIN("Scale", CScalePlugin),
    TELV_PLUGIN("Fail", CFailPlugin),
    TELV_PLUGIN("Note", CNotePlugin))
