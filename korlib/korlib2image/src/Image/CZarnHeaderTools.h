// The shared image attribute keys and their typed accessors.
#pragma once

#include <cstdint>
#include <string>

#include "korlib2image/Image/IImage.h"
#include "korlib2core/System/CString.h"

namespace TELV {

class CValue;
class CValueMap;
class CValueString;

// Names, nesting and value kinds of the attributes that the whole system
// keeps in an image's attribute map, with static accessors:
//
//   "Image/Spacing"  map of doubles "x", "y", "z" (metres per pixel)
//   "Image/Offset"   map of longs "x", "y", "z" (whole pixels)
//   "Image/History", "Image/Creator", "Image/Description", "Image/ContentType"
//   "Image/No. of Labels", "Image/Max. Label", "Image/Max. distance",
//   "Image/Semantic Info Key", and the groups "MetaInfo", "Features",
//   "RotationMeans" of named values ("MetaInfo/MINMAX": two doubles).
//
//   CZarnHeaderTools::SetSpacing(img, 1e-6, 1e-6, 2e-6);
//   double sx, sy = 1, sz = 1;
//   if (CZarnHeaderTools::GetSpacing(img, sx, sy, sz)) ...
//
// Readers return false (outputs untouched) for a missing entry or an entry of
// another kind; they never create entries. Text arguments with a length use
// that many characters, or the whole text for length 0.
class CZarnHeaderTools {
public:
    static const CString c_sMetaMinMax;
    static const CString c_sMetaMinMaxImag;
    static const CString c_sTagMeta;
    static const CString c_sTagImage;
    static const CString c_sTagFeatures;
    static const CString c_sTagRotMean;
    static const CString c_sSpacing;
    static const CString c_sOffset;
    static const CString c_sHistory;
    static const CString c_sCreator;
    static const CString c_sDescription;
    static const CString c_sFilename;
    static const CString c_sContentType;
    static const CString c_sContentTypeLabeled;
    static const CString c_sLabels;
    static const CString c_sMaxLabel;
    static const CString c_sContentTypeDistances;
    static const CString c_sMaxDistance;
    static const CString c_sContentTypeSemantic;
    static const CString c_sSemanticInfo;
    static const CString c_sContentTypeSpectral;
    static const CString c_sContentTypeAutocovariance;
    static const CString c_sContentTypeGradient;
    static const CString c_sTagCreator;
    static const CString c_sTagDescription;
    static const CString c_sTagHistory;
    static const CString c_sTagSpacing;
    static const CString c_sTagOffset;
    static const CString c_sTagContentType;
    static const CString c_sTagLabels;
    static const CString c_sTagSemanticInfo;
    static const CString c_sTagMaxLabel;
    static const CString c_sTagDistances;

    // Default targets of the optional y and z outputs of GetSpacing and
    // GetOffset; what lands there is never read.
    static double g_dSpacingDummy;
    static std::uint32_t g_nOffsetDummy;

    // Text attributes.
    static void SetCreator(IImage& image, const char* text, std::uint32_t length = 0);
    static void SetDescription(IImage& image, const char* text, std::uint32_t length = 0);
    static void SetContentType(IImage& image, const char* text, std::uint32_t length = 0);
    static void ReplaceHistory(IImage& image, const char* text, std::uint32_t length = 0);
    // Appends the text to "Image/History", separated by one space from a
    // non-empty history.
    static void AddToHistory(IImage& image, const CValueString& text);
    static void AddToHistory(IImage& image, const char* text, std::uint32_t length = 0);
    static bool GetCreator(const IImage& image, std::string& text);
    static bool GetHistory(const IImage& image, std::string& text);
    static bool GetDescription(const IImage& image, std::string& text);
    static bool GetContentType(const IImage& image, std::string& text);

    // Spacing (metres) and offset (pixels) of the axes below the image's
    // dimension count.
    static void SetSpacing(IImage& image, double x, double y, double z);
    static void SetOffset(IImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t z);
    static bool GetSpacing(const IImage& image, double& x, double& y = g_dSpacingDummy,
                           double& z = g_dSpacingDummy);
    static bool GetOffset(const IImage& image, std::uint32_t& x, std::uint32_t& y = g_nOffsetDummy,
                          std::uint32_t& z = g_nOffsetDummy);

    // Labels and distances.
    static void SetNumberOfLabels(IImage& image, std::uint64_t count);
    static bool GetNumberOfLabels(const IImage& image, std::uint64_t& count);
    static void SetSemanticInfo(IImage& image, const CValueMap& info, std::uint64_t maxLabel);
    static bool GetMaxLabel(const IImage& image, std::uint64_t& label);
    static bool GetSemanticInfo(const IImage& image, CValue& info);
    static void SetMaxDistance(IImage& image, double distance);
    static bool GetMaxDistance(const IImage& image, double& distance);

    // Named groups: the value is stored as a clone; the readers copy the
    // entry into the given value (following that value's kind).
    static void SetMetaInfo(IImage& image, const char* name, const CValue& value);
    static void SetFeatures(IImage& image, const char* name, const CValue& value);
    static void SetRotationMean(IImage& image, const char* name, const CValue& value);
    static bool GetMetaInfo(const IImage& image, const char* name, CValue& value);
    static bool GetFeatures(const IImage& image, const char* name, CValue& value);
    static bool GetRotationMean(const IImage& image, const char* name, CValue& value);

    // Merges the map into the image's attributes (overwriting), then removes
    // what describes derived content: "Image/ContentType", "Image/No. of
    // Labels", "ContentType", "MetaInfo", "Features", "Max. distance",
    // "Image/Max. distance".
    static void SetAttributes(IImage& image, const CValueMap& attributes);

    // The metric unit for a length in metres ("km" ... "zm"); returns the
    // length in that unit.
    static double GetUnitSymbol(double length, std::string& symbol);

private:
    static bool TryReadAttribute(const IImage& image, const char* key, std::string& text);
};

}  // namespace TELV
