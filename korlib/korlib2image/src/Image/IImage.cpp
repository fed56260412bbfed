/*
 * Defines the predefined pixel types and converts a CType between three forms: the object, a name
 * such as "IMAGE_GREY_8" and a value vector. The table g_predefImageTypes ties objects to names;
 * the constructor from a name, ToString and Devectorize all search it. Vectorize and Devectorize
 * are counterparts: a predefined type travels as its id alone, any other type as six fields. The
 * searches read the predefined objects themselves, so those must be constructed before any
 * conversion runs.
 */
#include "korlib2image/Image/IImage.h"

#include <complex>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

// The predefined types are built before every other static object of the
// library, so that the library's own load-time code may use them.
#define TELV_IMAGE_TYPE_INIT __attribute__((init_priority(200)))

namespace TELV {

// Predefined pixel types, in id order.
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_UNKNOWN(&typeid(void), "UNKNOWN", 0, 0, false, IImage::ALIGN_1, 1);
// Shares the colour model "MONO" with IMAGE_BOOL and differs from it in the sample type, so the
// two do not compare equal.
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_BINARY_FG(&typeid(std::uint8_t), "MONO", 1, 1, false,
                                                         IImage::ALIGN_1, 2);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_BINARY_BG(&typeid(std::uint8_t), "MONO_INV", 1, 1, false,
                                                         IImage::ALIGN_1, 3);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_BOOL(&typeid(bool), "MONO", 1, 1, false, IImage::ALIGN_1, 4);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_GREY_8(&typeid(std::uint8_t), "GREY", 1, 1, false,
                                                      IImage::ALIGN_1, 5);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_GREY_16(&typeid(std::uint16_t), "GREY", 1, 2, false,
                                                       IImage::ALIGN_1, 6);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_GREY_32(&typeid(std::uint32_t), "GREY", 1, 4, false,
                                                       IImage::ALIGN_1, 7);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_GREY_F(&typeid(float), "GREY", 1, 4, false, IImage::ALIGN_1, 8);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_GREY_D(&typeid(double), "GREY", 1, 8, false, IImage::ALIGN_1, 9);
// The ids jump from 9 to 11 here, so from this type on an id no longer equals the position in
// g_predefImageTypes. Look types up by id, not by index.
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_RGB_8(&typeid(std::uint8_t), "RGB", 3, 1, false, IImage::ALIGN_1,
                                                     11);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_RGB_16(&typeid(std::uint16_t), "RGB", 3, 2, false,
                                                      IImage::ALIGN_1, 12);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_RGB_F(&typeid(float), "RGB", 3, 4, false, IImage::ALIGN_1, 13);
// Differs from IMAGE_RGB_8 in the interleaved flag and the id; the flag alone keeps the two
// unequal.
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_RGB_8I(&typeid(std::uint8_t), "RGB", 3, 1, true, IImage::ALIGN_1,
                                                      14);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_RGBA_8I(&typeid(std::uint8_t), "RGBA", 4, 1, true,
                                                       IImage::ALIGN_1, 15);
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_BGRA_8I(&typeid(std::uint8_t), "BGRA", 4, 1, true,
                                                       IImage::ALIGN_1, 16);
// A complex number counts as one channel of eight bytes, not as two channels of four.
TELV_IMAGE_TYPE_INIT const IImage::CType IMAGE_COMPLEX_F(&typeid(std::complex<float>), "COMPLEX", 1, 8, false,
                                                         IImage::ALIGN_1, 17);

// Searches start at index 1 and stop at the first null pType, so the null entry at the end must
// stay last and new types go before it. The array size has to grow with them.
const StImgTypeToName g_predefImageTypes[18] = {
    {nullptr, nullptr},
    {&IMAGE_UNKNOWN, "IMAGE_UNKNOWN"},
    {&IMAGE_BINARY_FG, "IMAGE_BINARY_FG"},
    {&IMAGE_BINARY_BG, "IMAGE_BINARY_BG"},
    {&IMAGE_BOOL, "IMAGE_BOOL"},
    {&IMAGE_GREY_8, "IMAGE_GREY_8"},
    {&IMAGE_GREY_16, "IMAGE_GREY_16"},
    {&IMAGE_GREY_32, "IMAGE_GREY_32"},
    {&IMAGE_GREY_F, "IMAGE_GREY_F"},
    {&IMAGE_GREY_D, "IMAGE_GREY_D"},
    {&IMAGE_RGB_8, "IMAGE_RGB_8"},
    {&IMAGE_RGB_16, "IMAGE_RGB_16"},
    {&IMAGE_RGB_F, "IMAGE_RGB_F"},
    {&IMAGE_RGB_8I, "IMAGE_RGB_8I"},
    {&IMAGE_RGBA_8I, "IMAGE_RGBA_8I"},
    {&IMAGE_BGRA_8I, "IMAGE_BGRA_8I"},
    {&IMAGE_COMPLEX_F, "IMAGE_COMPLEX_F"},
    {nullptr, nullptr},
};

namespace {

// Sample types of the value-vector form, by id.
const std::type_info* const c_sampleTypes[] = {&typeid(void),          &typeid(bool),  &typeid(std::uint8_t),
                                                &typeid(std::uint16_t), &typeid(std::uint32_t), &typeid(float),
                                                &typeid(double)};
// Colour models of the value-vector form, by id.
const char* const c_colorModels[] = {"UNKNOWN", "MONOCHROME", "GREYSCALE", "RGB", "RGBA", "YUV", "COMPLEX", "BGRA"};

// The position in c_sampleTypes is the id, so reordering that array would change the meaning of
// stored vectors. The type_info objects are compared, not their addresses, as one type may have
// more than one such object. std::complex<float> is not in the list and throws.
std::int32_t TypeToId(const std::type_info& t) {
    for (std::int32_t i = 0; i < 7; ++i)
        if (*c_sampleTypes[i] == t) return i;
    throw CException(TELV_EXLOC0("TELV::IImage::CType::TypeToId"),
                     "The selected datatype is not actively supported for vectorization. Please extend IdToType() "
                     "method!");
}

// The range check guards the array access, since the id comes from a vector given by the caller.
const std::type_info* IdToType(std::int32_t id) {
    if (id < 0 || id > 6)
        throw CException(TELV_EXLOC0("TELV::IImage::CType::IdToType"),
                         "The selected datatype is not actively supported for devectorization. Please extend "
                         "IdToType() method!");
    return c_sampleTypes[id];
}

// Matches the exact spelling in c_colorModels. The predefined types use other words, such as
// "GREY" and "MONO", which are not in that list; they do not pass through here because Vectorize
// writes their id instead.
std::int32_t ColorModelToId(const std::string& model) {
    for (std::int32_t i = 0; i < 8; ++i)
        if (model == c_colorModels[i]) return i;
    throw CException(TELV_EXLOC0("TELV::IImage::CType::ColorModelToId"),
                     "The selected color model is not actively supported. Please extend ColorModelToId() method!");
}

// Inverse of ColorModelToId, for example 3 gives "RGB". An id outside 0 to 7 throws before the
// array is read.
const char* IdToColorModel(std::int32_t id) {
    if (id < 0 || id > 7)
        throw CException(TELV_EXLOC0("TELV::IImage::CType::IdToColorModel"),
                         "The selected color model is not actively supported. Please extend IdToColorModel() "
                         "method!");
    return c_colorModels[id];
}

// Fieldwise equality of step 2 of the type comparison.
bool SameFields(const IImage::CType& a, const IImage::CType& b) {
    // Bytes per pixel need no comparison, since they follow from the channels and the bytes per
    // channel. The predefined id is left out on purpose of the rule: a self-made type may equal a
    // predefined one.
    return a.CppTypeInfo() == b.CppTypeInfo() && a.ColorModel() == b.ColorModel() &&
           a.ColorChannels() == b.ColorChannels() && a.BytesPerChannel() == b.BytesPerChannel() &&
           a.IsInterleaved() == b.IsInterleaved() && a.Alignment() == b.Alignment();
}

}  // namespace

IImage::~IImage() = default;
IImage::IAccess::~IAccess() = default;

// Each overload has GetPixel fill a new CPixel and returns that by value.
CPixel IImage::IAccess::Pixel(const CPos& p) const {
    CPixel px(true);
    GetPixel(p, px);
    return px;
}

CPixel IImage::IAccess::Pixel(const CPos& p) {
    CPixel px(true);
    GetPixel(p, px);
    return px;
}

// Bytes per pixel are derived here once, for example 3 channels of 2 bytes give 6, and kept in 16
// bits. Id 0 marks a type that is not predefined.
IImage::CType::CType(const std::type_info* sampleType, const std::string& colorModel, std::uint16_t channels,
                     std::uint16_t bytesPerChannel, bool interleaved, EnAlignment alignment,
                     std::uint16_t predefinedId)
    : m_pSampleType(sampleType),
      m_strColorModel(colorModel),
      m_nChannels(channels),
      m_nBytesPerChannel(bytesPerChannel),
      m_nBytesPerPixel(static_cast<std::uint16_t>(channels * bytesPerChannel)),
      m_bInterleaved(interleaved),
      m_eAlignment(alignment),
      m_nPredefinedId(predefinedId) {}

// Starts as a copy of IMAGE_UNKNOWN and takes over the table entry whose name matches exactly,
// including case. The names are those of the constants, so "IMAGE_GREY_8" is found and "GREY" is
// not. A null name skips the search.
IImage::CType::CType(const char* name) : CType(IMAGE_UNKNOWN) {
    for (int i = 1; name != nullptr && g_predefImageTypes[i].pType != nullptr; ++i) {
        if (std::string(g_predefImageTypes[i].szName) == name) {
            *this = *g_predefImageTypes[i].pType;
            return;
        }
    }
    throw CExBadParam(TELV_EXLOC0("TELV::IImage::CType::CType"),
                      CString("Unknown image type string: '%1'!").Arg(name));
}

// The vector must not be null, because Devectorize reads its size at once. An exception from there
// leaves the constructor, and no object comes into being.
IImage::CType::CType(const CValueVector* vector)
    : m_pSampleType(&typeid(void)),
      m_strColorModel(),
      m_nChannels(0),
      m_nBytesPerChannel(0),
      m_nBytesPerPixel(0),
      m_bInterleaved(false),
      m_eAlignment(ALIGN_1),
      m_nPredefinedId(0) {
    Devectorize(vector);
}

// Copying field by field is enough: type_info objects from typeid live until the program ends, so
// copies can share the pointer. The predefined id is copied as well.
IImage::CType::CType(const CType& other) = default;

IImage::CType& IImage::CType::operator=(const CType& other) = default;

IImage::CType::~CType() = default;

// Searches with operator==, so a self-made type whose fields match a predefined one gets that name
// too. The result is null when nothing matches, and the caller must not free the text.
const char* IImage::CType::ToString() const {
    for (int i = 1; g_predefImageTypes[i].pType != nullptr; ++i)
        if (*g_predefImageTypes[i].pType == *this) return g_predefImageTypes[i].szName;
    return nullptr;
}

// The caller owns the returned vector. IMAGE_RGB_16 becomes the single entry 12; a self-made "RGB"
// type with three 16-bit channels starts with 3, 3, 3, 2, followed by the interleaved flag and the
// alignment.
CValueVector* IImage::CType::Vectorize() const {
    // The smart pointer frees the vector if a lookup below throws for an unsupported sample type
    // or colour model.
    auto v = std::make_unique<CValueVector>();
    if (m_nPredefinedId != 0) {
        v->SetEntry(CValue_Key(0), new CValueLong(m_nPredefinedId));
        return v.release();
    }
    const std::int32_t sampleId = TypeToId(*m_pSampleType);
    const std::int32_t modelId = ColorModelToId(m_strColorModel);
    v->SetEntry(CValue_Key(0), new CValueLong(sampleId));
    v->SetEntry(CValue_Key(1), new CValueLong(modelId));
    v->SetEntry(CValue_Key(2), new CValueLong(m_nChannels));
    v->SetEntry(CValue_Key(3), new CValueLong(m_nBytesPerChannel));
    v->SetEntry(CValue_Key(4), new CValueBool(m_bInterleaved));
    v->SetEntry(CValue_Key(5), new CValueLong(static_cast<std::int32_t>(m_eAlignment)));
    return v.release();
}

void IImage::CType::Devectorize(const CValueVector* vector) {
    // The size alone tells the two forms apart, so the long form must never shrink to one entry.
    if (vector->Size() == 1) {
        const std::int32_t id = vector->EntryLong(CValue_Key(0));
        for (int i = 1; g_predefImageTypes[i].pType != nullptr; ++i) {
            // Compares ids instead of indexing the table, because ids and positions differ from
            // IMAGE_RGB_8 on.
            if (g_predefImageTypes[i].pType->m_nPredefinedId == id) {
                *this = *g_predefImageTypes[i].pType;
                return;
            }
        }
        throw CExBadParam(TELV_EXLOC0("TELV::IImage::CType::Devectorize"),
                          CString("Unknown predefined image type id '%1'!").Arg(id));
    }
    // Everything is read into locals first, so an unknown sample type or colour model throws while
    // this object still has its old fields.
    const std::type_info* sample = IdToType(vector->EntryLong(CValue_Key(0)));
    const char* model = IdToColorModel(vector->EntryLong(CValue_Key(1)));
    const std::int32_t channels = vector->EntryLong(CValue_Key(2));
    const std::int32_t bytesPerChannel = vector->EntryLong(CValue_Key(3));
    const bool interleaved = vector->EntryBool(CValue_Key(4));
    const std::int32_t alignment = vector->EntryLong(CValue_Key(5));
    m_pSampleType = sample;
    m_strColorModel = model;
    m_nChannels = static_cast<std::uint16_t>(channels);
    m_nBytesPerChannel = static_cast<std::uint16_t>(bytesPerChannel);
    m_bInterleaved = interleaved;
    m_eAlignment = static_cast<EnAlignment>(alignment);
    // Has to be worked out again from the two new fields, as the vector does not carry it.
    m_nBytesPerPixel = static_cast<std::uint16_t>(m_nChannels * m_nBytesPerChannel);
    // The type now compares by its fields, and Vectorize writes it in the long form again.
    m_nPredefinedId = 0;
}

bool operator==(const IImage::CType& a, const IImage::CType& b) {
    // Equal ids settle the matter at once, but 0 must not count: all self-made types share it and
    // would otherwise be equal to each other. Different ids still go on to the field comparison.
    if (a.m_nPredefinedId != 0 && a.m_nPredefinedId == b.m_nPredefinedId) return true;
    return SameFields(a, b);
}

}  // namespace TELV
