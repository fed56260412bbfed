#include "korlib2core/FileIo/CVirtualBuffer.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "korlib2core/FileIo/IPageFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"

namespace TELV {

// ---- tiles and tile lists ----

CVirtualBuffer::CTile::CTile() = default;

CVirtualBuffer::CTile::CTile(unsigned char* data) : m_pData(data) {}

CVirtualBuffer::CTile::~CTile() = default;

void CVirtualBuffer::CTileList::PushFront(CTile* tile) {
    tile->m_eList = m_eId;
    tile->m_pPrev = nullptr;
    tile->m_pNext = m_pFront;
    if (m_pFront) m_pFront->m_pPrev = tile;
    else m_pBack = tile;
    m_pFront = tile;
    ++m_nSize;
}

void CVirtualBuffer::CTileList::PushBack(CTile* tile) {
    tile->m_eList = m_eId;
    tile->m_pNext = nullptr;
    tile->m_pPrev = m_pBack;
    if (m_pBack) m_pBack->m_pNext = tile;
    else m_pFront = tile;
    m_pBack = tile;
    ++m_nSize;
}

void CVirtualBuffer::CTileList::Remove(CTile* tile) {
    if (tile->m_bInCleanRun) {
        // The run stays contiguous: its front moves back by one when the
        // front itself goes.
        tile->m_bInCleanRun = false;
        if (--m_nCleanRun == 0) m_pCleanRunFront = nullptr;
        else if (tile == m_pCleanRunFront) m_pCleanRunFront = tile->m_pNext;
    }
    if (tile->m_pPrev) tile->m_pPrev->m_pNext = tile->m_pNext;
    else m_pFront = tile->m_pNext;
    if (tile->m_pNext) tile->m_pNext->m_pPrev = tile->m_pPrev;
    else m_pBack = tile->m_pPrev;
    tile->m_pPrev = tile->m_pNext = nullptr;
    tile->m_eList = CTile::L_NONE;
    --m_nSize;
}

CVirtualBuffer::CTile* CVirtualBuffer::CTileList::ExtendCleanRun(size_t limit) {
    CTile* tile = m_pCleanRunFront ? m_pCleanRunFront->m_pPrev : m_pBack;
    while (tile != nullptr && m_nCleanRun < limit && !tile->IsDirty() && !tile->m_bMoving) {
        tile->m_bInCleanRun = true;
        m_pCleanRunFront = tile;
        ++m_nCleanRun;
        tile = tile->m_pPrev;
    }
    return tile;
}

CVirtualBuffer::CTile* CVirtualBuffer::CTileList::PopBack() {
    CTile* tile = m_pBack;
    if (tile) Remove(tile);
    return tile;
}

void CVirtualBuffer::CTileList::Clear() {
    while (m_pFront) Remove(m_pFront);
}

// ---- the paging threads ----

class CVirtualBuffer::CDaemonThread : public CThread {
public:
    explicit CDaemonThread(CVirtualBuffer& buffer) : CThread(TP_NORMAL, nullptr), m_buffer(buffer) {}
    ~CDaemonThread() override { Halt(); }
    // Sets the halt flag and waits for the thread to end.
    void Halt() {
        {
            std::lock_guard<std::mutex> guard(m_buffer.m_lock);
            m_buffer.m_bHaltDaemon = true;
        }
        m_buffer.m_daemonWake.notify_all();
        Wait();
    }

protected:
    bool _Run() override {
        m_buffer.DaemonLoop();
        return true;
    }

private:
    CVirtualBuffer& m_buffer;
};

class CVirtualBuffer::CLaundry : public CThread {
public:
    explicit CLaundry(CVirtualBuffer& buffer) : CThread(TP_NORMAL, nullptr), m_buffer(buffer) {}
    ~CLaundry() override { Halt(); }
    void Halt() {
        {
            std::lock_guard<std::mutex> guard(m_buffer.m_lock);
            m_buffer.m_bHaltLaundry = true;
        }
        m_buffer.m_laundryWake.notify_all();
        Wait();
    }

protected:
    bool _Run() override {
        m_buffer.LaundryLoop();
        return true;
    }

private:
    CVirtualBuffer& m_buffer;
};

// ---- the buffer ----

CVirtualBuffer::CVirtualBuffer(IPageFile* pageFile, std::uint32_t capacity) : m_pPageFile(pageFile) {
    if (!pageFile)
        throw CExBadParam(TELV_EXLOC0("TELV::CVirtualBuffer::CVirtualBuffer"), "No page file given!");
    const std::uint32_t pageSize = pageFile->PageSize();
    if (pageSize == 0 || capacity < pageSize)
        throw CExBadParam(TELV_EXLOC0("TELV::CVirtualBuffer::CVirtualBuffer"),
                          CString("The capacity (%1 bytes) must hold at least one page of %2 bytes!")
                              .Arg(static_cast<unsigned long long>(capacity))
                              .Arg(static_cast<unsigned long long>(pageSize)));
    m_tiles.resize(capacity / pageSize);
    // Tiles lie a cache line more than a page apart. Callers walk the same
    // row of several tiles side by side (a row of an image across its
    // bricks); with tiles a power of two apart, those rows would all fall
    // into the same cache sets and evict each other.
    m_nTileStride = m_tiles.size() > 1 ? static_cast<size_t>(pageSize) + c_nTileGap : pageSize;
    m_nCapacity = capacity;
    const size_t bytes = std::max<size_t>(capacity, m_tiles.size() * m_nTileStride);
    m_memory.Resize(bytes, 64);
    // Tiles are walked row by row across their planes and copied whole to
    // and from the page file: in huge pages a tile takes one TLB entry
    // instead of one per 4 KiB.
    AdviseHugePages(m_memory.Ptr(), bytes, std::uint64_t(8) << 20);
    m_pageTable.assign(pageFile->NumberOfPages(), nullptr);
    m_nLookAhead = std::max<size_t>(1, m_tiles.size() / 16);
    m_nWakeBelow = std::max<size_t>(1, m_nLookAhead / 2);
    m_nBehindWindow = m_tiles.size() >= 16 ? m_tiles.size() / 4 : 0;
    _InitPageTable();
    _CreateThreads();
}

CVirtualBuffer::~CVirtualBuffer() {
    if (m_pDaemon) m_pDaemon->Halt();
    if (m_pLaundry) m_pLaundry->Halt();
    m_pDaemon.reset();
    m_pLaundry.reset();
    m_tiles.clear();
    m_memory.Free();
}

std::int64_t CVirtualBuffer::PageSize() const { return m_pPageFile->PageSize(); }

std::int64_t CVirtualBuffer::NumberOfPages() const { return m_pPageFile->NumberOfPages(); }

void CVirtualBuffer::_InitPageTable() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_free.Clear();
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i] = std::make_unique<CTile>(m_memory.Ptr() + i * m_nTileStride);
        m_tiles[i]->m_pOwner = this;
        m_free.PushFront(m_tiles[i].get());
    }
    m_inUse.Clear();
    m_released.Clear();
    m_laundering.Clear();
    m_dirty.Clear();
}

