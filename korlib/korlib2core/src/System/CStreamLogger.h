// Logger on a standard output stream; the process-wide kor_cout and kor_cerr.
#pragma once

#include <iosfwd>

#include "korlib2core/System/CLogger.h"

namespace TELV {

// Writes to a std::ostream it does not own. Log writes the prefix, the text
// and (with newline) std::endl, under the lock. No size limit applies.
class CStreamLogger : public CLogger {
public:
    explicit CStreamLogger(std::ostream& stream);
    CStreamLogger(const CStreamLogger& other);
    CStreamLogger& operator=(const CStreamLogger& other);
    ~CStreamLogger() override;

    using CLogger::operator<<;

    void Log(const char* text, bool newline = true) override;
    void LogIncremental(const char* text, bool newline = false) override;

protected:
    std::ostream& Stream() override;
    void HandleMaxSize(std::uint64_t size) override;

private:
    std::ostream* m_pStream;  // not owned
};

// Loggers on the standard output and standard error streams, with an empty
// prefix pattern; they exist as long as the library is loaded.
extern CStreamLogger kor_cout;
extern CStreamLogger kor_cerr;

}  // namespace TELV
