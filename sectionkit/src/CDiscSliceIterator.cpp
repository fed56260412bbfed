/*
 * Serves the slices of a PEXA volume, or of a list of image files, by going to disk for every
 * request and filling one buffer that the iterator keeps and hands out by reference. The base
 * constructor opens the volume, parses its header, checks that the body is complete and fixes the
 * slice geometry. The three Slice methods then only turn an index into byte offsets within the
 * body. Each request overwrites the buffer, so a caller must be finished with one slice before
 * asking for the next. The image list loads a whole file per slice instead and keeps that image
 * alive beside the buffer.
 */
#include "sectionkit/CDiscSliceIterator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <istream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "sectionkit/SliceCopy.h"

namespace SectionKit {

using TELV::CException;

namespace Impl {

// A file opened for reading with positioned reads (no shared file position,
// 64-bit offsets).
class CReadOnlyFile {
public:
    // Takes over the descriptor: the destructor closes it, so the caller must not.
    explicit CReadOnlyFile(int fd) : m_fd(fd) {}
    ~CReadOnlyFile() {
        if (m_pMap != nullptr) ::munmap(m_pMap, m_nMapped);
        if (m_fd >= 0) ::close(m_fd);
    }

    // The first `length` bytes of the file mapped for reading (kept until the
    // file is closed), or null when they cannot be mapped.
    const unsigned char* Map(std::uint64_t length) {
        // A mapping that is long enough is used again, so repeated slices cost one mmap. A longer
        // request drops the old mapping first, which makes pointers returned earlier invalid.
        if (m_pMap != nullptr && m_nMapped >= length) return static_cast<const unsigned char*>(m_pMap);
        if (m_pMap != nullptr) ::munmap(m_pMap, m_nMapped);
        m_pMap = nullptr;
        m_nMapped = 0;
        // mmap refuses a length of zero, and the second test matters where size_t is narrower than
        // 64 bits.
        if (length == 0 || length > std::uint64_t(SIZE_MAX)) return nullptr;
        // The mapping starts at byte 0 because mmap accepts only page-aligned offsets; callers add
        // the position of the body themselves.
        void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, m_fd, 0);
        if (p == MAP_FAILED) return nullptr;
        m_pMap = p;
        m_nMapped = static_cast<size_t>(length);
        return static_cast<const unsigned char*>(p);
    }
    // A copy would unmap and close the same resources twice.
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

    // Asks the system on each call, so a file that has shrunk since opening is noticed. A failed
    // fstat counts as size 0, which makes the length checks of the callers refuse the file.
    std::uint64_t Size() const {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.st_size);
    }

    // All n bytes at offset, or false.
    bool Read(void* dest, std::uint64_t n, std::uint64_t offset) const {
        // pread may deliver less than was asked for, so the loop advances by what arrived.
        // Requests are cut to 1 GiB: 2.5 GiB takes at least three calls, of 1, 1 and 0.5 GiB.
        auto* p = static_cast<unsigned char*>(dest);
        while (n > 0) {
            const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(n, std::uint64_t(1) << 30));
            const ssize_t got = ::pread(m_fd, p, chunk, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the end of the file came before n bytes were read. The destination may
            // already be partly written then, so callers must discard it.
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::uint64_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    void* m_pMap = nullptr;
    size_t m_nMapped = 0;
};

namespace {

// The PEXA header reader of the image library, used for its parsing only.
class CPexaHeaderReader : public TELV::CImageFormatPexa3d {
public:
    explicit CPexaHeaderReader(const char* fileName) : CImageFormatPexa3d(fileName, 1, false) {}
    const CPexaHeader& HeaderData() { return Header(); }
    // The body begins where the stream stands once the header has been parsed, so this is asked
    // after HeaderData. A failed tellg returns -1, which is turned into 0.
    std::uint64_t BodyOffset() {
        const std::streamoff pos = InStream().tellg();
        return pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
    }
};

// a * b * c, or UINT64_MAX when that does not fit.
std::uint64_t SatMul3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    // Saturating keeps an absurd header from wrapping round to a small size that would pass the
    // file length check: 2^32 * 2^32 * 1 gives UINT64_MAX, not 0.
    std::uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r) || __builtin_mul_overflow(r, c, &r)) return UINT64_MAX;
    return r;
}

}  // namespace
}  // namespace Impl

