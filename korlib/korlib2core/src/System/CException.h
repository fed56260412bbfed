// The exception family of the system.
//
// An exception is a small value map with the entries "What", "Function",
// "Instance", "Type", "File", "Time", "Line" and, for a wrapped error, "Root".
// It can be turned into a value vector and back (sent to another thread or
// process) and formatted for logs and message boxes (FormattedWhat). None of
// the classes derives from std::exception: catch TELV::CException by reference.
//
// Throw sites fill a location record with the macros below:
//
//   throw CExBadParam(TELV_EXLOC("TELV::CBuffer::Assign", nullptr), "Buffer ...");
//   throw CExNoData(TELV_EXLOC("TELV::CValueMap::Entry", this),
//                   CString("No entry found for key '%1'.").Arg(key.ToString()));
//   throw CException(TELV_EXLOC0("TELV::DevectorizeException"), "Exception type is invalid!");
//
// TELV_EXLOC(function, instance): `function` is the fully qualified name of the
// throwing function written as a string literal (never taken from the
// compiler), `instance` the current object inside member functions of classes
// derived from IObject (pass `this`), otherwise nullptr. TELV_EXLOC0(function)
// is the form without an object. The record also takes the compile date and
// time of the source file ("Feb  3 2016-19:00:55"), the file and the line.
#pragma once

#include <cstdint>

#include "korlib2core/System/CString.h"
#include "korlib2core/System/IObject.h"

#include "korlib2core/Value/IVectorizable.h"

#define TELV_EXLOC(function, instance)                                                   \
    ::TELV::Impl::StExLocation {                                                         \
        __DATE__ "-" __TIME__, __FILE__, (function), static_cast<std::int32_t>(__LINE__), \
            static_cast<const ::TELV::IObject*>(instance)                                \
    }
#define TELV_EXLOC0(function) TELV_EXLOC(function, nullptr)
// The one spelling of the unnamed namespace in function texts, as the
// exception texts of the system write it:
//   TELV_EXLOC0("TELV::" TELV_ANONYMOUS_NAMESPACE "::Helper")
#define TELV_ANONYMOUS_NAMESPACE "`anonymous-namespace'"

namespace TELV {

class IObject;
class CValue;
class CValueMap;
class CValueVector;
class CValue_Key;

namespace Impl {

// Where an exception was raised. Every throw site builds it in place.
struct StExLocation {
    const char* szTimeStamp;  // compile date, '-', compile time of the throwing file
    const char* szFile;       // source file as the compiler names it
    const char* szFunction;   // qualified name of the throwing function
    std::int32_t nLine;       // source line of the throw
    const IObject* pInstance; // the throwing object, or null
};

}  // namespace Impl

class CException : public IVectorizable {
public:
    enum EnExType {
        EXTYPE_GENERIC = 0,
        EXTYPE_UNIMP = 1,
        EXTYPE_BADPARAM = 2,
        EXTYPE_BADTYPE = 3,
        EXTYPE_NODATA = 4,
        EXTYPE_IO = 5
    };

    // Form without a location record: "What" = message, "Function" = function,
    // "Instance" = instance (null texts stored empty), "File"/"Time" empty, "Line" -1.
    CException(const char* function, const char* message, const char* instance);
    // Location form; "What" is stored only when message is not null.
    CException(const Impl::StExLocation& location, const char* message);
    // Wraps root: "What" = message + '\n' + root's "What" (or the root's "What"
    // moved out of root when message is null), "Root" = a deep copy of root's map.
    CException(const Impl::StExLocation& location, const CException& root, const char* message);
    // Rebuilds from a vectorized form (element 0; element 1 is not examined).
    explicit CException(const CValueVector* vector);
    CException(const CException& other);
    CException& operator=(const CException& other);
    ~CException() override;

    // Two elements: a deep copy of the data map (TF_NONE) and the kind as a long.
    CValueVector* Vectorize() const override;
    // Replaces the data map by a fresh map filled from element 0.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

    // Function ": " ["(" Instance ") "] What, then " (Root Exception: ... )" for
    // every root of the chain. Valid until the next call or destruction.
    virtual const char* FormattedWhat() const;
    // The "What" text; CExNoData when there is none.
    virtual const char* what() const;
    virtual const char* formattedWhat() const;
    // The "Instance" text; CExNoData when there is none.
    virtual const char* instance() const;

    // The entry (required: a missing one raises CExNoData); owned by the map.
    CValue* Entry(const CValue_Key& key);
    const CValue* Entry(const CValue_Key& key) const;
    bool HasEntry(const CValue_Key& key) const;
    // Stores a caller's entry; the map takes ownership.
    void SetEntry(const CValue_Key& key, CValue* value);
    // The data map (never null while the exception lives).
    const CValueMap& DataMap() const { return *m_pDataMap; }

    // The kind, as the protected virtual Type gives it.
    EnExType ExType() const { return Type(); }

protected:
    virtual EnExType Type() const;
    // Checks that element 1 of a vectorized form holds the given kind;
    // otherwise raises CExBadParam "Vectorized exception type did not match."
    // with the given function text.
    void CheckVectorKind(const CValueVector* vector, EnExType kind, const char* function) const;

