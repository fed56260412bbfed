// The paged image: pixels in bricks of a temporary page file, brought into a
// bounded set of in-memory tiles on demand.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CPixel.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2core/FileIo/CVirtualBuffer.h"
#include "korlib2core/System/CBuffer.h"

namespace TELV {

class CValueMap;
class CVirtualBuffer;
class IPageFile;

// An image larger than memory, processed through the ordinary access-object
// protocol. Every channel is stored on its own (also for the interleaved
// types) in cubic bricks of 32 x 32 x 32 elements, x fastest, then y, then z;
// one page of the page file is one brick of one channel (32768 * bytes per
// channel bytes). The brick holding element (x, y, z) of channel c has the
// page index (c * bz + z / 32) * (bx * by) + (y / 32) * bx + x / 32, with
// bx, by, bz the brick counts per axis. A page never written reads as zeros,
// so a new image reads as zeros everywhere. At most budget / page size bricks
// are in memory at a time.
//
// Access objects do not hand out pointers into the paged storage (but for the
// cases below): Acquire copies the region, channel by channel, into a
// private buffer of the access object (channel blocks of w * h * d elements,
// x fastest; strides (e, e * w, e * w * h) with e the bytes per channel), and
// Release copies it back when the mode has the write bit (a region acquired
// MODE_READ is never copied back). A write-only acquisition does not load
// the region, and writes the whole region back. Copies move each row of the
// box in runs of up to 32 elements, holding the tiles of one row of bricks
// (at most an eighth of the tiles, at most 64) at a time.
//
// Regions used in place: a one-channel region that lies in one brick and
// whose tight strides are the brick's (a run of one row, whole rows of one
// plane, or whole planes of the brick) is not copied; Ptr points into the
// brick's tile, which is held until Release. That holds for a read-only
// access object (made from a const image) acquiring MODE_READ, and for a
// writable one acquiring MODE_WRITE or MODE_READWRITE; a writable access
// object acquiring MODE_READ gets a copy, so that what it writes into the
// region stays out of the image. Ptr, strides and values are the same as
// with a copy. A region lent for writing is the image's memory: what is
// written into it is in the image at once (an access object reading the
// brick meanwhile sees it), and the tile is marked dirty when the region is
// given back, by Release or by the end of the access object (so the changes
// of such an acquisition are kept even without a Release). A write-only
// region that covers its whole brick (inside the image) starts as zeros; one
// that covers part of its brick holds the brick's content. SetPixel writes
// into a region lent for writing; a region lent for reading is first moved
// into the private buffer. So that held tiles never starve other requests,
// an image lends at most an eighth of its tiles at a time, and none when it
// has fewer than 16; beyond that, regions are copied.
//
// The access pattern that copies nothing: a one-channel image walked brick
// by brick, with regions aligned to the 32 x 32 x 32 bricks (at the upper z
// edge clipped to the image; a brick that the upper x or y edge clips has
// rows or planes shorter than the brick's and is copied, unless the region
// is one run of a row, or rows of one plane clipped in y only). Regions
// across brick borders, and images of several channels, are copied.
//
//   CVirtualImage vol(IMAGE_GREY_F, CSize(2048, 2048, 1024), 512u << 20);
//   std::unique_ptr<IImage::IAccess> a(vol.CreateAccess(false));
//   for (std::int64_t z = 0; z < 1024; z += 32) {
//       a->Acquire(CPos(0, 0, z), CPos(2047, 2047, z + 31), IImage::IAccess::MODE_READWRITE);
//       float* p = reinterpret_cast<float*>(a->Ptr());   // x fastest, then y, then z
//       ...
//       a->Release();                                     // written back here
//   }
//   // The same sweep brick by brick works on the tiles in place:
//   for (std::int64_t z = 0; z < 1024; z += 32)
//       for (std::int64_t y = 0; y < 2048; y += 32)
//           for (std::int64_t x = 0; x < 2048; x += 32) {
//               a->Acquire(CPos(x, y, z), CPos(x + 31, y + 31, z + 31), IImage::IAccess::MODE_READWRITE);
//               ...                                       // a->IsLent(): a->Ptr() is the brick's tile
//               a->Release();                             // the tile goes back dirty
//           }
//
// Paging errors are never silent: a page that cannot be read or written
// raises a CException from the Acquire, Release, Export or Import that meets
// it; a brick that could not be written stays in memory with its content.
// A region used in place is given back without paging: its Release raises
// nothing, and a failed write of its brick is raised by a later request.
// Two access objects that write overlapping regions are not coordinated: the
// later Release wins (for regions used in place, the later write). The image adds no lock of its own (the tile store locks
// its tables); an access object is used by one thread at a time.
class CVirtualImage : public IImage {
    // Up to 32 elements of one brick row: the box's elements x0 .. x1 - 1,
    // and brick the address of element x0 in the brick's plane 0, row 0.
    struct StRun {
        std::int64_t x0, x1;
        unsigned char* brick;
    };

public:
    static constexpr std::int64_t c_nBrickEdge = 32;
    static constexpr std::int64_t c_nBrickElements = 32 * 32 * 32;

