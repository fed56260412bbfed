/*
 * Gives writers an ostream whose bytes reach the target only when Close or Commit succeeds. The
 * stream owns a buffer object that collects output and passes it to a temporary file, or directly
 * to a character device when that option is set. The first error text is kept, and from then on
 * nothing more is written. Close drains the buffer and renames the file into place, while
 * destruction without Close drops the output.
 */
#include "korlib2core/FileIo/CAtomicOStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/System/CException.h"

namespace TELV {

// The buffer writes through the temporary file's descriptor with
// CAtomicFile::Write, so that every write is checked and its reason kept.
class CAtomicOStream::CBuf : public std::streambuf {
public:
    CBuf(const std::string& target, unsigned options) : m_target(target), m_buffer(1 << 16) {
        struct stat st {};
        // stat follows links, so a link to a character device is written in place too.
        if ((options & c_writeDevicesInPlace) && ::stat(target.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
            m_device = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
            if (m_device < 0) {
                m_error = "Could not open file '" + target + "'!";
                return;
            }
        } else {
            try {
                // Only the suffix option is passed on, so a failed open throws here and its text
                // becomes the stream's error.
                m_pFile = std::make_unique<CAtomicFile>(target.c_str(), 0666,
                                                        options & (CAtomicFile::c_keepNameAsSuffix));
            } catch (const CException& e) {
                m_error = e.what();
                return;
            }
        }
        // Reached only when something is open. Otherwise the put area stays null, and the first
        // character goes to overflow, which fails.
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

    ~CBuf() override {
        if (m_device >= 0) ::close(m_device);
    }

    bool IsOpen() const { return m_pFile != nullptr || m_device >= 0; }
    const std::string& Error() const { return m_error; }

    bool Close() {
        if (m_bClosed) return m_error.empty();
        if (!IsOpen()) {
            m_bClosed = true;
            return false;
        }
        // Drain refuses once m_bClosed is set, so the last buffered bytes must go out before the
        // flag changes.
        const bool drained = m_error.empty() && Drain();
        m_bClosed = true;
        if (m_device >= 0) {
            // A close error is recorded only if draining worked, so that an earlier reason is not
            // overwritten.
            if (::close(m_device) != 0 && drained) SetError(errno);
            m_device = -1;
        } else if (drained) {
            try {
                m_pFile->Commit();
            } catch (const CException& e) {
                m_error = e.what();
            }
        }
        if (!m_error.empty() && m_pFile) m_pFile->Discard();
        setp(nullptr, nullptr);
        return m_error.empty();
    }

    void Discard() {
        if (m_pFile) m_pFile->Discard();
        // After a successful Close the error stays empty, so the destructor's Discard does not
        // turn success into failure.
        if (!m_bClosed && m_error.empty()) m_error = "The file was not written.";
        m_bClosed = true;
        setp(nullptr, nullptr);
    }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (!Usable()) return 0;
        const std::streamsize room = epptr() - pptr();
        // With 65000 of the 65536 bytes used, room is 536: a piece of 500 is copied, while one of
        // 600 first drains the 65000 and is then written directly, which keeps the order.
        if (n <= room) {
            std::memcpy(pptr(), s, static_cast<size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        // Large pieces go straight to the file after what is buffered.
        if (!Drain() || !Put(s, static_cast<size_t>(n))) return 0;
        return n;
    }

    // A flush moves bytes to the temporary file only; the target keeps its old content until
    // Close.
    int sync() override { return Drain() ? 0 : -1; }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        // Buffered bytes belong at the old position, so they go out before the offset moves. This
        // also makes tellp right: with 100 bytes buffered at offset 0, lseek reports 100 after the
        // drain.
        if (!Drain()) return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(m_device >= 0 ? m_device : m_pFile->Descriptor(), static_cast<off_t>(off), whence);
        if (at < 0) return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(at));
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }

private:
    bool Usable() const { return IsOpen() && m_error.empty() && !m_bClosed; }

    void SetError(int error) {
        m_error = "Error writing file '" + m_target + "' (" + std::strerror(error) + ")!";
        // Without a put area each later character ends in overflow, which reports the failure.
        setp(nullptr, nullptr);
    }

    bool Put(const char* data, size_t n) {
        if (m_device >= 0) {
            while (n > 0) {
                const ssize_t done = ::write(m_device, data, n);
                if (done < 0 && errno == EINTR) continue;
                // A result of 0 counts as an I/O error, since retrying it could loop forever.
                if (done <= 0) {
                    SetError(done < 0 ? errno : EIO);
                    return false;
                }
                data += done;
                n -= static_cast<size_t>(done);
            }
            return true;
        }
        try {
            m_pFile->Write(data, n);
            return true;
        } catch (const CException& e) {
            m_error = e.what();
            setp(nullptr, nullptr);
            return false;
        }
    }

    // Writes out what is buffered.
    bool Drain() {
        if (!Usable()) return false;
        const size_t n = static_cast<size_t>(pptr() - pbase());
        if (n > 0 && !Put(pbase(), n)) return false;
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return true;
    }

    std::string m_target;
    std::vector<char> m_buffer;
    std::unique_ptr<CAtomicFile> m_pFile;
    int m_device = -1;
    std::string m_error;
    bool m_bClosed = false;
};

CAtomicOStream::CAtomicOStream(const std::string& target, unsigned options)
    : std::ostream(nullptr), m_pBuf(std::make_unique<CBuf>(target, options)) {
    // The base is constructed before m_pBuf exists, so it starts with a null buffer and badbit
    // set. rdbuf clears that state, hence badbit for a failed open is set afterwards.
    rdbuf(m_pBuf.get());
    if (!m_pBuf->IsOpen()) setstate(std::ios_base::badbit);
}

CAtomicOStream::~CAtomicOStream() {
    if (m_pBuf) m_pBuf->Discard();
}

bool CAtomicOStream::is_open() const { return m_pBuf->IsOpen(); }

bool CAtomicOStream::Close() {
    const bool done = m_pBuf->Close();
    if (!done) setstate(std::ios_base::badbit);
    return done;
}

void CAtomicOStream::Commit() {
    if (!Close()) throw CExIo(TELV_EXLOC0("TELV::CAtomicOStream::Commit"), Error().c_str());
}

void CAtomicOStream::Discard() {
    m_pBuf->Discard();
    setstate(std::ios_base::badbit);
}

const std::string& CAtomicOStream::Error() const { return m_pBuf->Error(); }

}  // namespace TELV
