/*
 * Replaces the distinct values of a grey image by consecutive level numbers from 0 and, on
 * request, stores them in the narrowest type that holds them. ReStackByType picks one of two ways:
 * 8- and 16-bit integers go through a lookup table, wider and floating-point pixels through a
 * 32-bit image of levels. Both ask ReStackTargetType for the result type once the number of levels
 * is known. The plug-in keeps a pointer to the focused document between OnParameters and Run,
 * which adds the result as a new document.
 */
#include "algpak_xelo/CReStackPlugin.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "algpak_xelo/PointOps/RestackOperators.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {

constexpr const char* c_sName = "ReStackPlugin";

// The empty document of a plug-in that was initialised but given none.
const TELV::CValueMap& SharedEmptyMap() {
    // Being static, the map lives until the program ends, so a pointer kept by the plug-in stays
    // valid.
    static const TELV::CValueMap empty;
    return empty;
}

[[noreturn]] void Fail(const std::string& message) { throw TELV::CException(c_sName, message.c_str(), nullptr); }

// The levels cut to the target's width.
template <class TT>
struct StLevelCut {
    // The cast loses nothing, because the target type was chosen from the level count: up to 256
    // levels means a highest level of 255.
    void operator()(TT& t, std::uint32_t level) const { t = static_cast<TT>(level); }
};

}  // namespace

// Takes the number of levels, not the highest one, which is why each limit is inclusive: 2 levels
// give a binary image, 3 to 256 give 8 bits, 257 gives 16 bits.
const TELV::IImage::CType& ReStackTargetType(const TELV::IImage::CType& source, std::uint64_t levels,
                                             bool downcast) {
    // Without the downcast the source type is kept, as there can be no more levels than distinct
    // source values. Float is the exception and becomes 32-bit integer.
    if (!downcast) return source == TELV::IMAGE_GREY_F ? TELV::IMAGE_GREY_32 : source;
    if (levels <= 2) return TELV::IMAGE_BINARY_FG;
    if (levels <= 256) return TELV::IMAGE_GREY_8;
    if (levels <= 65536) return TELV::IMAGE_GREY_16;
    if (levels <= 4294967296ull) return TELV::IMAGE_GREY_32;
    Fail(TELV::CString("too many levels, cannot stack to 32bit integer type (%1).")
             .Arg(static_cast<std::int64_t>(levels))
             .Str());
}

namespace {

// Calls f with a value of the target's pixel type (binary, 8, 16 or 32 bits).
template <class F>
void WithTargetPixel(const TELV::IImage::CType& type, F f) {
    // The value passed to f is only a carrier for its type, which the callers recover with
    // decltype.
    TELV::DispatchPixelType<TELV::PixelTypes::Labels>(type, [&](auto tag) { f(typename decltype(tag)::type{}); },
                                                      "TELV::ReStackByType");
}

// 8- and 16-bit sources: the levels are known from a census of the values,
// so the target is written straight from a table.
template <class T>
std::unique_ptr<CImage> ReStackByTable(const CImage& source, std::uint64_t& count, bool downcast) {
    visitors::CLevelCensus<T> census;
    CPointOperations::Analyse<T>(source, census);
    const auto& keys = census.Keys();
    count = keys.size();
    // One entry for every value of T, 256 or 65536, so a pixel can index the table without a range
    // check.
    std::vector<std::uint32_t> table(std::size_t(std::numeric_limits<T>::max()) + 1, 0u);
    // A key's position is its level: keys 0, 7 and 200 give table[7] = 1 and table[200] = 2.
    // Entries of values absent from the image stay 0 and are not looked up.
    for (std::size_t i = 0; i < keys.size(); ++i) table[keys[i]] = static_cast<std::uint32_t>(i);
    const TELV::IImage::CType& type = ReStackTargetType(source.Type(), count, downcast);
    auto target = CXeloToolFrame::NewImage(type, source.Size(), TELV::CSize(0, 0, 0));
    WithTargetPixel(type, [&](auto cut) {
        using TT = decltype(cut);
        // Holds a bare pointer into the table, which must outlive the transform.
        struct StLookup {
            const std::uint32_t* table;
            void operator()(TT& t, T v) const { t = static_cast<TT>(table[v]); }
        } lookup{table.data()};
        CPointOperations::Transform<TT, T>(*target, source, lookup);
    });
    return target;
}

// Wider sources: the levels of every pixel first; a 32-bit target is that
// image itself, a narrower one its levels cut to the width.
std::unique_ptr<CImage> ReStackWide(const CImage& source, std::uint64_t& count, bool downcast) {
    auto ranks = CXeloToolFrame::NewImage(TELV::IMAGE_GREY_32, source.Size(), TELV::CSize(0, 0, 0));
    // The result type depends on this count, so the levels have to be complete in 32 bits before a
    // narrower image can be created.
    count = RestackLevels(source, *ranks);
    const TELV::IImage::CType& type = ReStackTargetType(source.Type(), count, downcast);
    if (type == TELV::IMAGE_GREY_32) return ranks;
    auto target = CXeloToolFrame::NewImage(type, source.Size(), TELV::CSize(0, 0, 0));
    WithTargetPixel(type, [&](auto cut) {
        using TT = decltype(cut);
        StLevelCut<TT> visitor;
        CPointOperations::Transform<TT, std::uint32_t>(*target, *ranks, visitor);
    });
    return target;
}

}  // namespace