    CValueMap* m_pDataMap;
    mutable CString m_strFormatted;

private:
    void InitLocation(const Impl::StExLocation& location);
    void AppendFormatted(const CValueMap& map) const;
};

// Operation not implemented or not supported.
class CExUnimp : public CException {
public:
    CExUnimp(const Impl::StExLocation& location, const char* message);
    CExUnimp(const Impl::StExLocation& location, const CException& root, const char* message);
    // "Method '<method>' is not available in this class." followed, for a
    // non-null reason, by " (Reason: '<reason>')"; "Function" = method.
    CExUnimp(const char* method, const char* reason, const char* instance);
    explicit CExUnimp(const CValueVector* vector);
    CExUnimp(const CExUnimp& other);
    CExUnimp& operator=(const CExUnimp& other);
    ~CExUnimp() override;

protected:
    EnExType Type() const override;
};

// Bad or missing parameter, bad key, bad state.
class CExBadParam : public CException {
public:
    CExBadParam(const Impl::StExLocation& location, const char* message);
    CExBadParam(const Impl::StExLocation& location, const CException& root, const char* message);
    CExBadParam(const char* function, const char* message, const char* instance);
    explicit CExBadParam(const CValueVector* vector);
    CExBadParam(const CExBadParam& other);
    CExBadParam& operator=(const CExBadParam& other);
    ~CExBadParam() override;

protected:
    EnExType Type() const override;
};

// A value of the wrong kind.
class CExBadType : public CException {
public:
    CExBadType(const Impl::StExLocation& location, const char* message);
    CExBadType(const Impl::StExLocation& location, const CException& root, const char* message);
    CExBadType(const char* function, const char* message, const char* instance);
    // "A wrong type was assumed for '<class>'. (Value key: '<key>')" when the
    // value's owner finds it, otherwise "A wrong type was assumed for '<class>'.".
    CExBadType(const Impl::StExLocation& location, const CValue* value);
    CExBadType(const char* function, const CValue* value, const char* instance);
    explicit CExBadType(const CValueVector* vector);
    CExBadType(const CExBadType& other);
    CExBadType& operator=(const CExBadType& other);
    ~CExBadType() override;

protected:
    EnExType Type() const override;
};

// Missing entry or data.
class CExNoData : public CException {
public:
    CExNoData(const Impl::StExLocation& location, const char* message);
    CExNoData(const Impl::StExLocation& location, const CException& root, const char* message);
    CExNoData(const char* function, const char* message, const char* instance);
    explicit CExNoData(const CValueVector* vector);
    CExNoData(const CExNoData& other);
    CExNoData& operator=(const CExNoData& other);
    ~CExNoData() override;

protected:
    EnExType Type() const override;
};

// File, stream and parse failures.
class CExIo : public CException {
public:
    CExIo(const Impl::StExLocation& location, const char* message);
    CExIo(const Impl::StExLocation& location, const CException& root, const char* message);
    CExIo(const char* function, const char* message, const char* instance);
    explicit CExIo(const CValueVector* vector);
    CExIo(const CExIo& other);
    CExIo& operator=(const CExIo& other);
    ~CExIo() override;

protected:
    EnExType Type() const override;
};

// A processor-level fault (access violation and the like). Not a CException.
class CExSystem : public IVectorizable {
public:
    enum EnSysExType : std::int32_t {
        SYSEX_UNKNOWN = 0,
        SYSEX_ACCESS_VIOLATION = 1,
        SYSEX_DIVISION_BY_ZERO = 2,
        SYSEX_ILLEGAL_INSTRUCTION = 3,
        SYSEX_STACK_OVERFLOW = 4
    };

    // Fault codes: 0xC0000005 access violation; 0xC000008E and 0xC0000094
    // division by zero; 0xC000001D illegal instruction; 0xC00000FD stack
    // overflow; any other code unknown. FromSignal maps POSIX signals to these.
    CExSystem(unsigned int code, std::uint64_t threadId);
    explicit CExSystem(const CValueVector* vector);
    CExSystem(const CExSystem& other) = default;
    CExSystem& operator=(const CExSystem& other) = default;
    ~CExSystem() override;

    // SIGSEGV, SIGBUS: access violation; SIGFPE: division by zero; SIGILL:
    // illegal instruction; a fault on the alternate signal stack: stack overflow.
    static unsigned int CodeFromSignal(int signal, bool onAlternateStack = false);

    // Element 0 the kind as a long, element 1 empty (the thread id is not carried).
    CValueVector* Vectorize() const override;
    // Takes the kind from element 0.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

    const char* FormattedWhat() const;
    const char* formattedWhat() const { return FormattedWhat(); }

    EnSysExType GetSysExType() const { return m_eType; }
    std::uint64_t GetThreadId() const { return m_nThreadId; }

private:
    EnSysExType m_eType;
    std::uint64_t m_nThreadId;
};

// Rebuilds a vectorized exception of any kind as a generic CException with the
// same entries. A kind outside 0..5 raises CExBadParam "Exception type is invalid!".
CException DevectorizeException(const CValueVector* vector);

}  // namespace TELV
