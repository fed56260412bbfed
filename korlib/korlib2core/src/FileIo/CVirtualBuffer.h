// A large array of pages of which only a fixed number is kept in memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Thread/CThread.h"

namespace TELV {

class CException;
class IPageFile;

// Presents the pages of a page file while keeping at most capacity / page
// size of them in memory, in tiles. A caller asks for a page with Request,
// gets the tile that holds it, works on Ptr(), calls MarkDirty when it wrote,
// and gives the tile back with Release (every Request is paired with exactly
// one Release; the tile pointer must not be used after it).
//
// Two paging threads do the rest: the daemon picks the tile to give up and
// the laundry writes dirty tiles to the page file. The requesting thread never
// writes anything back itself. Eviction is lazy: tiles stay resident after
// their last Release, and the daemon gives one up (the one released longest
// ago) only when no tile is free or on its way to becoming free; a buffer of
// many tiles keeps a sixteenth of them on their way (at least one), so that
// writing back overlaps with the work of the requests. The paging threads
// sleep on condition variables and are woken by the changes they wait for.
//
// Write-behind: when the laundry has no dirty tile to write and tiles are
// being given up (the daemon has given up a tile, and no more than twice the
// look-ahead is free or on its way to becoming free), it writes the dirty ones among the tiles released longest
// ago (a quarter of the tiles, for buffers of 16 tiles and more) without
// giving them up: they stay
// resident and in their place among the released tiles, and become clean, so
// that they can be given up without a write when tiles run short (the
// daemon waits while the tile it would give up next is being written). A write-behind that fails is not reported: the
// tile stays dirty and resident, write-behind pauses until a page-out
// succeeds, and the failure is reported when the tile is written on being
// given up.
//
// Every tile is in exactly one of five lists: in use (tiles with users),
// released (resident, no users, most recently released at the front), dirty
// (waiting to be written), laundering (being written) and free (clean and
// reusable, those that waited longest at the back). A tile moves free -> in
// use (Request of a page that is not resident) -> released (last Release) ->
// dirty (daemon, when dirty) or free (daemon, when clean); dirty ->
// laundering -> free (laundry). A Request of a resident page takes its tile
// back into the in-use list from wherever it is; the laundry writes a page
// straight from its tile, and a Request of a page that is being written waits
// for that write to end.
//
// A request that finds no free tile takes the tile released longest ago
// itself when that one is clean; it waits for the paging threads only when
// that tile is dirty.
//
// Page-ins run without the buffer lock: other requests and the paging threads
// go on meanwhile, and further requests of a page that is being read wait
// until it is there.
//
// Paging errors are never silent. A page that cannot be read raises from the
// Request that needed it. A page that cannot be written stays dirty and
// resident (it is tried again when it is evicted next), and the error is
// raised as CExIo by the next Request, also by a Request that waits for a
// free tile.
//
// A caller that holds every tile itself and requests another page waits
// forever: keep fewer tiles at once than NumberOfTiles. The page file must
// outlive the buffer. The destructor stops both threads (the laundry finishes
// the dirty list it is working on); tiles still dirty are not written back.
class CVirtualBuffer {
public:
    class CTileList;

    class CTile {
    public:
        CTile();
        explicit CTile(unsigned char* data);
        virtual ~CTile();
        CTile(const CTile&) = delete;
        CTile& operator=(const CTile&) = delete;

        unsigned char* Ptr() { return m_pData; }
        const unsigned char* Ptr() const { return m_pData; }
        // The page the tile holds (meaningful once it holds one).
        std::uint64_t AssignedPage() const { return m_nPage.load(std::memory_order_relaxed); }
        std::uint64_t Users() const { return m_nUsers.load(); }
        void IncUsers() { ++m_nUsers; }
        // Subtracts one user and returns the new count.
        std::uint64_t DecUsers() { return --m_nUsers; }
        bool IsDirty() const { return m_bDirty.load(); }
        void MarkDirty() { m_bDirty.store(true); }
        void MarkClean() { m_bDirty.store(false); }
        // Tiles are the same when their data pointers are.
        bool operator==(const CTile& other) const { return m_pData == other.m_pData; }
        bool operator!=(const CTile& other) const { return m_pData != other.m_pData; }

    private:
        friend class CVirtualBuffer;
        friend class CTileList;
        enum EnList : std::int32_t { L_NONE, L_INUSE, L_RELEASED, L_DIRTY, L_LAUNDERING, L_FREE };

        bool m_bAssigned = false;
        std::atomic<std::uint64_t> m_nPage{0};
        unsigned char* m_pData = nullptr;
        std::atomic<bool> m_bDirty{false};
        std::atomic<std::uint64_t> m_nUsers{0};
        // List membership, guarded by the buffer lock.
        const CVirtualBuffer* m_pOwner = nullptr;
        bool m_bMoving = false;  // the page is being read into the tile or written from it
        bool m_bInCleanRun = false;  // one of the clean tiles at the back of its list (see CTileList)
        EnList m_eList = L_NONE;
        CTile* m_pPrev = nullptr;
        CTile* m_pNext = nullptr;
    };