// ---------------------------------------------------------------------------
// CDiscSliceIteratorBase

CDiscSliceIteratorBase::CDiscSliceIteratorBase(const char* fileName, char row, char column, const char* className)
    : CSliceIterator() {
    const std::string ctor = std::string(className) + "::" + className;
    // A null name takes the same path as a file that can't be opened.
    const int fd = fileName != nullptr ? ::open(fileName, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) throw CException(TELV_EXLOC0(ctor.c_str()), "Can't open File");
    // From here on the descriptor belongs to m_file, so every later throw in this constructor
    // closes it.
    m_file = std::make_unique<Impl::CReadOnlyFile>(fd);
    // Opening a directory for reading succeeds, so the file type has to be checked separately.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw CException(TELV_EXLOC0(ctor.c_str()), "Can't open File");
    SetPlane(row, column);

    TELV::CImageFormatPexa3d::CPexaHeader header;
    std::uint64_t offset = 0;
    try {
        // The reader opens the file a second time by name, with its own stream, and is gone at the
        // end of the try block. Its exceptions, including the one for a wrong file type, are
        // wrapped in a new one that names the iterator class.
        Impl::CPexaHeaderReader reader(fileName);
        if (!reader.IsValidType()) throw CException(TELV_EXLOC0(ctor.c_str()), "Not a PEXA volume file");
        header = reader.HeaderData();
        offset = reader.BodyOffset();
    } catch (const CException& e) {
        throw CException(TELV_EXLOC0(ctor.c_str()), e, "Can't read the PEXA header");
    }
    // Run-length data has no fixed distance between voxels, so the offsets computed by the Slice
    // methods could not find them.
    if (header.m_nType == 0)
        throw CException(TELV_EXLOC0(ctor.c_str()),
                         "Run-length encoded (MONO) PEXA files can't be read slice by slice; load the volume instead");
    TELV::IImage::CType type(TELV::IMAGE_UNKNOWN);
    if (!TELV::CImageFormatPexa3d::ExtractImageType(header, type))
        throw CException(TELV_EXLOC0(ctor.c_str()), "Unsupported PEXA pixel type");
    // Must come before the length check and the buffer allocation, which both use
    // m_nBytesPerPixel.
    SetType(type);
    std::cout << "BPP: " << m_nBytesPerPixel << std::endl;

    m_nx = header.m_nSizeX;
    m_ny = header.m_nSizeY;
    m_nz = header.m_nSizeZ;
    std::cout << "ImageDims: " << m_nx << "\t" << m_ny << "\t" << m_nz << std::endl;
    if (m_nx == 0 || m_ny == 0 || m_nz == 0)
        throw CException(TELV_EXLOC0(ctor.c_str()), "Invalid volume size in the PEXA header");
    // A volume of 100 x 80 x 60 voxels with 2 bytes each needs 960000 bytes after the header.
    const std::uint64_t body = Impl::SatMul3(Impl::SatMul3(m_nx, m_ny, m_nz), m_nBytesPerPixel, 1);
    const std::uint64_t fileSize = m_file->Size();
    // The offset is tested first because the unsigned subtraction would wrap if it were larger
    // than the file. Extra bytes after the body are accepted.
    if (offset > fileSize || body > fileSize - offset)
        throw CException(TELV_EXLOC0(ctor.c_str()), "The file holds less data than its header announces");
    m_imageSize = TELV::CSize(m_nx, m_ny, m_nz);

    // Starts with the XY layout and changes it for the other planes. With 100 x 80 x 60 voxels, XY
    // gives 60 slices of 100 x 80, XZ gives 80 slices of 100 x 60, and YZ gives 100 slices of 80 x
    // 60.
    std::int64_t rows = m_nx, columns = m_ny, stack = m_nz;
    if (row == 'X' && column == 'Z') {
        columns = m_nz;
        stack = m_ny;
    } else if (row == 'Y') {
        rows = m_ny;
        columns = m_nz;
        stack = m_nx;
    }
    // The slice count is stored in 32 bits, and a larger one would be cut off silently.
    if (stack > 0xFFFFFFFFll) throw CException(TELV_EXLOC0(ctor.c_str()), "Invalid volume size in the PEXA header");
    m_nSliceSize = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
    m_nSize = static_cast<unsigned int>(stack);
    m_nVolumeSize = m_nSliceSize * m_nSize;
    m_buffer.assign(static_cast<size_t>(m_nSliceSize * m_nBytesPerPixel), 0);
    m_nDataOffset = offset;
    std::cout << "Offset: " << m_nDataOffset << std::endl;
}