    class CAccess : public IImage::IAccess {
    public:
        // Created released; a read-only object refuses modes with the write bit.
        CAccess(CVirtualImage* image, bool readOnly);
        // Does not write back: changes of an acquisition never released are
        // lost, but for a region lent for writing (already in the image).
        ~CAccess() override;
        CAccess(const CAccess&) = delete;
        CAccess& operator=(const CAccess&) = delete;

        // Start and end inclusive. Checks, in this order: CException "Access
        // object is read only! Can't acquire data for writing!", CException
        // "Access object already acquired! Must be released before it can be
        // acquired again!", CExBadParam "The start point must be smaller than
        // the end point!", "The start point of a region must be within the
        // image!", "The end point of a region must be within the image!". The
        // region is 3-D when start has three dimensions, else the plane
        // start.z. With the read bit the region is loaded; the buffer is
        // reused when its byte size stays.
        void Acquire(const CPos& start, const CPos& end, EnMode mode) const override;
        // With the write bit the region is written back first. A write-back
        // that fails leaves the object acquired with its data (Release may be
        // called again) and raises.
        void Release() const override;
        // Reads from the region buffer: position inside the acquired region.
        // Up to three channels; whole-number samples into the 32-bit members,
        // float and double into the doubles; other sample types leave the slot.
        void GetPixel(const CPos& p, CPixel& pixel) const override;
        // The reverse of GetPixel, into the region buffer.
        void SetPixel(const CPos& p, const CPixel& pixel) const;
        const CUniPtr Channel(int channel) const override;
        CUniPtr Channel(int channel) override;
        CSize& Size() override { return m_regionSize; }
        const CSize& Size() const override { return m_regionSize; }
        const CSize& Stride() const override { return m_strides; }
        const unsigned char* Ptr() const override { return Base(); }
        unsigned char* Ptr() override { return Base(); }
        const IImage& Image() const override;

        // Typed pointers to the element at an image position, to the first
        // element of row (y, z) and of plane z of a channel (image
        // coordinates inside the acquired region; not checked).
        const CUniPtr Value(const CPos& p, int channel) const;
        CUniPtr Value(const CPos& p, int channel);
        const CUniPtr Line(std::int32_t y, std::int32_t z, int channel) const;
        CUniPtr Line(std::int32_t y, std::int32_t z, int channel);
        const CUniPtr Plane(std::int32_t z, int channel) const;
        CUniPtr Plane(std::int32_t z, int channel);

        bool IsAcquired() const { return m_bAcquired; }
        // True while the region is the image's tile memory itself instead
        // of a copy.
        bool IsLent() const { return m_pLent != nullptr; }
        bool IsReadOnly() const { return m_bReadOnly; }
        EnMode Mode() const { return m_eMode; }
        const CPos& Start() const { return m_regionStart; }

    private:
        unsigned char* Base() const { return m_pLentData != nullptr ? m_pLentData : m_data.Ptr(); }
        // Takes the region's brick when the region can be used in place.
        bool TryLend(const CPos& s, const CPos& e, EnMode mode) const;
        // Gives the lent brick back (dirty when lent for writing), after
        // copying the region into the private buffer when keep is set.
        void EndLending(bool keep) const;
        std::uint64_t PosOffset(const CPos& p) const;
        std::uint64_t ChannelOffset(int channel) const;
        CUniPtr MakePtr(std::uint64_t offset) const;

        CVirtualImage* m_pImage;
        mutable CBuffer m_data;
        mutable CVirtualBuffer::CTile* m_pLent = nullptr;
        mutable unsigned char* m_pLentData = nullptr;
        mutable bool m_bLentWrite = false;
        mutable CSize m_regionSize;
        mutable CPos m_regionStart;
        mutable CSize m_strides;
        mutable CPos m_wbStart;
        mutable CPos m_wbEnd;
        mutable bool m_bAcquired = false;
        bool m_bReadOnly;
        mutable EnMode m_eMode = MODE_READWRITE;
    };

