/*
 * Paints a measured subfield feature back into a new float image of the input's size and hands
 * that image on as a document. Init settles the feature type, on which AcceptsImage and Run both
 * branch, so it has to come first. AcceptsImage requires the map that the measurement left in the
 * image's attributes, and Run reads its values from there. The input's pixels are not measured
 * again.
 */
#include "algpak_fieldmeasures/MapFeatureToImagePlugin.h"

#include <iostream>
#include <memory>

#include "Xelo/Algorithm/Measurement/SubfieldHelpers.h"
#include "Xelo/Utils/PointOperations.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;

namespace zarn {

namespace {
const char* const c_szName = "MapFeatureToImage";
// The index of a name is its id, so reordering the names changes what FromName and ToName return.
const char* const c_szNames[5] = {"objectfeatures", "subfieldfeatures", "subfieldopenfoamfeatures", "fiberdirections",
                                  "grayvaluefeatures"};
}  // namespace

// The match is exact, including case; a name outside the table gives None.
std::int32_t EFeatureType::FromName(const std::string& name) {
    for (std::int32_t id = 0; id < 5; ++id)
        if (name == c_szNames[id]) return id;
    return None;
}

// An id outside 0..4 yields a name that is not in the table, so FromName would turn it into None
// and not back into the id.
const char* EFeatureType::ToName(std::int32_t id) {
    if (id >= 0 && id < 5) return c_szNames[id];
    return "convexhullfeatures";
}

CMapFeatureToImagePlugin::CMapFeatureToImagePlugin() : CXeloFeatureToolFrame(c_szName) {}

void CMapFeatureToImagePlugin::Init(const void*, const CValueMap& params) {
    // A missing entry, or one that is no string, ends as None and so in the same exception as an
    // unknown name.
    const CValue* type = params.Entry(CValue_Key("featuretype"));
    const std::int32_t id = type != nullptr && type->GenericType() == CValue::VALTYPE_STRING
                                ? EFeatureType::FromName(type->String().Str())
                                : EFeatureType::None;
    if (id == EFeatureType::None)
        throw CException(c_szName, "Invalid plugin parametrization: invalid feature type", nullptr);
    if (id != EFeatureType::SubfieldFeatures && id != EFeatureType::FiberDirections)
        throw CException(c_szName, "Invalid plugin parametrization: subfield features and fiber directions only.",
                         nullptr);
    // Set only after both checks, so a refused parametrization leaves the earlier type in place.
    m_nFeatureType = id;
}

bool CMapFeatureToImagePlugin::AcceptsImage(const CImage& image) {
    const char* path = nullptr;
    if (m_nFeatureType == EFeatureType::SubfieldFeatures) path = "Features/Subfield Features";
    else if (m_nFeatureType == EFeatureType::FiberDirections) path = "Features/FiberDirections/Subfields";
    else return false;
    const CValue* map = image.Attributes().Entry(CValue_Path(path));
    const int dim = static_cast<int>(image.Size().Dim());
    return map != nullptr && map->Type() == typeid(CValueMap) && (dim == 2 || dim == 3);
}

void CMapFeatureToImagePlugin::Run(CValueMap& result) {
    // Without a document or image the run ends quietly, and the result gets no "output" entry.
    if (Document() == nullptr) return;
    const CImage* image = DocumentImage();
    if (image == nullptr) return;
    auto output = std::make_unique<CImage>(IMAGE_GREY_F, image->Size());

    std::int32_t border = 0;
    if (m_nFeatureType == EFeatureType::FiberDirections) {
        const CValueMap* fibres =
            image->Attributes().Entry(CValue_Key("Features"), true)->Map()->Entry(CValue_Key("FiberDirections"), true)->Map();
        const CValue* stored = fibres->Entry(CValue_Key("Border"));
        // A missing border, or one stored as another kind of value, counts as 0.
        if (stored != nullptr && stored->Type() == typeid(CValueLong)) border = stored->Long();
        const CSize& size = image->Size();
        // The border must be smaller than each extent: for a 100 x 80 image 79 passes and 80 is
        // refused. The z extent counts only in 3-D, as a 2-D image would otherwise be held to it.
        if (border < 0 || border >= size.x || border >= size.y || (size.Dim() == 3 && border >= size.z))
            throw CException(c_szName,
                             "Border value must not be negative. Please check the subfield fiber directions result map.",
                             nullptr);
    }
    // Gives a defined value to any pixel that the painting does not write.
    output->Buffer().Set(0);
    const std::string history = std::string(c_szName) + "(\"" + EFeatureType::ToName(m_nFeatureType) + "/" +
                                m_feature() + "\",crop=" + (m_crop() ? "yes" : "no") + ")";
    const char* map = nullptr;
    if (m_nFeatureType == EFeatureType::SubfieldFeatures) map = "Subfield Features";
    else if (m_nFeatureType == EFeatureType::FiberDirections) map = "FiberDirections/Subfields";
    else throw CException(c_szName, "Unhandled feature type", nullptr);
    if (m_nFeatureType == EFeatureType::FiberDirections) {
        // The painting finds its map by one key of "Features": a second image
        // object over the same pixels whose "Features" hold the fibre
        // subfields under that key.
        CImage view(image->Type(), image->Size(), const_cast<unsigned char*>(image->Access().Ptr()), nullptr, nullptr,
                    image->Stride());
        view.Attributes() = image->Attributes();
        CValueMap* features = view.Attributes().Entry(CValue_Key("Features"), true)->Map();
        const CValue* subfields = features->Entry(CValue_Path("FiberDirections/Subfields"));
        // Looked up as a path of two keys but stored under one key that contains the slash. The
        // clone is needed because SetEntry takes its value over, and the original still belongs to
        // its own map.
        if (subfields != nullptr) features->SetEntry(CValue_Key(map, true, true), subfields->Clone());
        Xelo::CSubfieldHelpers::MapMeasurementToImage(*output, view, map, CValue_Path(m_feature().c_str()), m_crop(),
                                                      border);
    } else {
        Xelo::CSubfieldHelpers::MapMeasurementToImage(*output, *image, map, CValue_Path(m_feature().c_str()), m_crop(),
                                                      border);
    }
    // The input's attributes go in first; the range and the history line written after them then
    // describe the new image.
    CZarnHeaderTools::SetAttributes(*output, image->Attributes());
    Xelo::visitors::CAnalyzerMinMax<float> minmax;
    // Has to follow the painting, since the range is taken from the finished output pixels.
    Xelo::CPointOperations::Analyse<float>(*output, minmax);
    CValueVector range;
    range.PushBack(new CValueDouble(minmax.m_min));
    range.PushBack(new CValueDouble(minmax.m_max));
    CZarnHeaderTools::SetMetaInfo(*output, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
    CZarnHeaderTools::AddToHistory(*output, history.c_str(), 0);

    const CString label = Document()->EntryString(CValue_Key("label"));
    result.SetEntry(CValue_Key("output"), new CValueMap());
    // Ownership of the image passes on only here; if an earlier step throws, the unique_ptr frees
    // it.
    AddDocument(result, label, std::move(output));
}

// Unlike the frame's version this ignores the operation's name, so a failure is logged whichever
// operation it came from.
void CMapFeatureToImagePlugin::OnFailure(const char* operation) {
    // Failures of UpdateParameters are reported like those of GetData.
    try {
        // Rethrows the exception being handled to sort it by type, so this must be called from
        // within a catch block; elsewhere a bare throw terminates the program.
        throw;
    } catch (const CException& e) {
        LogFailure(" catches an TELV::CException ", e.formattedWhat());
        throw;
    } catch (...) {
        OnOtherFailure();
        throw;
    }
}

}  // namespace zarn