CDiscSliceIteratorBase::~CDiscSliceIteratorBase() = default;

unsigned char* CDiscSliceIteratorBase::GetPositionPtr(unsigned int) {
    return nullptr;
}

void CDiscSliceIteratorBase::RestoreBuffer() {
    // Only the length is put right; old pixels may remain until the read that follows overwrites
    // them.
    m_buffer.resize(static_cast<size_t>(m_nSliceSize * m_nBytesPerPixel));
}

bool CDiscSliceIteratorBase::ReadBody(std::uint64_t offset, std::uint64_t bytes, std::uint64_t at) {
    // The target range is not checked here, so callers keep at + bytes within one slice.
    return m_file->Read(m_buffer.data() + at, bytes, m_nDataOffset + offset);
}

void CDiscSliceIteratorBase::FailRead(const char* function) {
    // A read may have failed halfway, so the pixels that did arrive are wiped as well.
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    throw CException(TELV_EXLOC0(function), "Filestream failed");
}

// ---------------------------------------------------------------------------
// XY: one element per pixel, z = index

CDiscSliceIteratorXY::CDiscSliceIteratorXY(const char* fileName)
    : CDiscSliceIteratorBase(fileName, 'X', 'Y', "CDiscSliceIteratorXY") {}

CDiscSliceIteratorXY::~CDiscSliceIteratorXY() = default;

CSliceIterator* CDiscSliceIteratorXY::Clone() const {
    throw CException(TELV_EXLOC0("CDiscSliceIteratorXY::Clone"), "Cannot clone a disc iterator");
}

TELV::CSize CDiscSliceIteratorXY::SliceDims() const {
    // The fastest running axis comes first: pixel (x, y) lies at element x * Ny + y of the buffer.
    return TELV::CSize(m_ny, m_nx);
}

std::vector<unsigned char>& CDiscSliceIteratorXY::Slice(unsigned int index) {
    TELV::CCriticalSectionGuard guard(m_lock);
    m_nPosition = index;
    std::cout << "Index: " << index << "\tMaxSlice: " << m_nSize << std::endl;
    if (index >= m_nSize) throw CException(TELV_EXLOC0("CDiscliceIteratorXY::Slice"), "Out of bounds!");
    RestoreBuffer();
    const std::uint64_t b = m_nBytesPerPixel;
    // Distance in bytes between neighbours in y. With Ny = 80, Nz = 60 and 2 bytes per voxel it is
    // 120, and neighbours in x are 80 * 120 = 9600 apart. Voxel (2, 3, 5) is then at 2 * 9600 + 3
    // * 120 + 10 = 19570.
    const std::uint64_t step = static_cast<std::uint64_t>(m_nz) * b;
    std::cout << "Pos: " << m_nDataOffset + index * b << "\tImageDims: " << m_nx << "\t" << m_ny << "\t" << m_nz
              << std::endl;
    const std::uint64_t ny = static_cast<std::uint64_t>(m_ny);
    // One element per pixel, Nz elements apart: gathered from the file's
    // pages mapped into memory, so that only the pages that hold the slice's
    // elements are read. The file must still hold the whole body (a file cut
    // short since it was opened is refused before anything is touched).
    const std::uint64_t end = m_nDataOffset + m_nVolumeSize * b;
    // Touching a mapped page beyond the end of the file raises SIGBUS instead of returning an
    // error, hence the check before the mapping is used.
    if (m_file->Size() < end) FailRead("CDiscSliceIteratorXY::Slice");
    if (const unsigned char* map = m_file->Map(end)) {
        SectionKit::Impl::GatherPlane(m_buffer.data(), map + m_nDataOffset + index * b, m_nx, m_ny,
                                      static_cast<std::int64_t>(ny * step), static_cast<std::int64_t>(step),
                                      static_cast<int>(b));
        return m_buffer;
    }
    // Without a mapping: one positioned read per element.
    for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(m_nx); ++x)
        for (std::uint64_t y = 0; y < ny; ++y)
            if (!ReadBody((x * ny + y) * step + index * b, b, (x * ny + y) * b)) FailRead("CDiscSliceIteratorXY::Slice");
    return m_buffer;
}

