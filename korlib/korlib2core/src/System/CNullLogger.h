// Logger that discards everything.
#pragma once

#include "korlib2core/System/CLogger.h"

namespace TELV {

// Log, LogIncremental, LogVar and every operator<< do nothing. Settings and a
// pattern are accepted; a changing SetDataType still fails with "Streaming is
// not supported by this logger!".
class CNullLogger : public CLogger {
public:
    CNullLogger() = default;
    CNullLogger(const CNullLogger& other) = default;
    CNullLogger& operator=(const CNullLogger& other) = default;
    ~CNullLogger() override;

    using CLogger::operator<<;

    void Log(const char* text, bool newline = true) override;
    void LogIncremental(const char* text, bool newline = false) override;
    void LogVar(const char* format, ...) override;

    CLogger& operator<<(std::ostream& (*manipulator)(std::ostream&)) override;
    CLogger& operator<<(const std::string& text) override;
    CLogger& operator<<(double value) override;
    CLogger& operator<<(float value) override;
    CLogger& operator<<(unsigned long value) override;
    CLogger& operator<<(unsigned int value) override;
    CLogger& operator<<(unsigned short value) override;
    CLogger& operator<<(unsigned char value) override;
    CLogger& operator<<(long value) override;
    CLogger& operator<<(short value) override;
    CLogger& operator<<(int value) override;
    CLogger& operator<<(char value) override;
    CLogger& operator<<(bool value) override;
    CLogger& operator<<(const char* text) override;

protected:
    void HandleMaxSize(std::uint64_t size) override;
};

}  // namespace TELV