    // A walk over one channel of a box, row by row, in the image's own
    // memory: nothing is copied. The box is taken band by band, as Export
    // and Import take it (a band: the part of the box in one layer of
    // bricks and one row of bricks, up to as many bricks side by side as a
    // copy holds at a time); Next takes the bricks of the next band (paging
    // them in) and gives back those of the band before. Inside a band, row
    // (y, z) of the box is the band's runs side by side: run i holds the
    // elements RunBegin(i) .. RunEnd(i) - 1 of the row, contiguous at
    // Run(i, y, z), at most 32 of them (one brick row).
    //
    //   CVirtualImage::CRunWalk walk(vol, CPos(0, 0, z), CPos(w - 1, h - 1, z + 31), 0, true);
    //   while (walk.Next())
    //       for (std::int64_t z = walk.Z0(); z < walk.Z1(); ++z)
    //           for (std::int64_t y = walk.Y0(); y < walk.Y1(); ++y)
    //               for (size_t i = 0; i < walk.Runs(); ++i)
    //                   Work(reinterpret_cast<float*>(walk.Run(i, y, z)), walk.RunEnd(i) - walk.RunBegin(i));
    //
    // A writable walk lets the runs be written: what is written is in the
    // image at once (as with a region lent for writing), and the bricks go
    // back dirty, on Next, on Stop or at the end of the walk. A read-only
    // walk must not write. The walk holds the bricks of one band at a time
    // and is used by one thread; walks and access objects on other threads
    // go on beside it. The box is checked as Export checks it (same
    // messages, from the constructor); a page that cannot be read raises
    // from Next, which then holds nothing and ends the walk (Next returns
    // false from then on).
    class CRunWalk {
    public:
        CRunWalk(CVirtualImage& image, const CPos& start, const CPos& end, int channel, bool write);
        CRunWalk(const CVirtualImage& image, const CPos& start, const CPos& end, int channel);
        ~CRunWalk();
        CRunWalk(const CRunWalk&) = delete;
        CRunWalk& operator=(const CRunWalk&) = delete;

        // Takes the next band; false (holding nothing) once the box is done.
        bool Next();
        // Gives the band's bricks back and ends the walk.
        void Stop();

        // The band: planes Z0 .. Z1 - 1, rows Y0 .. Y1 - 1 (image
        // coordinates), and its runs.
        std::int64_t Z0() const { return m_z0; }
        std::int64_t Z1() const { return m_z1; }
        std::int64_t Y0() const { return m_y0; }
        std::int64_t Y1() const { return m_y1; }
        size_t Runs() const { return m_runs.size(); }
        std::int64_t RunBegin(size_t i) const { return m_runs[i].x0; }
        std::int64_t RunEnd(size_t i) const { return m_runs[i].x1; }
        // The bytes from a run's row y to row y + 1 (the brick's row): a run
        // that spans a whole brick row (32 elements) continues straight into
        // the same run of the next row, so rows Y0 .. Y1 - 1 of such a run
        // in one plane are one contiguous block.
        std::int64_t RowStride() const { return m_nRowBytes; }
        // Element (RunBegin(i), y, z), for y and z inside the band.
        unsigned char* Run(size_t i, std::int64_t y, std::int64_t z) const {
            return m_runs[i].brick + ((y & (c_nBrickEdge - 1)) + c_nBrickEdge * (z & (c_nBrickEdge - 1))) * m_nRowBytes;
        }

    private:
        void GiveBack();

        const CVirtualImage& m_image;
        CPos m_start, m_end;
        int m_nChannel;
        bool m_bWrite;
        std::int64_t m_nRowBytes;  // bytes of one brick row
        std::int64_t m_z0 = 0, m_z1 = 0, m_y0 = 0, m_y1 = 0, m_xa = 0;
        bool m_bStarted = false;
        bool m_bDone = false;
        size_t m_nLimit = 1;
        std::int64_t m_nExtra = 0;  // tiles taken from the share of all copies
        std::vector<StRun> m_runs;
        std::vector<CVirtualBuffer::CTile*> m_tiles;
    };

