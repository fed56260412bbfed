// Slice iterators: the two-dimensional slices of a volume, one at a time, as a
// byte buffer for the slice drawer, the display filters and the dialogs.
//
// The toolkit sees a volume as an array [x][y][z] with z varying fastest.
// Every slice comes out that way: the first letter of the slice plane numbers
// the rows, the second the columns, and the column index varies fastest in
// the buffer. An XY slice holds one row per x and one column per y; the
// drawer shows row 0 at the bottom.
//
//   | iterator | plane | slices | SliceDims (w, h) | pixel (x, y, z) at element |
//   | XY       | X, Y  | Nz     | (Ny, Nx)         | x*Ny + y  (z = index)      |
//   | XZ       | X, Z  | Ny     | (Nz, Nx)         | x*Nz + z  (y = index)      |
//   | YZ       | Y, Z  | Nx     | (Nz, Ny)         | y*Nz + z  (x = index)      |
//
//   SectionKit::CMemSliceIteratorYZ it(&image);     // image outlives it
//   const std::vector<unsigned char>& s = it[17];   // slice x = 17
//   TELV::CSize wh = it.SliceDims();                // (Nz, Ny)
//
// Only Slice (reached through the stepping operators and operator[]) takes
// the iterator's lock; the returned buffer is shared by all callers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {
class CImage;
}

namespace SectionKit {

class CSliceIterator {
public:
    // Everything empty: no image, a 0 x 0 slice size, no plane, one byte per
    // pixel, spacing 1.
    CSliceIterator();
    // Keeps the image (not owned), its pixel type and bytes per pixel. A null
    // pointer throws "null ptr exception on var 'pImage'.".
    explicit CSliceIterator(TELV::CImage* image);
    // Loads the file through CImageIO; the image is shared by this iterator
    // and its clones and freed with the last of them. "Invalid filename" for
    // a null name, "Can't load image" when nothing was loaded.
    explicit CSliceIterator(const char* fileName);
    virtual ~CSliceIterator();

    // Copies every field but the lock (the target keeps its own).
    CSliceIterator& operator=(const CSliceIterator& other);

    virtual CSliceIterator* Clone() const = 0;
    // (width, height) of a slice: two-dimensional, z extent 1.
    virtual TELV::CSize SliceDims() const = 0;
    // The first pixel of slice `index` inside the image's own memory, or null
    // where there is none (disc iterators, an index beyond the image). The
    // pixels of that slice lie at the image's strides from there.
    virtual unsigned char* GetPositionPtr(unsigned int index) = 0;

    unsigned int Size() const { return m_nSize; }
    std::uint64_t SliceSize() const { return m_nSliceSize; }
    std::uint64_t VolumeSize() const { return m_nVolumeSize; }
    // The pixel type; CException "No pixel type known for this iterator." when
    // the iterator has none (default construction).
    const TELV::IImage::CType& GetType() const;
    bool HasType() const { return m_type.has_value(); }
    unsigned short GetBytesPerPixel() const { return m_nBytesPerPixel; }
    // The two plane letters (row letter, column letter), followed by a zero.
    const char* Plane() const { return m_plane; }
    unsigned int GetPosition() const { return m_nPosition; }
    const TELV::CImage* GetImagePtr() const { return m_pImage; }
    // Width of a column and height of a row, relative to the x spacing.
    double GetSpacingX() const { return m_dSpacingX; }
    double GetSpacingY() const { return m_dSpacingY; }
    // Extents of the volume (x, y, z).
    const TELV::CSize& ImageSize() const { return m_imageSize; }

    // The buffer as last filled.
    const std::vector<unsigned char>& operator*() const { return m_buffer; }
    const std::vector<unsigned char>* operator->() const { return &m_buffer; }

    std::vector<unsigned char>& operator++() { return next(); }
    std::vector<unsigned char>& operator--() { return prev(); }
    // Position + n or - n (32-bit arithmetic), then that slice.
    std::vector<unsigned char>& operator+=(unsigned int n);
    std::vector<unsigned char>& operator-=(unsigned int n);
    std::vector<unsigned char>& operator[](unsigned int index);

    // The axis along which the slices are stacked: 'Z' for XY, 'Y' for XZ,
    // 'X' for YZ.
    char GetAxis() const;

    // Saves the first width * height pixels of the buffer as a one-channel
    // grey image (format by the file name's ending). "Unknown type" for pixel
    // widths other than 1, 2, 4; a size larger than the buffer is clipped to
    // the whole rows it holds. Save failures are written to standard output.
    void DumpSlice(const char* fileName, int width, int height) const;

protected:
    // Copies as operator= does. "null ptr exception on var 'other.m_pImage'."
    // when the other iterator has no image.
    CSliceIterator(const CSliceIterator& other);

    std::vector<unsigned char>& next();
    std::vector<unsigned char>& prev();

    // Takes the pixel type (and its bytes per pixel) over.
    void SetType(const TELV::IImage::CType& type);
    void SetPlane(char row, char column);

    // The shared work of the in-memory iterators (plane letters set first).
    void SetUpMemory();
    std::vector<unsigned char>& SliceMemory(unsigned int index, const char* function);
    unsigned char* MemoryPositionPtr(unsigned int index) const;
    TELV::CSize MemorySliceDims() const;

    std::vector<unsigned char> m_buffer;
    TELV::CImage* m_pImage = nullptr;
    // The image loaded by the file-name constructor, shared with the clones.
    std::shared_ptr<TELV::CImage> m_spLoadedImage;
    unsigned int m_nPosition = 0;
    unsigned int m_nSize = 0;
    std::uint64_t m_nSliceSize = 0;
    std::uint64_t m_nVolumeSize = 0;
    TELV::CSize m_imageSize;
    TELV::CCriticalSection m_lock;
    char m_plane[3] = {0, 0, 0};
    std::optional<TELV::IImage::CType> m_type;
    unsigned short m_nBytesPerPixel = 1;
    double m_dSpacingX = 1.0;
    double m_dSpacingY = 1.0;

private:
    virtual std::vector<unsigned char>& Slice(unsigned int index) = 0;
};

// The in-memory iterators: slices cut out of a TELV::CImage (not owned; it
// must outlive the iterator and every clone). Channel 0 of multi-channel
// types is sliced.
#define SECTIONKIT_MEM_SLICE_ITERATOR(NAME)                                  \
    class NAME : public CSliceIterator {                                     \
    public:                                                                  \
        explicit NAME(TELV::CImage* image);                                  \
        explicit NAME(const char* fileName);                                 \
        ~NAME() override;                                                    \
        NAME& operator=(const NAME& other);                                  \
        CSliceIterator* Clone() const override;                              \
        TELV::CSize SliceDims() const override;                              \
        unsigned char* GetPositionPtr(unsigned int index) override;          \
                                                                             \
    private:                                                                 \
        NAME(const NAME& other);                                             \
        std::vector<unsigned char>& Slice(unsigned int index) override;      \
    };

SECTIONKIT_MEM_SLICE_ITERATOR(CMemSliceIteratorXY)
SECTIONKIT_MEM_SLICE_ITERATOR(CMemSliceIteratorXZ)
SECTIONKIT_MEM_SLICE_ITERATOR(CMemSliceIteratorYZ)

#undef SECTIONKIT_MEM_SLICE_ITERATOR

}  // namespace SectionKit