    // An intrusive list of tiles: insertion and removal in constant time.
    // It also remembers a run of tiles at its back that were found clean and
    // not moving (ExtendCleanRun), so that a search for the oldest dirty tile
    // need not pass them again; removing a tile shortens the run when the
    // tile is in it. Tiles in the run must stay clean and not moving while
    // they are in the list, and nothing is pushed at the back of a list
    // whose run is used.
    class CTileList {
    public:
        explicit CTileList(std::int32_t id) : m_eId(static_cast<CTile::EnList>(id)) {}
        bool Empty() const { return m_pFront == nullptr; }
        size_t Size() const { return m_nSize; }
        CTile* Front() const { return m_pFront; }
        CTile* Back() const { return m_pBack; }
        void PushFront(CTile* tile);
        void PushBack(CTile* tile);
        void Remove(CTile* tile);
        CTile* PopBack();
        void Clear();
        bool Holds(const CTile* tile) const { return tile->m_eList == m_eId; }
        // Extends the run of clean, not moving tiles at the back by the tiles
        // in front of it that are so, until it holds limit tiles; returns the
        // first tile in front of the run (null when the run reaches the front).
        CTile* ExtendCleanRun(size_t limit);
        size_t CleanRun() const { return m_nCleanRun; }

    private:
        CTile::EnList m_eId;
        CTile* m_pFront = nullptr;
        CTile* m_pBack = nullptr;
        size_t m_nSize = 0;
        CTile* m_pCleanRunFront = nullptr;  // the most recent tile of the run
        size_t m_nCleanRun = 0;
    };

    // Allocates capacity bytes of tile memory, sizes the page table to the
    // page file's pages and starts the paging threads. A null page file or a
    // capacity below one page raises CExBadParam.
    CVirtualBuffer(IPageFile* pageFile, std::uint32_t capacity);
    virtual ~CVirtualBuffer();
    CVirtualBuffer(const CVirtualBuffer&) = delete;
    CVirtualBuffer& operator=(const CVirtualBuffer&) = delete;

    std::int64_t PageSize() const;
    std::int64_t NumberOfPages() const;
    // The capacity the buffer was made with, in bytes (its tiles take a
    // cache line more per tile: see c_nTileGap).
    std::int64_t Capacity() const { return static_cast<std::int64_t>(m_nCapacity); }
    std::uint64_t NumberOfTiles() const { return m_tiles.size(); }

    // The tile that holds the page, with one more user. With load set a page
    // that is not resident is read from the page file; without it the tile
    // keeps the bytes it held (for a caller that overwrites the whole page).
    // An index at or beyond NumberOfPages raises CExBadParam; a pending
    // paging error raises CExIo.
    CTile* Request(std::uint32_t index, bool load);
    // Gives one use back. A null tile, a tile of another buffer or a tile
    // without users raises CExBadParam.
    void Release(CTile* tile);

    // Sizes of the five lists (in use, released, dirty, laundering, free),
    // read under the buffer lock; for diagnostics and tests.
    struct StListSizes {
        size_t inUse, released, dirty, laundering, free;
    };
    StListSizes ListSizes() const;

private:
    class CDaemonThread;
    class CLaundry;
    class CLoadGuard;
    friend class CLoadGuard;
    friend class CDaemonThread;
    friend class CLaundry;

    void _InitPageTable();
    void _CreateThreads();
    void DaemonLoop();
    void LaundryLoop();
    bool DaemonHasWork() const;
    // The dirty released tile the laundry writes behind next, or null.
    CTile* WriteBehindCandidate();
    void WriteBehind(std::unique_lock<std::mutex>& lock, CTile* tile);
    void WakeDaemonIfNeeded();
    CTileList& ListOf(CTile* tile);
    [[noreturn]] void RaisePagingError(std::unique_lock<std::mutex>& lock);

    // The bytes between the end of one tile and the start of the next.
    static constexpr size_t c_nTileGap = 64;

    CBuffer m_memory;
    size_t m_nTileStride = 0;
    size_t m_nCapacity = 0;
    std::vector<std::unique_ptr<CTile>> m_tiles;
    std::vector<CTile*> m_pageTable;
    CTileList m_inUse{CTile::L_INUSE};
    CTileList m_released{CTile::L_RELEASED};
    CTileList m_dirty{CTile::L_DIRTY};
    CTileList m_laundering{CTile::L_LAUNDERING};
    CTileList m_free{CTile::L_FREE};
    IPageFile* m_pPageFile;
    // How many tiles may be free or on their way to becoming free before the
    // daemon stops giving up released ones.
    size_t m_nLookAhead = 1;
    size_t m_nWakeBelow = 1;
    // How many of the tiles released longest ago the laundry writes behind
    // when it has nothing else to do; none for buffers of fewer than 16
    // tiles. Paused after a failed write-behind until a page-out succeeds.
    size_t m_nBehindWindow = 0;
    bool m_bBehindPaused = false;
    bool m_bGivenUp = false;  // the daemon has given up a tile

    // The buffer lock: page table, lists, halt flags and the pending error.
    mutable std::mutex m_lock;
    std::condition_variable m_daemonWake;   // the daemon may have work, or must halt
    std::condition_variable m_laundryWake;  // the dirty list is not empty, or halt
    std::condition_variable m_tileWake;     // a tile became free, or an error is pending
    bool m_bHaltDaemon = false;
    bool m_bHaltLaundry = false;
    std::unique_ptr<CException> m_pPagingError;
    std::uint64_t m_nErrorPage = 0;

    // Last, so that they are stopped before anything they use goes away.
    std::unique_ptr<CDaemonThread> m_pDaemon;
    std::unique_ptr<CLaundry> m_pLaundry;
};

}  // namespace TELV
