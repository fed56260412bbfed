// A page store spread over temporary files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "korlib2core/FileIo/IPageFile.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class CFile;

// Pages of a fixed size in temporary files of at most 2^31 bytes each: every
// file holds page size * (2^31 / page size) bytes, and a page lies whole in
// one file (page p at byte p * page size of the concatenated files).
//
// The files are created in the system's temporary directory ($TMPDIR, else
// /tmp) with names beginning with "vb", mode 0600, and are removed from the
// directory as soon as they are open: they vanish with the object, and with
// the process if it dies.
//
// A page never paged out reads as zeros. A page that cannot be read or written
// whole raises CExIo from PageIn or PageOut ("Could not read page %1 from the
// page file!", "Could not write page %1 to the page file!"). A page whose last
// PageOut failed is never handed out as if it were intact: until a PageOut of
// it succeeds, PageIn raises CExIo "Page %1 of the page file is incomplete:
// its last write failed!" instead of giving zeros, stale or mixed bytes.
//
// PageIn and PageOut may run at the same time from different threads, also
// on pages of the same file: pages are moved with positional reads and writes,
// which share no file position, and the store lock guards only the written
// marks. A page must not be paged in while it is paged out (the virtual buffer
// never does that).
class CTmpPageFile : public IPageFile {
public:
    // The page size must lie between 1 and 2^31 bytes (CExBadParam otherwise).
    // A file that cannot be created raises CException "Could not create
    // temporary file '%1'!" with the file's path.
    CTmpPageFile(std::uint32_t pageCount, std::uint32_t pageSize);
    ~CTmpPageFile() override;

    std::uint32_t PageSize() const override { return m_nPageSize; }
    std::uint32_t NumberOfPages() const override { return m_nPageCount; }
    // A page number at or beyond the page count raises CExBadParam.
    void PageIn(unsigned char* destination, size_t page) override;
    void PageOut(unsigned char* source, size_t page) override;

    std::uint32_t BytesPerFile() const { return m_nBytesPerFile; }
    size_t NumberOfFiles() const { return m_files.size(); }

private:
    // File index and byte offset of a page.
    void Locate(size_t page, size_t& file, std::uint64_t& offset) const;
    void CheckPage(size_t page, const char* function) const;

    std::uint32_t m_nPageCount;
    std::uint32_t m_nPageSize;
    std::vector<std::unique_ptr<CFile>> m_files;
    std::uint32_t m_nBytesPerFile = 0;
    std::vector<bool> m_written;
    std::vector<bool> m_damaged;  // the last PageOut of the page failed
    mutable CCriticalSection m_storeLock;
};

}  // namespace TELV
