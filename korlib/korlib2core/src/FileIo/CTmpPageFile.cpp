#include "korlib2core/FileIo/CTmpPageFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"

namespace TELV {

IPageFile::~IPageFile() = default;

namespace {

constexpr std::uint64_t kMaxFileBytes = 2147483648ull;  // 2^31

// Moves all count bytes at offset through the transfer (pread or pwrite),
// again after an interruption; false on an error or a short transfer.
template <class Byte, class Transfer>
bool TransferAll(Transfer transfer, int fd, Byte* data, size_t count, std::uint64_t offset) {
    while (count > 0) {
        const ssize_t n = transfer(fd, data, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool ReadAll(int fd, unsigned char* data, size_t count, std::uint64_t offset) {
    return TransferAll(::pread, fd, data, count, offset);
}

bool WriteAll(int fd, const unsigned char* data, size_t count, std::uint64_t offset) {
    return TransferAll(::pwrite, fd, data, count, offset);
}

}  // namespace

CTmpPageFile::CTmpPageFile(std::uint32_t pageCount, std::uint32_t pageSize)
    : m_nPageCount(pageCount), m_nPageSize(pageSize) {
    if (pageSize == 0 || pageSize > kMaxFileBytes)
        throw CExBadParam(TELV_EXLOC0("TELV::CTmpPageFile::CTmpPageFile"),
                          CString("Invalid page size %1 (must lie between 1 and 2147483648)!")
                              .Arg(static_cast<unsigned long long>(pageSize)));
    CCriticalSectionGuard guard(m_storeLock);
    m_written.assign(pageCount, false);
    m_damaged.assign(pageCount, false);
    m_nBytesPerFile = static_cast<std::uint32_t>(pageSize * (kMaxFileBytes / pageSize));
    const std::uint64_t totalBytes = static_cast<std::uint64_t>(pageCount) * pageSize;
    const std::uint64_t fileCount = (totalBytes + m_nBytesPerFile - 1) / m_nBytesPerFile;
    for (std::uint64_t i = 0; i < fileCount; ++i) {
        const CString name = CFile::GetTmpFileName("vb", nullptr);
        std::unique_ptr<CFile> file;
        if (!name.empty()) {
            file = std::make_unique<CFile>(name.c_str(), CFile::FM_READWRITE, false);
            // The open file stays usable; its name is not needed any more.
            CFile::Delete(name.c_str());
        }
        if (!file || !file->IsOpen() || !file->IsGood()) {
            const CString shown = name.empty() ? CFile::TmpDirectory() + "/vbXXXXXX.tmp" : name;
            throw CException(TELV_EXLOC0("TELV::CTmpPageFile::CTmpPageFile"),
                             CString("Could not create temporary file '%1'!").Arg(shown));
        }
        m_files.push_back(std::move(file));
    }
}

CTmpPageFile::~CTmpPageFile() {
    CCriticalSectionGuard guard(m_storeLock);
    for (auto& file : m_files) {
        // Emptied first: its pages are dropped unwritten. Closed as they
        // are, ext4 would start writing all of them to the disk (a file
        // that was truncated when opened gets its delayed blocks written at
        // close), and the system would wait for that before freeing them.
        (void)::ftruncate(::fileno(file->Handle()), 0);
        file->Close();
        file.reset();
    }
}

void CTmpPageFile::CheckPage(size_t page, const char* function) const {
    if (page >= m_nPageCount)
        throw CExBadParam(TELV_EXLOC0(function), CString("Page %1 is out of range (the page file holds %2 pages)!")
                                                     .Arg(static_cast<unsigned long long>(page))
                                                     .Arg(static_cast<unsigned long long>(m_nPageCount)));
}

void CTmpPageFile::Locate(size_t page, size_t& file, std::uint64_t& offset) const {
    const std::uint64_t byte = static_cast<std::uint64_t>(page) * m_nPageSize;
    file = static_cast<size_t>(byte / m_nBytesPerFile);
    offset = byte % m_nBytesPerFile;
}

void CTmpPageFile::PageIn(unsigned char* destination, size_t page) {
    CheckPage(page, "TELV::CTmpPageFile::PageIn");
    bool written, damaged;
    {
        CCriticalSectionGuard guard(m_storeLock);
        written = m_written[page];
        damaged = m_damaged[page];
    }
    if (damaged)
        throw CExIo(TELV_EXLOC0("TELV::CTmpPageFile::PageIn"),
                    CString("Page %1 of the page file is incomplete: its last write failed!")
                        .Arg(static_cast<unsigned long long>(page)));
    if (!written) {
        std::memset(destination, 0, m_nPageSize);
        return;
    }
    size_t file;
    std::uint64_t offset;
    Locate(page, file, offset);
    if (!ReadAll(::fileno(m_files[file]->Handle()), destination, m_nPageSize, offset))
        throw CExIo(TELV_EXLOC0("TELV::CTmpPageFile::PageIn"),
                    CString("Could not read page %1 from the page file!").Arg(static_cast<unsigned long long>(page)));
}

void CTmpPageFile::PageOut(unsigned char* source, size_t page) {
    CheckPage(page, "TELV::CTmpPageFile::PageOut");
    {
        CCriticalSectionGuard guard(m_storeLock);
        m_written[page] = true;
    }
    size_t file;
    std::uint64_t offset;
    Locate(page, file, offset);
    const bool complete = WriteAll(::fileno(m_files[file]->Handle()), source, m_nPageSize, offset);
    {
        // A page whose write failed holds neither its old nor its new bytes
        // (or, inside the file, possibly the old ones): it is not handed out
        // as if it were intact until a write of it succeeds.
        CCriticalSectionGuard guard(m_storeLock);
        m_damaged[page] = !complete;
    }
    if (!complete)
        throw CExIo(TELV_EXLOC0("TELV::CTmpPageFile::PageOut"),
                    CString("Could not write page %1 to the page file!").Arg(static_cast<unsigned long long>(page)));
}

}  // namespace TELV
