// The abstract logger of the system, its manipulators and streaming helpers.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

class CValue;
class CValueMap;
class CSerializer;

// Every part of the system logs through this class. Log writes a whole line,
// LogIncremental continues one, LogVar formats one, and the operator<<
// family streams values. Log and LogVar start each line with a prefix that is
// computed anew from a small pattern language:
//
//   %d    today's local date as MM/DD/YYYY          "02/03/2016"
//   %tm   the time of day as hh:mm:ss.mmm           "19:00:48.125"
//   %t    the time of day as hh:mm:ss (not before m) "19:00:48"
//   %x    any other character x stands for itself ("%%" gives "%")
//   a '%' that ends the pattern gives nothing
//
// SetDataType writes a data-type word ("INIT: ", "SHUTDOWN: ", "WARNING: ",
// "ERROR: ", "CRITICAL: ") when the type changes. Loggers have no severity
// levels and no filtering.
//
// Integer widths: the system's "long" is 32 bits (int / std::int32_t here).
// On this platform C++ long and unsigned long are 64 bits and are written
// with their full value; int, short and char are written as signed decimal,
// the unsigned kinds as unsigned decimal. A char is written as its number
// ('A' gives "65").
//
// Locking: Log, LogIncremental, LogVar and a changing SetDataType take the
// logger's re-entrant lock for their whole output; the operator<< overloads
// take none: bracket a chain with the lock and unlock manipulators to keep it
// together.
class CLogger {
public:
    enum EnLogdataType : std::int32_t {
        LDT_NONE = 0,
        LDT_INIT = 1,
        LDT_SHUTDOWN = 2,
        LDT_WARNING = 3,
        LDT_ERROR = 4,
        LDT_CRITICAL = 5
    };

    // Calls Init(settings).
    explicit CLogger(const CValueMap* settings = nullptr);
    // Copies status, pattern, current prefix, data type and size limit; the
    // copy has a lock of its own.
    CLogger(const CLogger& other);
    CLogger& operator=(const CLogger& other);
    virtual ~CLogger();

    // Null changes nothing. "Prefix" (else "LogPrefix"): the prefix pattern;
    // "MaxSize" (else "LogMaxSize"): the size limit (a 32-bit long). Missing
    // keys leave the current values; an entry of the wrong kind raises the
    // value model's CExBadType. The pattern is not evaluated here.
    virtual void Init(const CValueMap* settings);
    // Base: CExUnimp "Standard logging not supported by this logger!".
    virtual void Log(const char* text, bool newline = true);

    virtual CLogger& operator<<(std::ostream& (*manipulator)(std::ostream&));
    virtual CLogger& operator<<(const std::string& text);
    virtual CLogger& operator<<(double value);
    virtual CLogger& operator<<(float value);
    virtual CLogger& operator<<(unsigned long value);
    virtual CLogger& operator<<(unsigned int value);
    virtual CLogger& operator<<(unsigned short value);
    virtual CLogger& operator<<(unsigned char value);
    virtual CLogger& operator<<(long value);
    virtual CLogger& operator<<(short value);
    virtual CLogger& operator<<(int value);
    virtual CLogger& operator<<(char value);
    virtual CLogger& operator<<(bool value);
    virtual CLogger& operator<<(const char* text);

    virtual void SetDataType(EnLogdataType type);
    virtual void UnsetDataType();
    // Takes the lock, writes the line prefix and then the format:
    //   %d  a 32-bit signed argument      %u  a 32-bit unsigned argument
    //   %f  a double (stream formatting)  %s  a NUL-terminated text
    //   %ld, %lu, %lf  as %d, %u, %f (still 32-bit integers)
    //   '%' or "%l" followed by anything else: nothing is written, nothing
    //   consumed ("%%" writes nothing); a '%' or "%l" at the end ends the output.
    // No newline is written and the stream is not flushed.
    virtual void LogVar(const char* format, ...);
    virtual void SetLinePrefix(const char* pattern);
    virtual bool IsStatusOk();
    // Base: CExUnimp "Incremental logging not supported by this logger!".
    virtual void LogIncremental(const char* text, bool newline = false);
    // Every kind: CExUnimp "This method is deprecated! Use operator<<() methods for streaming.".
    virtual std::ostream& LogStream();

    // Calls the manipulator on the logger.
    CLogger& operator<<(CLogger& (*manipulator)(CLogger&)) { return manipulator(*this); }
    // By generic type: bool as "true"/"false", long, double, string; a pointer
    // value as "[Pointer: 0x...]"; any other value (maps, vectors, null) as
    // compact XML. A null pointer writes nothing.
    CLogger& operator<<(const CValue* value);
    CLogger& operator<<(long long value) { return *this << static_cast<long>(value); }
    CLogger& operator<<(unsigned long long value) { return *this << static_cast<unsigned long>(value); }

    const std::string& GetLinePrefix() const { return m_strPattern; }
    const std::string& GetCurrentPrefix() const { return m_strCurPrefix; }
    EnLogdataType GetDataType() const { return m_eDataType; }
    std::int64_t GetMaxSize() const { return m_nMaxSize; }

    // The manipulators lock/unlock enter and leave this.
    CCriticalSection& Lock() { return m_lock; }

    // The word SetDataType writes for a type ("" for LDT_NONE and unknown values).
    static const char* DataTypeWord(EnLogdataType type);
    // Evaluates a prefix pattern for the given date and time of day.
    static std::string FormatPrefix(const std::string& pattern, int day, int month, int year, int hours,
                                    int minutes, int seconds, int milliseconds);

protected:
    // Called by the writing operations of each kind with the new size.
    virtual void HandleMaxSize(std::uint64_t size) = 0;
    // Base: CExUnimp "Streaming is not supported by this logger!".
    virtual std::ostream& Stream();
    // Evaluates the pattern into the current prefix, reading the clock now
    // (only when the pattern has a '%').
    void ParsePrefix();

    bool m_bStatus = true;
    std::string m_strPattern;
    std::string m_strCurPrefix;
    EnLogdataType m_eDataType = LDT_NONE;
    std::int64_t m_nMaxSize = 0;
    CCriticalSection m_lock;
};

// Logger manipulators.
CLogger& lock(CLogger& logger);    // enters the logger's lock
CLogger& unlock(CLogger& logger);  // leaves it
CLogger& prefix(CLogger& logger);  // Log("", false): the line prefix only
CLogger& notype(CLogger& logger);  // UnsetDataType()

// Writes a value through a serializer, which is deleted after use (also when
// writing fails); failures of the serializer propagate.
struct serialize {
    serialize(CSerializer* serializer, CValue* value) : m_pSerializer(serializer), m_pValue(value) {}
    CSerializer* m_pSerializer;
    CValue* m_pValue;
};
CLogger& operator<<(CLogger& logger, const serialize& object);

// Sets the data type.
struct type {
    explicit type(CLogger::EnLogdataType dataType) : m_eType(dataType) {}
    CLogger::EnLogdataType m_eType;
};
CLogger& operator<<(CLogger& logger, const type& object);

}  // namespace TELV