std::unique_ptr<CImage> ReStackByType(const CImage& source, std::uint32_t& levels, bool downcast) {
    if (!TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(source.Type()))
        Fail(TELV::CString("Invalid image type '%1'.").Arg(TELV::CString(source.Type().ToString())).Str());
    // Kept in 64 bits until the type has been chosen, so that the limit check sees the full
    // number.
    std::uint64_t count = 0;
    std::unique_ptr<CImage> target;
    TELV::DispatchPixelType<TELV::PixelTypes::Grey>(source.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        // A table over all 32-bit values would be far too large, and a float cannot serve as an
        // index.
        if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>)
            target = ReStackByTable<T>(source, count, downcast);
        else
            target = ReStackWide(source, count, downcast);
    });
    levels = static_cast<std::uint32_t>(count);
    return target;
}

CReStackPlugin::CReStackPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CReStackPlugin::~CReStackPlugin() = default;

// Points to an empty map rather than null, so after Init the run passes its check for a document
// and looks for an image in the empty one.
void CReStackPlugin::Init(const void*, const TELV::CValueMap&) { m_pFocused = &SharedEmptyMap(); }

// Drops the reference to the last document; the temporary map is ignored by Init and not kept.
void CReStackPlugin::DeleteData() { Init(nullptr, TELV::CValueMap()); }

// Run repeats the check of the pixel type through ReStackByType, but the dimension is checked only
// here.
bool CReStackPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr || !TELV::IsPixelTypeIn<TELV::PixelTypes::Grey>(image->Type())) return false;
    const auto dim = image->Size().Dim();
    return dim == 2 || dim == 3;
}

void CReStackPlugin::OnParameters(const TELV::CValueMap& data) {
    // A map without a focused document leaves the earlier one in place. The pointer is not owned,
    // so that document must still exist when Run uses it.
    if (data.HasEntry(TELV::CValue_Path(c_szFocusedPath))) m_pFocused = FocusedDocument();
}

void CReStackPlugin::Run(TELV::CValueMap& data) {
    const bool downcast = m_downcast();
    const bool mark = m_markAsLabelImage();
    const TELV::CValueMap* document = m_pFocused;
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    // Read before the image is processed, so a document without a label fails before the costly
    // part.
    const TELV::CString label = document->Entry("label", true)->String();
    std::uint32_t levels = 0;
    std::unique_ptr<CImage> image = ReStackByType(*source, levels, downcast);
    CZarnHeaderTools::SetAttributes(*image, source->Attributes());
    std::uint64_t existing = 0;
    // An input that already carries a label count gets the new one even without the mark, since
    // the number copied with the attributes no longer fits the renumbered pixels. The old count
    // itself is not used.
    if (mark || CZarnHeaderTools::GetNumberOfLabels(*source, existing))
        CZarnHeaderTools::SetNumberOfLabels(*image, levels);
    // Added after the attributes were copied, so the entry follows the source's history.
    CZarnHeaderTools::AddToHistory(
        *image, HistoryText("relevel<{levels}>", {{"levels", TELV::CStringTools::toString(levels).c_str()}}).c_str());
    AddDocument(data, label, std::move(image));
}

}  // namespace Xelo