void CVirtualBuffer::_CreateThreads() {
    m_pDaemon = std::make_unique<CDaemonThread>(*this);
    m_pLaundry = std::make_unique<CLaundry>(*this);
    m_pDaemon->Create();
    m_pLaundry->Create();
}

CVirtualBuffer::CTileList& CVirtualBuffer::ListOf(CTile* tile) {
    switch (tile->m_eList) {
    case CTile::L_INUSE: return m_inUse;
    case CTile::L_RELEASED: return m_released;
    case CTile::L_DIRTY: return m_dirty;
    case CTile::L_LAUNDERING: return m_laundering;
    default: return m_free;
    }
}

// The daemon has work once the tiles that are free or on their way to becoming
// free have dropped below half the look-ahead (to none for a look-ahead of
// one) and a released tile can be given up; it then refills the look-ahead in
// one go, so that it is not woken for every single tile. Waking and working
// use this one test, so a wake-up for any other reason changes nothing.
// Called with the buffer lock held.
bool CVirtualBuffer::DaemonHasWork() const {
    return !m_released.Empty() && !m_released.Back()->m_bMoving && m_dirty.Size() + m_laundering.Size() + m_free.Size() < m_nWakeBelow;
}

void CVirtualBuffer::WakeDaemonIfNeeded() {
    if (DaemonHasWork()) m_daemonWake.notify_one();
}

void CVirtualBuffer::RaisePagingError(std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<CException> cause = std::move(m_pPagingError);
    const std::uint64_t page = m_nErrorPage;
    lock.unlock();
    throw CExIo(TELV_EXLOC0("TELV::CVirtualBuffer::Request"), *cause,
                CString("Page %1 of the virtual buffer could not be written to its page file!")
                    .Arg(static_cast<unsigned long long>(page)));
}

