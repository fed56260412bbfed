/*
 * Cuts two-dimensional slices out of a volume held in memory and hands them out in one reused byte
 * buffer. A constructor takes or loads the image and its pixel type; the concrete class then sets
 * its plane letters and calls SetUpMemory, which derives slice size, slice count and spacing
 * ratios from them. Stepping and indexing go through the virtual Slice, here SliceMemory, which
 * locks, stores the position, checks it and gathers the plane by the image's strides. The next
 * call overwrites the buffer, so a caller that needs a slice for longer has to copy it.
 */
#include "sectionkit/CSliceIterator.h"

#include <cstdio>
#include <iostream>
#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "sectionkit/SliceCopy.h"

namespace SectionKit {

using TELV::CException;

namespace {

// The row and column extents and the stacking extent of a plane of an image
// of size n.
struct StPlaneExtents {
    std::int64_t rows, columns, stack;
};

// Letters other than XY and XZ fall through to the YZ case. An image with fewer than three
// dimensions counts as one layer deep: a 5 x 4 picture gives 5 rows, 4 columns and 1 slice for XY,
// but 5 rows, 1 column and 4 slices for XZ.
StPlaneExtents ExtentsOf(const char* plane, const TELV::CSize& n) {
    const std::int64_t nz = n.Dim() >= 3 ? n.z : 1;
    if (plane[0] == 'X' && plane[1] == 'Y') return {n.x, n.y, nz};
    if (plane[0] == 'X' && plane[1] == 'Z') return {n.x, nz, n.y};
    return {n.y, nz, n.x};
}

}  // namespace

// ---------------------------------------------------------------------------
// CSliceIterator

CSliceIterator::CSliceIterator() : m_imageSize(0, 0) {}

CSliceIterator::CSliceIterator(TELV::CImage* image) : m_pImage(image) {
    if (image == nullptr)
        throw CException(TELV_EXLOC0("SectionKit::CSliceIterator::CSliceIterator"),
                         "null ptr exception on var 'pImage'.");
    SetType(image->Type());
}

CSliceIterator::CSliceIterator(const char* fileName) {
    if (fileName == nullptr)
        throw CException(TELV_EXLOC0("CSliceIterator::CSliceIterator"), "Invalid filename");
    TELV::CImage* image = TELV::CImageIO::Load(fileName, nullptr, nullptr);
    if (image == nullptr) throw CException(TELV_EXLOC0("CSliceIterator::CSliceIterator"), "Can't load image");
    // The shared pointer takes the image over before anything else can throw, so a failing SetType
    // still frees it. The slicing code uses the plain m_pImage whether the image is owned or not.
    m_spLoadedImage.reset(image);
    m_pImage = image;
    SetType(image->Type());
}

CSliceIterator::CSliceIterator(const CSliceIterator& other) {
    if (other.m_pImage == nullptr)
        throw CException(TELV_EXLOC0("SectionKit::CSliceIterator::CSliceIterator"),
                         "null ptr exception on var 'other.m_pImage'.");
    operator=(other);
}

CSliceIterator::~CSliceIterator() = default;

// The copy shares the image but duplicates the buffer and the position, so both iterators step
// independently afterwards. Neither lock is taken here: no other thread may be slicing with either
// iterator meanwhile.
CSliceIterator& CSliceIterator::operator=(const CSliceIterator& other) {
    if (this == &other) return *this;
    m_buffer = other.m_buffer;
    m_pImage = other.m_pImage;
    m_spLoadedImage = other.m_spLoadedImage;
    m_nPosition = other.m_nPosition;
    m_nSize = other.m_nSize;
    m_nSliceSize = other.m_nSliceSize;
    m_nVolumeSize = other.m_nVolumeSize;
    m_imageSize = other.m_imageSize;
    m_plane[0] = other.m_plane[0];
    m_plane[1] = other.m_plane[1];
    m_type = other.m_type;
    m_nBytesPerPixel = other.m_nBytesPerPixel;
    m_dSpacingX = other.m_dSpacingX;
    m_dSpacingY = other.m_dSpacingY;
    return *this;
}

const TELV::IImage::CType& CSliceIterator::GetType() const {
    if (!m_type) throw CException(TELV_EXLOC0("CSliceIterator::GetType"), "No pixel type known for this iterator.");
    return *m_type;
}

void CSliceIterator::SetType(const TELV::IImage::CType& type) {
    m_type = type;
    m_nBytesPerPixel = type.BytesPerPixel();
}

void CSliceIterator::SetPlane(char row, char column) {
    m_plane[0] = row;
    m_plane[1] = column;
    m_plane[2] = 0;
}

// From the last slice, say 9 of 10, the position becomes 10 and the index check in SliceMemory
// throws. It then stays at 10, one past the end, from where prev returns to slice 9 and a further
// next is refused here.
std::vector<unsigned char>& CSliceIterator::next() {
    if (m_nPosition >= m_nSize) throw CException(TELV_EXLOC0("CSliceIterator::next"), "Out of bounds");
    ++m_nPosition;
    return Slice(m_nPosition);
}

// Zero is tested first because the unsigned position would wrap to 4294967295.
std::vector<unsigned char>& CSliceIterator::prev() {
    if (m_nPosition == 0) throw CException(TELV_EXLOC0("CSliceIterator::prev"), "Out of bounds");
    --m_nPosition;
    return Slice(m_nPosition);
}

std::vector<unsigned char>& CSliceIterator::operator+=(unsigned int n) {
    m_nPosition += n;
    return Slice(m_nPosition);
}

// The result is not checked here: position 3 minus 5 wraps to 4294967294, which SliceMemory
// refuses as an index.
std::vector<unsigned char>& CSliceIterator::operator-=(unsigned int n) {
    m_nPosition -= n;
    return Slice(m_nPosition);
}

std::vector<unsigned char>& CSliceIterator::operator[](unsigned int index) {
    return Slice(index);
}

// Returns the first axis letter that the plane does not use: for XZ, X is taken and Y is free.
// Without a plane this gives X.
char CSliceIterator::GetAxis() const {
    for (char axis : {'X', 'Y', 'Z'})
        if (axis != m_plane[0] && axis != m_plane[1]) return axis;
    return 'X';
}

void CSliceIterator::DumpSlice(const char* fileName, int width, int height) const {
    const TELV::IImage::CType* type = nullptr;
    // This choice stands outside the try block, so an unsupported pixel width reaches the caller
    // as an exception, while later failures are only printed. The byte width alone decides, so
    // types of equal width are written alike.
    switch (m_nBytesPerPixel) {
        case 1: type = &TELV::IMAGE_GREY_8; break;
        case 2: type = &TELV::IMAGE_GREY_16; break;
        case 4: type = &TELV::IMAGE_GREY_32; break;
        default: throw CException(TELV_EXLOC0("CSliceIterator::DumpSlice"), "Unknown type");
    }
    try {
        if (fileName == nullptr || width <= 0 || height <= 0)
            throw CException(TELV_EXLOC0("CSliceIterator::DumpSlice"), "Invalid file name or slice size");
        // Never read past the buffer: keep the whole rows it holds.
        const std::uint64_t rowBytes = std::uint64_t(width) * m_nBytesPerPixel;
        // With 2-byte pixels and a width of 10, a row takes 20 bytes; a buffer of 70 bytes then
        // gives 3 rows, however large the height asked for.
        const std::uint64_t rows = std::min<std::uint64_t>(std::uint64_t(height), m_buffer.size() / rowBytes);
        if (rows == 0) throw CException(TELV_EXLOC0("CSliceIterator::DumpSlice"), "Slice buffer too small");
        std::vector<unsigned char> pixels(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(rows * rowBytes));
        TELV::CImage image(*type, TELV::CSize(width, static_cast<std::int64_t>(rows)), pixels.data(), nullptr, nullptr,
                           TELV::CSize(0, 0, 0));
        // The image library's own formats by name; every other picture format
        // (PNG, ...) through its FreeImage saver.
        if (TELV::CImageIO::StringToFormat(fileName) != TELV::CImageIO::FORMAT_NONE)
            TELV::CImageIO::Save(fileName, image);
        else
            TELV::CImageIo2::Save(fileName, image);
    } catch (const CException& e) {
        std::cout << "EXCEPTION:" << e.FormattedWhat() << std::endl;
    } catch (...) {
        std::cout << "EXCEPTION:" << std::endl;
    }
}

// ---------------------------------------------------------------------------
// Shared work of the in-memory iterators

void CSliceIterator::SetUpMemory() {
    // Needs the image and the plane letters. A 200 x 100 x 50 volume cut as YZ has 100 rows and 50
    // columns: a slice size of 5000 pixels (not bytes), 200 slices and a volume size of 1000000.
    m_imageSize = m_pImage->Size();
    const StPlaneExtents e = ExtentsOf(m_plane, m_imageSize);
    m_nSliceSize = static_cast<std::uint64_t>(e.rows) * static_cast<std::uint64_t>(e.columns);
    m_nVolumeSize = m_nSliceSize * static_cast<std::uint64_t>(e.stack);
    m_nSize = static_cast<unsigned int>(e.stack);
    // The buffer starts as zeros and holds no real slice until Slice has run, although the
    // position is already 0.
    m_buffer.assign(static_cast<size_t>(m_nSliceSize * m_nBytesPerPixel), 0);

    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (!TELV::CZarnHeaderTools::GetSpacing(*m_pImage, sx, sy, sz)) sx = sy = sz = 1.0;
    const bool twoD = m_imageSize.Dim() < 3;
    const bool xy = m_plane[1] == 'Y';
    // A flat image has no z spacing of its own; taking that of x makes the z ratio 1.
    if (!xy && twoD) sz = sx;
    const bool bad = sx <= 0.0 || sy <= 0.0 || (!(xy && twoD) && sz <= 0.0);
    if (bad) {
        m_dSpacingX = m_dSpacingY = 1.0;
    } else if (xy) {
        // Spacings are ratios to x. The columns of an XY slice run along y, so x spacing 0.5 and y
        // spacing 1 give a column width of 2 and a row height of 1.
        m_dSpacingX = sy / sx;
        m_dSpacingY = sx / sx;
    } else if (m_plane[0] == 'X') {
        m_dSpacingX = sz / sx;
        m_dSpacingY = sx / sx;
    } else {
        m_dSpacingX = sz / sx;
        m_dSpacingY = sy / sx;
    }
}

TELV::CSize CSliceIterator::MemorySliceDims() const {
    const StPlaneExtents e = ExtentsOf(m_plane, m_imageSize);
    return TELV::CSize(e.columns, e.rows);
}

std::vector<unsigned char>& CSliceIterator::SliceMemory(unsigned int index, const char* function) {
    TELV::CCriticalSectionGuard guard(m_lock);
    // Stored before the check, so after an out-of-bounds exception the position is the refused
    // index.
    m_nPosition = index;
    if (index >= m_nSize) {
        TELV::CString text;
        text.Printf("Out of bounds (@index '%u', max is '%u').", index, m_nSize);
        throw CException(TELV_EXLOC0(function), text.c_str());
    }
    // A display filter may have resized the buffer in place.
    m_buffer.resize(static_cast<size_t>(m_nSliceSize * m_nBytesPerPixel));
    const TELV::CSize& n = m_pImage->Size();
    const TELV::CSize& s = m_pImage->Stride();
    const std::int64_t sz = n.Dim() >= 3 ? s.z : 0;
    const unsigned char* data = m_pImage->Access().Ptr();
    const int bpc = m_pImage->Type().BytesPerChannel();
    const StPlaneExtents e = ExtentsOf(m_plane, n);
    // Widened before the multiplication: slice 1000 at a stride of 4000000 bytes starts at offset
    // 4000000000, beyond a signed 32-bit number.
    const std::int64_t i = index;
    if (m_plane[1] == 'Y')
        Impl::GatherPlane(m_buffer.data(), data + i * sz, e.rows, e.columns, s.x, s.y, bpc);
    else if (m_plane[0] == 'X')
        Impl::GatherPlane(m_buffer.data(), data + i * s.y, e.rows, e.columns, s.x, sz, bpc);
    else
        Impl::GatherPlane(m_buffer.data(), data + i * s.x, e.rows, e.columns, s.y, sz, bpc);
    return m_buffer;
}

// Finds the same start as SliceMemory but leaves position and buffer alone and answers a bad index
// with null instead of an exception.
unsigned char* CSliceIterator::MemoryPositionPtr(unsigned int index) const {
    if (m_pImage == nullptr || index >= m_nSize) return nullptr;
    const TELV::CSize& n = m_pImage->Size();
    const TELV::CSize& s = m_pImage->Stride();
    unsigned char* data = m_pImage->Access().Ptr();
    const std::int64_t i = index;
    if (m_plane[1] == 'Y') return data + i * (n.Dim() >= 3 ? s.z : 0);
    if (m_plane[0] == 'X') return data + i * s.y;
    return data + i * s.x;
}

// ---------------------------------------------------------------------------
// The three in-memory iterators

#define SECTIONKIT_MEM_SLICE_ITERATOR_IMPL(NAME, ROW, COLUMN)                                    \
    NAME::NAME(TELV::CImage* image) : CSliceIterator(image) {                                    \
        SetPlane(ROW, COLUMN);                                                                   \
        SetUpMemory();                                                                           \
    }                                                                                            \
    NAME::NAME(const char* fileName) : CSliceIterator(fileName) {                                \
        SetPlane(ROW, COLUMN);                                                                   \
        SetUpMemory();                                                                           \
    }                                                                                            \
    NAME::NAME(const NAME& other) : CSliceIterator(other) {}                                     \
    NAME::~NAME() = default;                                                                     \
    NAME& NAME::operator=(const NAME& other) {                                                   \
        CSliceIterator::operator=(other);                                                        \
        return *this;                                                                            \
    }                                                                                            \
    CSliceIterator* NAME::Clone() const { return new NAME(*this); }                              \
    TELV::CSize NAME::SliceDims() const { return MemorySliceDims(); }                            \
    unsigned char* NAME::GetPositionPtr(unsigned int index) { return MemoryPositionPtr(index); } \
    std::vector<unsigned char>& NAME::Slice(unsigned int index) { return SliceMemory(index, #NAME "::Slice"); }

// The constructors must set the letters before SetUpMemory, which reads them. The copy constructor
// needs neither step, since the base copy brings letters and sizes along. Clone returns a new
// object that the caller has to delete.
SECTIONKIT_MEM_SLICE_ITERATOR_IMPL(CMemSliceIteratorXY, 'X', 'Y')
SECTIONKIT_MEM_SLICE_ITERATOR_IMPL(CMemSliceIteratorXZ, 'X', 'Z')
SECTIONKIT_MEM_SLICE_ITERATOR_IMPL(CMemSliceIteratorYZ, 'Y', 'Z')

}  // namespace SectionKit