// ---------------------------------------------------------------------------
// XZ: Nx runs of one file row, y = index

CDiscSliceIteratorXZ::CDiscSliceIteratorXZ(const char* fileName)
    : CDiscSliceIteratorBase(fileName, 'X', 'Z', "CDiscSliceIteratorXZ") {}

CDiscSliceIteratorXZ::~CDiscSliceIteratorXZ() = default;

CSliceIterator* CDiscSliceIteratorXZ::Clone() const {
    throw CException(TELV_EXLOC0("CDiscSliceIteratorXZ::Clone"), "Cannot clone a disc iterator");
}

TELV::CSize CDiscSliceIteratorXZ::SliceDims() const {
    return TELV::CSize(m_nz, m_nx);
}

std::vector<unsigned char>& CDiscSliceIteratorXZ::Slice(unsigned int index) {
    m_nPosition = index;
    TELV::CCriticalSectionGuard guard(m_lock);
    if (index >= m_nSize) throw CException(TELV_EXLOC0("CMemSliceIteratorXZ::Slice"), "Out of bounds!");
    RestoreBuffer();
    // All z of one (x, y) lie together, so each x needs one read. With 120-byte rows and Ny = 80,
    // slice 3 takes its row x = 2 from byte (2 * 80 + 3) * 120 = 19560 and puts it at byte 240 of
    // the buffer.
    const std::uint64_t row = static_cast<std::uint64_t>(m_nz) * m_nBytesPerPixel;
    const std::uint64_t ny = static_cast<std::uint64_t>(m_ny);
    for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(m_nx); ++x)
        if (!ReadBody((x * ny + index) * row, row, x * row)) FailRead("CDiscSliceIteratorXZ::Slice");
    return m_buffer;
}

// ---------------------------------------------------------------------------
// YZ: one contiguous block, x = index

CDiscSliceIteratorYZ::CDiscSliceIteratorYZ(const char* fileName)
    : CDiscSliceIteratorBase(fileName, 'Y', 'Z', "CDiscSliceIteratorYZ") {}

CDiscSliceIteratorYZ::~CDiscSliceIteratorYZ() = default;

CSliceIterator* CDiscSliceIteratorYZ::Clone() const {
    throw CException(TELV_EXLOC0("CDiscSliceIteratorYZ::Clone"), "Cannot clone a disc iterator");
}

TELV::CSize CDiscSliceIteratorYZ::SliceDims() const {
    return TELV::CSize(m_nz, m_ny);
}

std::vector<unsigned char>& CDiscSliceIteratorYZ::Slice(unsigned int index) {
    m_nPosition = index;
    TELV::CCriticalSectionGuard guard(m_lock);
    std::cout << "Index: " << index << "\tMaxSlice: " << m_nSize << std::endl;
    if (index >= m_nSize) throw CException(TELV_EXLOC0("CMemSliceIteratorYZ::Slice"), "Out of bounds!");
    RestoreBuffer();
    // Equals Ny * Nz * bytes per pixel only after RestoreBuffer has run. At 9600 bytes per block,
    // slice 5 starts at body byte 48000.
    const std::uint64_t block = m_buffer.size();
    std::cout << "Pos: " << m_nDataOffset + index * block << std::endl;
    if (!ReadBody(index * block, block, 0)) FailRead("CDiscSliceIteratorYZ::Slice");
    return m_buffer;
}

// ---------------------------------------------------------------------------
// CDiscImage2dIterator

CDiscImage2dIterator::CDiscImage2dIterator(const std::list<std::string>& fileNames)
    : CSliceIterator(), m_fileList(fileNames), m_fileNames(fileNames.begin(), fileNames.end()) {
    if (m_fileNames.empty()) throw CException(TELV_EXLOC0("CDiscImage2dIterator::CTor()"), "empty file list");
    SetPlane('X', 'Y');
    m_nSize = static_cast<unsigned int>(m_fileNames.size());
    // Pixel type and image size are known only from a loaded file, so the first one is read at
    // once. An unreadable first file makes the construction fail.
    Slice(0);
}