// Brings a page into a tile without holding the buffer lock: the tile is
// already mapped, in use by the requester and marked as loading, so that the
// paging threads leave it alone and other requests of the page wait. On every
// way out the lock is taken again; a failed load leaves the tile blank and
// free and the page not resident.
class CVirtualBuffer::CLoadGuard {
public:
    CLoadGuard(CVirtualBuffer& buffer, std::unique_lock<std::mutex>& lock, CTile* tile, std::uint32_t index)
        : m_buffer(buffer), m_lock(lock), m_tile(tile), m_index(index) {
        m_tile->m_bMoving = true;
        m_lock.unlock();
    }
    ~CLoadGuard() {
        m_lock.lock();
        m_tile->m_bMoving = false;
        if (!m_bLoaded) {
            m_buffer.m_pageTable[m_index] = nullptr;
            m_buffer.m_inUse.Remove(m_tile);
            m_tile->m_nUsers.store(0);
            m_tile->m_bAssigned = false;
            m_buffer.m_free.PushBack(m_tile);
        }
        m_buffer.m_tileWake.notify_all();
    }
    CLoadGuard(const CLoadGuard&) = delete;
    CLoadGuard& operator=(const CLoadGuard&) = delete;
    void Loaded() { m_bLoaded = true; }

private:
    CVirtualBuffer& m_buffer;
    std::unique_lock<std::mutex>& m_lock;
    CTile* m_tile;
    std::uint32_t m_index;
    bool m_bLoaded = false;
};

CVirtualBuffer::CTile* CVirtualBuffer::Request(std::uint32_t index, bool load) {
    if (index >= m_pageTable.size())
        throw CExBadParam(TELV_EXLOC0("TELV::CVirtualBuffer::Request"),
                          CString("Page %1 is out of range (the buffer holds %2 pages)!")
                              .Arg(static_cast<unsigned long long>(index))
                              .Arg(static_cast<unsigned long long>(m_pageTable.size())));
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_pPagingError) RaisePagingError(lock);
        CTile* tile = m_pageTable[index];
        if (tile) {
            if (tile->m_bMoving) {  // being read by another request, or written by the laundry
                m_tileWake.wait(lock);
                continue;
            }
            // Resident: a tile without users comes back from wherever it waits.
            if (tile->m_nUsers.load() == 0) {
                ListOf(tile).Remove(tile);
                m_inUse.PushFront(tile);
                WakeDaemonIfNeeded();
            }
            tile->IncUsers();
            return tile;
        }
        if (m_free.Empty() && !m_released.Empty() && !m_released.Back()->IsDirty()) {
            // The tile released longest ago is clean (written behind, or
            // never changed): it is taken here rather than waiting for the
            // daemon to give it up.
            CTile* oldest = m_released.PopBack();
            m_free.PushBack(oldest);
            if (m_nBehindWindow > 0 && m_bGivenUp) m_laundryWake.notify_one();  // the write-behind window moved on
        }
        if (!m_free.Empty()) {
            tile = m_free.PopBack();
            if (tile->m_bAssigned) m_pageTable[tile->m_nPage.load()] = nullptr;
            else tile->m_bAssigned = true;
            tile->m_nPage.store(index);
            tile->m_bDirty.store(false);
            tile->m_nUsers.store(1);
            m_pageTable[index] = tile;
            m_inUse.PushFront(tile);
            WakeDaemonIfNeeded();
            if (load) {
                CLoadGuard guard(*this, lock, tile, index);
                m_pPageFile->PageIn(tile->m_pData, index);
                guard.Loaded();
            }
            return tile;
        }
        // No free tile: wait until the paging threads free one, an error is
        // recorded, or another request brings the page in.
        WakeDaemonIfNeeded();
        m_tileWake.wait(lock);
    }
}

void CVirtualBuffer::Release(CTile* tile) {
    if (!tile || tile->m_pOwner != this)
        throw CExBadParam(TELV_EXLOC0("TELV::CVirtualBuffer::Release"), "The tile does not belong to this buffer!");
    std::lock_guard<std::mutex> guard(m_lock);
    if (tile->m_nUsers.load() == 0)
        throw CExBadParam(TELV_EXLOC0("TELV::CVirtualBuffer::Release"), "The tile has no users to release!");
    if (tile->DecUsers() == 0) {
        m_inUse.Remove(tile);
        m_released.PushFront(tile);
        WakeDaemonIfNeeded();
        if (m_nBehindWindow > 0 && m_bGivenUp && !m_bBehindPaused && tile->IsDirty()) m_laundryWake.notify_one();
    }
}

CVirtualBuffer::StListSizes CVirtualBuffer::ListSizes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return StListSizes{m_inUse.Size(), m_released.Size(), m_dirty.Size(), m_laundering.Size(), m_free.Size()};
}