    // A paged image of the type and size whose tile store keeps budget bytes
    // of tiles in memory; its page file is a temporary page file. CException
    // "Could not create temporary file '%1'!" when that cannot be made;
    // CExBadParam when the budget holds no page or the page count exceeds
    // 32 bits.
    CVirtualImage(const CType& type, const CSize& size, std::uint32_t budget);
    // The same over a caller's page store of channels * bx * by * bz pages of
    // 32768 * bytes per channel bytes, which the image takes over (deleted
    // when the constructor fails, too).
    CVirtualImage(const CType& type, const CSize& size, std::uint32_t budget, IPageFile* pageFile);
    // Frees the attributes, the tile store (its paging threads end), then the
    // page file: the pixels end with the image.
    ~CVirtualImage() override;
    CVirtualImage(const CVirtualImage&) = delete;
    CVirtualImage& operator=(const CVirtualImage&) = delete;

    // acquire true raises CExBadParam "Cannot auto-acquire a CVirtualImage!".
    // The const form gives a read-only access object.
    const CAccess* CreateAccess(bool acquire) const override;
    CAccess* CreateAccess(bool acquire) override;
    const CValueMap& Attributes() const override { return *m_pAttributes; }
    CValueMap& Attributes() override { return *m_pAttributes; }
    const CType& Type() const override { return m_type; }
    const CSize& Size() const override { return m_size; }

    // Copy one channel of the box from start to end (inclusive) out of the
    // image or into it; element (x, y, z) is at the caller's address +
    // (x - start.x) * stride.x + (y - start.y) * stride.y + (z - start.z) *
    // stride.z (tight strides in the forms without). The box is checked like
    // an acquired region (same messages). Every brick the box touches is
    // taken once per call and one at a time.
    virtual void Export(const CPos& start, const CPos& end, int channel, void* dest, const CSize& destStride) const;
    virtual void Export(const CPos& start, const CPos& end, int channel, void* dest) const;
    virtual void Import(const CPos& start, const CPos& end, int channel, const void* src, const CSize& srcStride);
    virtual void Import(const CPos& start, const CPos& end, int channel, const void* src);
    // The same extents as the const form (not writable).
    virtual const CSize& Size() { return m_size; }

    const CSize& BrickSize() const { return m_brickSize; }
    const CSize& BrickStrides() const { return m_brickStride; }
    const CSize& BrickCounts() const { return m_brickCount; }
    const CSize& BrickIndexStrides() const { return m_brickIndexStride; }
    std::uint32_t PageCount() const;
    std::uint32_t PageSize() const;
    // The page holding element (x, y, z) of a channel.
    std::uint32_t PageIndex(int channel, std::int64_t x, std::int64_t y, std::int64_t z) const;
    const CVirtualBuffer& Buffer() const { return *m_pBuffer; }

private:
    void Init(std::uint32_t budget);
    void InitOrFree(std::uint32_t budget);
    // Throws the access object's region messages for a box outside the image.
    void CheckBox(const CPos& start, const CPos& end, const char* function) const;
    void CopyBox(const CPos& start, const CPos& end, int channel, unsigned char* ext, const CSize& extStride,
                 bool toImage) const;
    static void CopyBand(const CPos& s, std::int64_t z0, std::int64_t z1, std::int64_t y0, std::int64_t y1,
                         const StRun* runs, size_t count, unsigned char* ext, const CSize& es, std::int64_t bpc,
                         bool packed, bool stream, bool toImage);
    // Boxes of this many bytes and more are copied past the caches.
    static constexpr std::uint64_t c_nStreamBytes = std::uint64_t(8) << 20;
    // How many tiles one copy would hold at a time: an eighth of the tiles
    // (at least one, at most c_nHoldMax); fewer when copies running at the
    // same time already hold their share.
    static constexpr size_t c_nHoldMax = 64;
    size_t HoldLimit() const;
    // The tiles beyond the first that a copy or walk may hold, taken from
    // the share of all copies (given back with ReturnExtra).
    std::int64_t TakeExtra() const;
    void ReturnExtra(std::int64_t n) const { m_nExtraHeld -= n; }

    CValueMap* m_pAttributes = nullptr;
    CVirtualBuffer* m_pBuffer = nullptr;
    // Tiles lent to access objects now, and how many may be.
    mutable std::atomic<std::int64_t> m_nLent{0};
    std::int64_t m_nLendLimit = 0;
    // Tiles held by copies beyond the one each copy may always hold, and how
    // many may be: copies running at the same time share a quarter of the
    // tiles, so that together they cannot hold every tile.
    mutable std::atomic<std::int64_t> m_nExtraHeld{0};
    std::int64_t m_nExtraLimit = 0;
    CType m_type;
    CSize m_size;
    CSize m_brickSize;
    CSize m_brickStride;
    CSize m_brickCount;
    CSize m_brickIndexStride;
    IPageFile* m_pPageFile = nullptr;
};

}  // namespace TELV