CDiscImage2dIterator::CDiscImage2dIterator(const CDiscImage2dIterator& other)
    : CSliceIterator(), m_fileList(other.m_fileList), m_fileNames(other.m_fileNames) {
    SetPlane('X', 'Y');
    m_nSize = static_cast<unsigned int>(m_fileNames.size());
    Slice(other.m_nLoaded);
    // Slice does not set m_nPosition in this class, so it is copied separately.
    m_nPosition = other.m_nPosition;
}

CDiscImage2dIterator& CDiscImage2dIterator::operator=(const CDiscImage2dIterator& other) {
    if (this == &other) return *this;
    // All loading happens in the copy. If it throws, this object has not been changed; after that,
    // the contents are swapped in and the old image goes away with the copy.
    CDiscImage2dIterator copy(other);
    m_fileList.swap(copy.m_fileList);
    m_fileNames.swap(copy.m_fileNames);
    m_loadedImage.swap(copy.m_loadedImage);
    CSliceIterator::operator=(copy);
    // The raw pointer must refer to the image that this object owns after the swap.
    m_pImage = m_loadedImage.get();
    m_nLoaded = copy.m_nLoaded;
    return *this;
}

CDiscImage2dIterator::~CDiscImage2dIterator() = default;

CSliceIterator* CDiscImage2dIterator::Clone() const {
    // The constructor loads file 0, and the index below then loads the file current here. If that
    // fails, the copy is deleted before the exception goes on.
    auto* copy = new CDiscImage2dIterator(m_fileList);
    try {
        (*copy)[m_nLoaded];
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

TELV::CSize CDiscImage2dIterator::SliceDims() const {
    return TELV::CSize(m_imageSize.x, m_imageSize.y);
}

unsigned char* CDiscImage2dIterator::GetPositionPtr(unsigned int) {
    return nullptr;
}

std::vector<unsigned char>& CDiscImage2dIterator::Slice(unsigned int index) {
    TELV::CCriticalSectionGuard guard(m_lock);
    if (index >= m_fileNames.size())
        throw CException(TELV_EXLOC0("CDiscImage2dIterator::Slice()"), "out of bounds -- wrong image index");
    // Loaded into a local first, so a failed load leaves the previous image, sizes and buffer in
    // place.
    std::unique_ptr<TELV::CImage> image(TELV::CImageIO::Load(m_fileNames[index].c_str(), nullptr, nullptr));
    if (!image) throw CException(TELV_EXLOC0("CDiscImage2dIterator::Slice()"), "Can't load image");
    const TELV::CSize& n = image->Size();
    // Missing dimensions count as 1, so a one-dimensional image becomes a single row.
    const std::int64_t nx = n.x, ny = n.Dim() >= 2 ? n.y : 1, nz = n.Dim() >= 3 ? n.z : 1;
    // Files in the list may differ in type and size, so type, dimensions and buffer are set anew
    // for each slice.
    SetType(image->Type());
    m_imageSize = TELV::CSize(nx, ny, nz);
    m_nSliceSize = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);
    m_nVolumeSize = m_nSliceSize;
    m_buffer.assign(static_cast<size_t>(m_nSliceSize * m_nBytesPerPixel), 0);
    // Plane 0 of the image, row by row (channel 0 of multi-channel types).
    const TELV::CSize& s = image->Stride();
    // Here y is the outer axis and x the inner one, so x runs fastest, unlike in the volume
    // slices. Without a second dimension there is just one row, and its stride of 0 is never
    // stepped.
    Impl::GatherPlane(m_buffer.data(), image->Access().Ptr(), ny, nx, n.Dim() >= 2 ? s.y : 0, s.x,
                      image->Type().BytesPerChannel());
    // Frees the image loaded before, so m_pImage has to be updated right after it.
    m_loadedImage = std::move(image);
    m_pImage = m_loadedImage.get();
    m_nLoaded = index;
    return m_buffer;
}

}  // namespace SectionKit
