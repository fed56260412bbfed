/*
 * Turns an input image and parameters into a finished result image, one run per topology
 * operation. Each run allocates a result of the input's size, has a library or neighbouring
 * routine fill it, and writes attributes, history and any value range or label count only after
 * that. Runs of several stages put a CStagesBar between the caller's sink and the library's
 * progress proxy, so separate stage counts show as one bar, and a cancelled run drops its partial
 * image and gives null. The look-up-table names are process-wide state, written here under a mutex
 * by TakeLookUpTableNames.
 */
#include "algpak_zarnlib/Topology/TopologyRuns.h"

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/AdaptableMorphology.h"
#include "ZarnTransformation/ExactBisector.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "ZarnTransformation/LutFiles.h"
#include "ZarnTransformation/SkeletonCouprierZour.h"
#include "algpak_zarnlib/Topology/ConvexifyObjects.h"
#include "algpak_zarnlib/Topology/LabelPointOperations.h"
#include "algpak_zarnlib/Topology/LocalEulerNumber.h"
#include "algpak_zarnlib/Topology/SimplePoints.h"
#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"

namespace zarn {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {

constexpr double c_pi = 3.141592653589793;

// Takes only the size from the second image. Pixels are not copied, so a run that starts from the
// input's values copies them itself, as RunMarkSimplePoints does.
std::unique_ptr<CImage> NewResult(const TELV::IImage::CType& type, const TELV::IImage& like) {
    return std::make_unique<CImage>(type, like.Size());
}

// The input's attributes, then the history entry.
void Finish(CImage& result, const TELV::IImage& input, const TELV::CString& history) {
    // Callers set value ranges and label counts after this call, so that values the input carried
    // under the same names do not end up over the new ones.
    CZarnHeaderTools::SetAttributes(result, input.Attributes());
    CZarnHeaderTools::AddToHistory(result, history.c_str());
}

// Stores the range as a two-entry vector, the low end at index 0 and the high end at index 1. The
// entries are handed over as raw pointers and not deleted here.
void SetMinMax(CImage& image, double lo, double hi) {
    TELV::CValueVector range(2);
    range.SetEntry(TELV::CValue_Key(0), new TELV::CValueDouble(lo));
    range.SetEntry(TELV::CValue_Key(1), new TELV::CValueDouble(hi));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
}

// Kind "topol", neighbourhood "N26", radius 2 and angle 0.5 give "skeleton(topol,N26,r=2,a=0.5)".
// The casts choose the numeric forms of Arg.
TELV::CString SkeletonHistory(const char* kind, const std::string& neighborhood, std::int32_t r, float a) {
    return TELV::CString("skeleton(%1,%2,r=%3,a=%4)")
        .Arg(kind)
        .Arg(neighborhood)
        .Arg(static_cast<long long>(r), 0)
        .Arg(static_cast<double>(a), 0);
}

// The sink of a run whose stages each start their own count: one bar of
// TELV::CPhaseProgress::c_nBar positions on the given sink (a silent one when
// none is given), questions passed on. The stages take the parts given here
// in turn, one per Start, or the phases the caller sets. Done() puts the bar
// at its end and finishes it.
class CStagesBar {
public:
    // Without a sink the run reports to the object's own silent progress, so the callers need no
    // null test. Start reaches the sink while the object is being built.
    CStagesBar(TELV::IProgress* sink, const char* caption, std::vector<int> parts = {})
        : m_silent(nullptr), m_run(sink != nullptr ? *sink : m_silent), m_bar(Started(m_run, caption), std::move(parts)) {}
    // The reference points into this object and is good only as long as the CStagesBar lives.
    TELV::CPhaseProgress& Bar() { return m_bar; }
    // Reached on the successful path only: a cancelled run returns before it, and the sink then
    // gets no Finish.
    void Done() {
        m_bar.End();
        m_run.Finish();
    }

private:
    // Makes Start on the sink happen before m_bar is built on it. It is static because it runs in
    // the initialiser list, where the object is not complete yet.
    static TELV::IProgress& Started(TELV::IProgress& run, const char* caption) {
        run.Start(TELV::CPhaseProgress::c_nBar, caption);
        return run;
    }
    // The order of these three fields matters, since members are initialised as declared: m_run
    // may refer to m_silent, and m_bar is built on m_run. A copied object would still refer to the
    // original's m_silent.
    TELV::CCancelOnlyProgress m_silent;
    TELV::IProgress& m_run;
    TELV::CPhaseProgress m_bar;
};

// The bisector angles take for every object voxel its nearest background
// voxels: a volume that holds voxels but no background one is refused here,
// in the user's words, before the library meets the first voxel without a
// nearest background point. Volumes of fewer than three dimensions are left
// to the library's own refusal.
void RefuseWithoutBackground(const TELV::IImage& input, const char* function, const char* what) {
    if (input.Size().Dim() < 3) return;
    // Two flags are needed to tell an empty volume from a full one: with no voxels both stay false
    // and nothing is raised.
    bool voxels = false, background = false;
    TELV::ForEachLine<std::uint8_t>(
        input, [&](const std::uint8_t* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
            if (n > 0) voxels = true;
            // Samples of a line lie step elements apart. Once a zero is found, the remaining lines
            // are still visited but their loops end at once.
            for (std::int64_t i = 0; i < n && !background; ++i) background = line[i * step] == 0;
        });
    // A 2x2x2 volume with all eight voxels set is refused; clearing one of them lets it pass.
    if (voxels && !background)
        throw TELV::CException(
            function, TELV::CString("The image holds no background voxel, which the %1 needs.").Arg(what).c_str(),
            nullptr);
}

}  // namespace

// One library call runs the whole pipeline, so the bar's parts are fixed beforehand; the runs
// below call their stages singly and set a phase before each.
std::unique_ptr<CImage> RunTopologicalSkeleton(const TELV::IImage& input, const std::string& neighborhood,
                                               std::int32_t minRadius, float minAngle, TELV::IProgress* sink) {
    // Comes before the allocation and before Start, so a refused volume leaves the sink untouched.
    RefuseWithoutBackground(input, "CTopologicalSkeletonPlugin", "topological skeleton");
    auto result = NewResult(TELV::IMAGE_BINARY_FG, input);
    TELV::CSkeletonCouprierZour skeleton;
    // SetParent belongs to the proxy type, hence the cast; it relies on the skeleton's progress
    // object really being a CProgressProxy.
    auto& progress = static_cast<TELV::CProgressProxy&>(skeleton.Progress());
    // The pipeline's own count of its six stages, then each stage's: the
    // distance map, the medial axis, the bisector, the constrained set, the
    // Euclidean and the ultimate thinning, in parts by their times on a 21 MB
    // volume (11, 16, 27, 3, 40 and 2 %).
    CStagesBar stages(sink, "Topological skeleton ...", {0, 110, 270, 545, 575, 980, TELV::CPhaseProgress::c_nBar});
    // Connects the library's reports and cancel questions to the bar. Of the seven positions
    // above, the leading 0 gives the pipeline's own count no width; the medial axis, for instance,
    // moves the bar from 110 to 270.
    progress.SetParent(stages.Bar());
    // The radius is passed as it is here, whereas the runs that call the medial axis themselves
    // pass its square.
    skeleton.RunSkeletonCouprierZour(input, *result, neighborhood, static_cast<std::int64_t>(minRadius), minAngle,
                                     progress, false);
    // The library returns normally after a cancel, so the result may be half filled and must not
    // get attributes or a history entry.
    if (progress.IsCanceled()) return nullptr;
    progress.Finish();
    stages.Done();
    Finish(*result, input, SkeletonHistory("topol", neighborhood, minRadius, minAngle));
    return result;
}

// Chains three library stages: squared distance map, medial axis taken from that map, then a
// thinning that reads the input, the map and the axis. Cancel is checked after each, so no stage
// works on an incomplete predecessor.
std::unique_ptr<CImage> RunEuclideanSkeleton(const TELV::IImage& input, const std::string& neighborhood,
                                             std::int32_t minRadius, float minAngle, TELV::IProgress* sink) {
    auto result = NewResult(TELV::IMAGE_BINARY_FG, input);
    TELV::CSkeletonCouprierZour skeleton;
    auto& progress = static_cast<TELV::CProgressProxy&>(skeleton.Progress());
    // The stages' parts by their times on a 21 MB volume: the distance map
    // 12 %, the medial axis 24 %, the thinning 64 %.
    CStagesBar stages(sink, "Euclidean skeleton ...");
    progress.SetParent(stages.Bar());
    // The phase is set before the stage starts, so that the stage's own count lands in its part of
    // the bar.
    stages.Bar().Phase(0, 120);
    // Squared distances need the 32-bit type: a voxel 300 pixels from the border already gives
    // 90000, beyond the 65535 of 16 bits.
    std::unique_ptr<TELV::IImage> sedt(TELV::CKorImageFactory::Obj().Create(TELV::IMAGE_GREY_32, input.Size()));
    skeleton.SquaredEdt(input, *sedt, progress);
    if (progress.IsCanceled()) return nullptr;
    progress.Step(1, nullptr);
    stages.Bar().Phase(120, 360);
    std::unique_ptr<TELV::IImage> axis(TELV::CKorImageFactory::Obj().Create(TELV::IMAGE_BINARY_FG, input.Size()));
    // The map holds squared distances, so the least radius is squared too: 3 becomes 9. Widening
    // before the product keeps it from overflowing, as 50000 squared is 2500000000, above the
    // 32-bit signed limit.
    skeleton.MedialAxis(*sedt, *axis, static_cast<std::int64_t>(minRadius) * minRadius, progress, false);
    if (progress.IsCanceled()) return nullptr;
    progress.Step(1, nullptr);
    stages.Bar().Phase(360, TELV::CPhaseProgress::c_nBar);
    skeleton.EuclideanSkeleton(input, *sedt, *axis, *result, neighborhood, progress);
    if (progress.IsCanceled()) return nullptr;
    stages.Done();
    Finish(*result, input, SkeletonHistory("euclidean", neighborhood, minRadius, minAngle));
    return result;
}

// Two stages: the skeleton object supplies the distance map and the progress proxy, and a separate
// scan object picks the axis points from the map.
std::unique_ptr<CImage> RunExactMedialAxis(const TELV::IImage& input, std::int32_t minRadius, TELV::IProgress* sink) {
    TELV::CSkeletonCouprierZour skeleton;
    auto& progress = static_cast<TELV::CProgressProxy&>(skeleton.Progress());
    // The distance map took 40 % of a run on 21 MB, the scan 60 %.
    CStagesBar stages(sink, "Exact medial axis ...");
    progress.SetParent(stages.Bar());
    stages.Bar().Phase(0, 400);
    auto sedt = NewResult(TELV::IMAGE_GREY_32, input);
    skeleton.SquaredEdt(input, *sedt, progress);
    if (progress.IsCanceled()) return nullptr;
    stages.Bar().Phase(400, TELV::CPhaseProgress::c_nBar);
    // Allocated only after the distance map is complete, so a run cancelled in the first stage
    // never takes this memory.
    auto result = NewResult(TELV::IMAGE_BINARY_FG, input);
    // The product is formed in signed 64 bits and is never negative, so the conversion to unsigned
    // keeps its value.
    TELV::CExactMedialAxis().ExactMedialAxis(
        progress, *sedt, *result, static_cast<std::uint64_t>(static_cast<std::int64_t>(minRadius) * minRadius), "");
    if (progress.IsCanceled()) return nullptr;
    stages.Done();
    Finish(*result, input, TELV::CString("medialaxis(exact,r=%1)").Arg(static_cast<long long>(minRadius), 0));
    return result;
}

// Works like the medial axis run, but the second stage reads the input beside the distance map and
// writes an angle in floating point per voxel.
std::unique_ptr<CImage> RunExactBisector(const TELV::IImage& input, std::int32_t minRadius, float minAngle,
                                         TELV::IProgress* sink) {
    RefuseWithoutBackground(input, "CExactBisectorPlugin", "bisector angle map");
    TELV::CSkeletonCouprierZour skeleton;
    auto& progress = static_cast<TELV::CProgressProxy&>(skeleton.Progress());
    // The distance map took 13 % of a run on 21 MB, the angles 87 %.
    CStagesBar stages(sink, "Exact bisector angles ...");
    progress.SetParent(stages.Bar());
    stages.Bar().Phase(0, 130);
    auto sedt = NewResult(TELV::IMAGE_GREY_32, input);
    skeleton.SquaredEdt(input, *sedt, progress);
    if (progress.IsCanceled()) return nullptr;
    stages.Bar().Phase(130, TELV::CPhaseProgress::c_nBar);
    auto result = NewResult(TELV::IMAGE_GREY_F, input);
    TELV::CExactBisector().ExactBisector(progress, *sedt, input, *result, minAngle, "");
    if (progress.IsCanceled()) return nullptr;
    stages.Done();
    Finish(*result, input,
           TELV::CString("Bisector(exact,r=%1,a=%2)")
               .Arg(static_cast<long long>(minRadius), 0)
               .Arg(static_cast<double>(minAngle), 0));
    // The range is the fixed span of the angle, not the measured extremes, so results of different
    // inputs share one scale.
    SetMinMax(*result, 0.0, c_pi);
    CZarnHeaderTools::SetMaxDistance(*result, c_pi);
    return result;
}

// Changes names that later runs in the whole process use, not a setting of one tool instance.
void TakeLookUpTableNames(const TELV::CValueMap& map, bool medialAxis, bool bisector) {
    auto take = [&](const char* key, std::string& name) {
        const TELV::CValue_Key k(key);
        // Asks for the type along with the key, so a missing entry or one that is not text is
        // skipped without an error.
        if (!map.HasEntry(k, TELV::CValue::VALTYPE_STRING)) return;
        const std::string text = map.Entry(k, true)->String().c_str();
        // The existence test uses the resolved path, but the text is stored as given, so a
        // relative name stays relative.
        if (text.empty() || !TELV::CFile::Exists(TELV::Impl::LutPathForReading(text).c_str())) return;
        // Held for the assignment only; the file test above runs without the lock. Other code that
        // touches these names has to take the same mutex.
        std::lock_guard<std::mutex> lock(TELV::Impl::LutNameMutex());
        name = text;
    };
    if (medialAxis) take("malut", TELV::CExactMedialAxis::Lut());
    if (bisector) take("bslut", TELV::CExactBisector::Lut());
}

std::unique_ptr<CImage> RunMarkSimplePoints(const TELV::IImage& input, const std::string& neighborhood,
                                            TELV::IProgress* progress) {
    auto result = NewResult(TELV::IMAGE_GREY_8, input);
    // The result starts as a copy of the input, and the marking then works on that copy.
    Copy(input, *result);
    if (!MarkSimplePointsByName(input, *result, neighborhood, progress)) return nullptr;
    Finish(*result, input, TELV::CString("simplepoints(%1)").Arg(neighborhood));
    // The count reaches up to the highest mark, 255, though only the values 0, 1 and 255 occur.
    CZarnHeaderTools::SetNumberOfLabels(*result, 255);
    return result;
}

std::unique_ptr<CImage> RunLocalEulerNumber(const TELV::IImage& input, const std::string& neighborhood,
                                            TELV::IProgress* progress) {
    auto result = NewResult(TELV::IMAGE_GREY_F, input);
    // The 0 never reaches LocalEulerNumbers: a name either matches exactly, case included, or
    // raises. The tool's list offers N6 and N26; the two N14 names are accepted here as well.
    int id = 0;
    if (neighborhood == "N6")
        id = 12;
    else if (neighborhood == "N26")
        id = 21;
    else if (neighborhood == "N14_1")
        id = 15;
    else if (neighborhood == "N14_2")
        id = 18;
    else
        throw TELV::CException("CLocalEulerNumberPlugin",
                               TELV::CString("Invalid neighborhood id '%1'.").Arg(neighborhood).c_str(), nullptr);
    // Filled by the computation itself, which spares a second pass over the result for the value
    // range.
    float lo = 0.0f, hi = 0.0f;
    if (!LocalEulerNumbers(input, *result, id, lo, hi, progress)) return nullptr;
    Finish(*result, input, TELV::CString("localeulernumber(%1)").Arg(neighborhood));
    SetMinMax(*result, lo, hi);
    return result;
}

std::unique_ptr<CImage> RunConvexifyObjects(const CImage& input, const std::string& method, TELV::IProgress* progress) {
    auto result = NewResult(input.Type(), input);
    const std::uint32_t count = ConvexifyLabeledObjects(input, *result, method, progress);
    // Zero doubles as the signal for no result, cancel included, so the caller gets null instead
    // of an image with no labels.
    if (count == 0) return nullptr;
    CZarnHeaderTools::SetAttributes(*result, input.Attributes());
    CZarnHeaderTools::SetNumberOfLabels(*result, count);
    // With 12 objects and method "m" the entry reads "ConvexifyObjects<12>(m)".
    CZarnHeaderTools::AddToHistory(*result, (std::string("ConvexifyObjects<") + std::to_string(count) + ">(" + method + ")").c_str());
    return result;
}

// Takes no sink and so cannot be cancelled: it returns an image or throws, and never gives null.
std::unique_ptr<CImage> RunSphericalMorphology(const CImage& input, const std::string& operation, std::int32_t radius) {
    const char* const function = "SphericalMorphologyPlugin";
    using Operation = void (TELV::CSphericalMorphology::*)(TELV::IImage&, TELV::IImage&, float);
    // Maps each name to a member function of the same signature; a further operation needs only
    // another row here.
    static const std::pair<const char*, Operation> operations[] = {
        {"erosion", &TELV::CSphericalMorphology::Erode},
        {"dilation", &TELV::CSphericalMorphology::Dilate},
        {"opening", &TELV::CSphericalMorphology::Opening},
        {"closing", &TELV::CSphericalMorphology::Closing},
        {"erosionrefl", &TELV::CSphericalMorphology::ReflectedErosion},
        {"dilationrefl", &TELV::CSphericalMorphology::ReflectedDilation},
    };
    Operation run = nullptr;
    for (const auto& [name, op] : operations)
        if (operation == name) {
            run = op;
            break;
        }
    if (run == nullptr)
        throw TELV::CException(
            function, TELV::CString("unknown spherical morphological operation '%1'.").Arg(operation).c_str(), nullptr);
    // Checked after the name, so an unknown operation with radius 0 is reported as an unknown
    // operation.
    if (radius < 1)
        throw TELV::CException(function,
                               TELV::CString("The radius must be at least 1 pixel, but is %1.")
                                   .Arg(static_cast<long long>(radius), 0)
                                   .c_str(),
                               nullptr);

    // The operation reads through an image over the input's pixels without
    // its attributes.
    CImage shared(input.Type(), input.Size(), const_cast<unsigned char*>(input.Access().Ptr()), nullptr, nullptr,
                  input.Stride());
    // The image above shares the input's memory, so the result needs pixels of its own, and the
    // input has to stay alive until the operation is done.
    auto result = NewResult(input.Type(), input);
    TELV::CSphericalMorphology morphology;
    (morphology.*run)(*result, shared, static_cast<float>(radius));
    CZarnHeaderTools::SetAttributes(*result, input.Attributes());
    // The copied attributes describe the input's values, so a float result is scanned again and
    // gets its own extremes. Other pixel types skip this scan.
    if (input.Type() == TELV::IMAGE_GREY_F) {
        TELV::visitors::CAnalyzerMinMax<float> minmax{};
        TELV::CPointOperations ops;
        TELV::Impl::VisitorHelper<0>::VisitImageData<const float>(static_cast<const TELV::IImage&>(*result), minmax,
                                                                  ops.Progress());
        SetMinMax(*result, minmax.m_min, minmax.m_max);
    }
    CZarnHeaderTools::AddToHistory(*result, TELV::CString("morph(spherical,op=%1,r=%2)")
                                                 .Arg(operation)
                                                 .Arg(static_cast<long long>(radius), 0)
                                                 .c_str());
    return result;
}

}  // namespace zarn