void CVirtualBuffer::DaemonLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_daemonWake.wait(lock, [this] { return m_bHaltDaemon || DaemonHasWork(); });
        if (m_bHaltDaemon) return;
        // The tiles released longest ago are given up, one after the other,
        // until the look-ahead is full again.
        while (!m_released.Empty() && m_dirty.Size() + m_laundering.Size() + m_free.Size() < m_nLookAhead) {
            // A tile being written behind is given up once its write ends.
            if (m_released.Back()->m_bMoving) break;
            CTile* tile = m_released.PopBack();
            m_bGivenUp = true;
            if (tile->IsDirty()) {
                m_dirty.PushFront(tile);
                m_laundryWake.notify_one();
            } else {
                m_free.PushFront(tile);
                m_tileWake.notify_all();
            }
        }
        // The write-behind window moved on to tiles released later.
        if (m_nBehindWindow > 0) m_laundryWake.notify_one();
    }
}

void CVirtualBuffer::LaundryLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        CTile* behind = nullptr;
        m_laundryWake.wait(lock, [this, &behind] {
            if (m_bHaltLaundry || !m_dirty.Empty()) return true;
            behind = WriteBehindCandidate();
            return behind != nullptr;
        });
        if (m_bHaltLaundry) return;
        if (m_dirty.Empty()) {
            WriteBehind(lock, behind);
            continue;
        }
        while (!m_dirty.Empty()) {
            CTile* tile = m_dirty.PopBack();
            m_laundering.PushFront(tile);
            const std::uint64_t page = tile->m_nPage.load();
            // The page is written straight from the tile. While it is moving,
            // a request of the page waits, so the bytes cannot change under
            // the write and the tile stays where it is.
            tile->m_bMoving = true;

            lock.unlock();
            std::unique_ptr<CException> failure;
            try {
                m_pPageFile->PageOut(tile->m_pData, static_cast<size_t>(page));
            } catch (abi::__forced_unwind&) {
                lock.lock();
                tile->m_bMoving = false;
                throw;
            } catch (const CException& ex) {
                failure = std::make_unique<CException>(ex);
            } catch (const std::exception& ex) {
                failure = std::make_unique<CExIo>(TELV_EXLOC0("TELV::CVirtualBuffer::CLaundry::_Run"), ex.what());
            } catch (...) {
                failure = std::make_unique<CExIo>(TELV_EXLOC0("TELV::CVirtualBuffer::CLaundry::_Run"),
                                                  "Unknown error while writing a page!");
            }
            lock.lock();

            tile->m_bMoving = false;
            m_laundering.Remove(tile);
            const bool failed = failure != nullptr;
            if (!failed) {
                m_bBehindPaused = false;
                tile->MarkClean();
                m_free.PushFront(tile);
            } else {
                // Kept resident and dirty: nothing is lost, and it is written
                // again when it is given up next.
                m_released.PushFront(tile);
                if (!m_pPagingError) {
                    m_pPagingError = std::move(failure);
                    m_nErrorPage = page;
                }
            }
            m_tileWake.notify_all();
            if (failed) {
                // A failing page file is not hammered: wait a little before
                // the next attempt.
                m_laundryWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_bHaltLaundry; });
            }
            WakeDaemonIfNeeded();
        }
    }
}

CVirtualBuffer::CTile* CVirtualBuffer::WriteBehindCandidate() {
    // Only once tiles are being given up: a buffer whose pages all fit
    // keeps its dirty tiles without writing them.
    if (!m_bGivenUp || m_bBehindPaused || m_dirty.Size() + m_laundering.Size() + m_free.Size() > 2 * m_nLookAhead) return nullptr;
    // The clean tiles at the back (written behind already, or never
    // changed) are passed once, not at every search: the released list
    // remembers them as its clean run.
    CTile* tile = m_released.ExtendCleanRun(m_nBehindWindow);
    for (size_t seen = m_released.CleanRun(); tile != nullptr && seen < m_nBehindWindow; tile = tile->m_pPrev, ++seen)
        if (tile->IsDirty() && !tile->m_bMoving) return tile;
    return nullptr;
}

// Writes a released dirty tile without giving it up. It stays in its place
// among the released tiles, moving: a request of its page waits, the daemon
// does not give it up, so its bytes cannot change under the write.
void CVirtualBuffer::WriteBehind(std::unique_lock<std::mutex>& lock, CTile* tile) {
    tile->m_bMoving = true;
    const std::uint64_t page = tile->m_nPage.load();
    lock.unlock();
    bool written = false;
    try {
        m_pPageFile->PageOut(tile->m_pData, static_cast<size_t>(page));
        written = true;
    } catch (abi::__forced_unwind&) {
        lock.lock();
        tile->m_bMoving = false;
        throw;
    } catch (...) {
        // Not reported: the tile keeps its bytes, and the write when it is
        // given up reports the failure if it persists.
    }
    lock.lock();
    tile->m_bMoving = false;
    if (written) tile->MarkClean();
    else m_bBehindPaused = true;
    m_tileWake.notify_all();
    WakeDaemonIfNeeded();
}

}  // namespace TELV
