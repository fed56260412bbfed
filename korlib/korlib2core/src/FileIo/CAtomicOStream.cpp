#include "korlib2core/FileIo/CAtomicOStream.h"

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
    CBuf(const std::string& target, unsigned options) : m_buffer(1 << 16) {
        try {
            m_pFile = std::make_unique<CAtomicFile>(target.c_str(), 0666, options & ~CAtomicFile::c_deferOpenFailure);
        } catch (const CException& e) {
            m_error = e.what();
            return;
        }
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

    bool IsOpen() const { return m_pFile != nullptr; }
    const std::string& Error() const { return m_error; }

    bool Close() {
        if (m_bClosed) return m_error.empty();
        m_bClosed = true;
        if (!m_pFile) return false;
        if (m_error.empty() && Drain()) {
            try {
                m_pFile->Commit();
            } catch (const CException& e) {
                m_error = e.what();
            }
        }
        if (!m_error.empty()) m_pFile->Discard();
        setp(nullptr, nullptr);
        return m_error.empty();
    }

    void Discard() {
        if (m_pFile) m_pFile->Discard();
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
        if (n <= room) {
            std::memcpy(pptr(), s, static_cast<size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        // Large pieces go straight to the file after what is buffered.
        if (!Drain() || !Put(s, static_cast<size_t>(n))) return 0;
        return n;
    }

    int sync() override { return Drain() ? 0 : -1; }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        if (!Drain()) return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(m_pFile->Descriptor(), static_cast<off_t>(off), whence);
        if (at < 0) return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(at));
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }

private:
    bool Usable() const { return m_pFile && m_error.empty() && !m_bClosed; }

    bool Put(const char* data, size_t n) {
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

    std::vector<char> m_buffer;
    std::unique_ptr<CAtomicFile> m_pFile;
    std::string m_error;
    bool m_bClosed = false;
};

CAtomicOStream::CAtomicOStream(const std::string& target, unsigned options)
    : std::ostream(nullptr), m_pBuf(std::make_unique<CBuf>(target, options)) {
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
