// Logger that collects everything in a string.
#pragma once

#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CString.h"

namespace TELV {

// Log appends the prefix and the text, a newline appends "\r\n". With a size
// limit (in characters) the oldest characters are dropped so that exactly the
// limit remains. Streaming a std::string and a changing SetDataType fail with
// "Streaming is not supported by this logger!"; LogVar fails with CException
// "Variable data logging is not supported by this logger!". Takes no lock:
// its users serialise access themselves.
class CStringLogger : public CLogger {
public:
    explicit CStringLogger(const CValueMap* settings = nullptr);
    CStringLogger(const CStringLogger& other);
    CStringLogger& operator=(const CStringLogger& other);
    ~CStringLogger() override;

    using CLogger::operator<<;

    void Init(const CValueMap* settings) override;
    void Log(const char* text, bool newline = true) override;
    void LogIncremental(const char* text, bool newline = false) override;
    void LogVar(const char* format, ...) override;

    CLogger& operator<<(const char* text) override;
    CLogger& operator<<(bool value) override;
    CLogger& operator<<(long value) override;
    CLogger& operator<<(unsigned long value) override;
    CLogger& operator<<(double value) override;
    CLogger& operator<<(std::ostream& (*manipulator)(std::ostream&)) override;

    const CString& GetString() const { return m_strText; }

protected:
    void HandleMaxSize(std::uint64_t size) override;

private:
    CString m_strText;
};

}  // namespace TELV
