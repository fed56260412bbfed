#include "korlib2core/System/CException.h"

#include <csignal>
#include <memory>

#include "korlib2core/System/CStringTools.h"
#include "korlib2core/System/IObject.h"
#include "korlib2core/Value/CValueContainerBase.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

namespace {

const CValue_Key kWhat("What");
const CValue_Key kFunction("Function");
const CValue_Key kInstance("Instance");
const CValue_Key kType("Type");
const CValue_Key kFile("File");
const CValue_Key kTime("Time");
const CValue_Key kLine("Line");
const CValue_Key kRoot("Root");

const char* const kFatalFormat = "CException::FormattedWhat(): *FATAL ERROR*! Could not build exception string!";

CValueString* Text(const char* p) { return new CValueString(p ? p : "", CString::NPOS); }

// A deep copy of a map (TF_NONE), owned by the caller.
CValueMap* CloneMap(const CValueMap& map) {
    std::unique_ptr<CValue> copy(map.Clone(CValue::TF_NONE));
    CValueMap* result = copy->Map();
    copy.release();
    return result;
}

// A fresh map filled from element 0 of a vectorized exception.
CValueMap* MapFromVector(const CValueVector* vector) {
    std::unique_ptr<CValueMap> map(new CValueMap);
    const CValue* first = vector->Entry(0, true);
    map->Copy(*first, CValue::TF_NONE, true);
    return map.release();
}

std::int32_t KindOfVector(const CValueVector* vector) {
    const CValue* second = vector->Entry(1, true);
    return second->Long();
}

}  // namespace

// ------------------------------------------------------------------ CException

CException::CException(const char* function, const char* message, const char* instance)
    : m_pDataMap(new CValueMap) {
    std::unique_ptr<CValueMap> guard(m_pDataMap);
    m_pDataMap->SetEntry(kWhat, Text(message));
    m_pDataMap->SetEntry(kFunction, Text(function));
    m_pDataMap->SetEntry(kInstance, Text(instance));
    m_pDataMap->SetEntry(kType, new CValueLong(0));
    m_pDataMap->SetEntry(kFile, Text(""));
    m_pDataMap->SetEntry(kTime, Text(""));
    m_pDataMap->SetEntry(kLine, new CValueLong(-1));
    guard.release();
}

CException::CException(const Impl::StExLocation& location, const char* message) : m_pDataMap(new CValueMap) {
    std::unique_ptr<CValueMap> guard(m_pDataMap);
    InitLocation(location);
    if (message) m_pDataMap->SetEntry(kWhat, Text(message));
    guard.release();
}

CException::CException(const Impl::StExLocation& location, const CException& root, const char* message)
    : m_pDataMap(nullptr) {
    // The root's message is required: a root without "What" fails here.
    CString text;
    if (message) {
        text = message;
        text.Add('\n');
    }
    text.Add(root.what());

    std::unique_ptr<CValueMap> map(new CValueMap);
    m_pDataMap = map.get();
    InitLocation(location);
    if (message) {
        m_pDataMap->SetEntry(kWhat, new CValueString(text));
    } else {
        // The root gives its message away, so the chain does not show it twice.
        CValue* what = root.m_pDataMap->Detach(kWhat);
        m_pDataMap->SetEntry(kWhat, what);
    }
    m_pDataMap->SetEntry(kRoot, CloneMap(*root.m_pDataMap));
    map.release();
}

CException::CException(const CValueVector* vector) : m_pDataMap(MapFromVector(vector)) {}

CException::CException(const CException& other) : IVectorizable(other), m_pDataMap(CloneMap(*other.m_pDataMap)) {}

CException& CException::operator=(const CException& other) {
    if (this == &other) return *this;
    CValueMap* copy = CloneMap(*other.m_pDataMap);
    delete m_pDataMap;
    m_pDataMap = copy;
    return *this;
}

CException::~CException() { delete m_pDataMap; }

void CException::InitLocation(const Impl::StExLocation& location) {
    m_pDataMap->SetEntry(kType, new CValueLong(0));
    m_pDataMap->SetEntry(kFile, Text(location.szFile));
    m_pDataMap->SetEntry(kTime, Text(location.szTimeStamp));
    m_pDataMap->SetEntry(kFunction, Text(location.szFunction));
    m_pDataMap->SetEntry(kLine, new CValueLong(location.nLine));
    m_pDataMap->SetEntry(kInstance, location.pInstance ? new CValueString(location.pInstance->GetInstance())
                                                       : Text(""));
}

CValueVector* CException::Vectorize() const {
    std::unique_ptr<CValueVector> vector(new CValueVector);
    vector->PushBack(CloneMap(*m_pDataMap));
    vector->PushBack(new CValueLong(static_cast<std::int32_t>(Type())));
    return vector.release();
}

void CException::Devectorize(const CValueVector* vector) {
    CValueMap* fresh = MapFromVector(vector);
    delete m_pDataMap;
    m_pDataMap = fresh;
}

void CException::AppendFormatted(const CValueMap& map) const {
    try {
        CString part;
        const CValue* function = map.Entry(kFunction, true);
        part.Add(static_cast<const CValue*>(function)->String());
        part.Add(": ");
        const CValue* instance = map.Entry(kInstance, true);
        const CString& instanceText = instance->String();
        if (!instanceText.IsEmpty()) {
            part.Add("(");
            part.Add(instanceText);
            part.Add(") ");
        }
        if (map.HasEntry(kWhat)) {
            const CValue* what = map.Entry(kWhat, true);
            part.Add(what->String());
        }
        m_strFormatted.Add(part);
    } catch (const CException&) {
        m_strFormatted = kFatalFormat;
    }
}

const char* CException::FormattedWhat() const {
    m_strFormatted = "";
    const CValueMap* map = m_pDataMap;
    AppendFormatted(*map);
    for (;;) {
        const CValueMap* next = nullptr;
        try {
            if (!map->HasEntry(kRoot)) break;
            const CValue* root = map->Entry(kRoot, true);
            next = root->Map();
        } catch (const CException&) {
            break;  // formatting never throws
        }
        m_strFormatted.Add(" (Root Exception: ");
        AppendFormatted(*next);
        m_strFormatted.Add(")");
        map = next;
    }
    return m_strFormatted.c_str();
}

const char* CException::what() const {
    const CValue* what = m_pDataMap->Entry(kWhat, true);
    return what->String().c_str();
}

const char* CException::formattedWhat() const { return FormattedWhat(); }

const char* CException::instance() const {
    const CValue* instance = m_pDataMap->Entry(kInstance, true);
    return instance->String().c_str();
}

CValue* CException::Entry(const CValue_Key& key) { return m_pDataMap->Entry(key, true); }

const CValue* CException::Entry(const CValue_Key& key) const { return m_pDataMap->Entry(key, true); }

bool CException::HasEntry(const CValue_Key& key) const { return m_pDataMap->HasEntry(key); }

void CException::SetEntry(const CValue_Key& key, CValue* value) { m_pDataMap->SetEntry(key, value); }

CException::EnExType CException::Type() const { return EXTYPE_GENERIC; }

void CException::CheckVectorKind(const CValueVector* vector, EnExType kind, const char* function) const {
    if (KindOfVector(vector) != static_cast<std::int32_t>(kind))
        throw CExBadParam(TELV_EXLOC0(function), "Vectorized exception type did not match.");
}

// ------------------------------------------------------------- derived kinds

#define TELV_EXCEPTION_KIND_BODY(Class, Kind, Function)                                                  \
    Class::Class(const Impl::StExLocation& location, const char* message) : CException(location, message) {} \
    Class::Class(const Impl::StExLocation& location, const CException& root, const char* message)        \
        : CException(location, root, message) {}                                                         \
    Class::Class(const CValueVector* vector) : CException(vector) {                                      \
        CheckVectorKind(vector, Kind, Function);                                                         \
    }                                                                                                    \
    Class::Class(const Class& other) : CException(other) {}                                              \
    Class& Class::operator=(const Class& other) {                                                        \
        CException::operator=(other);                                                                    \
        return *this;                                                                                    \
    }                                                                                                    \
    Class::~Class() = default;                                                                           \
    CException::EnExType Class::Type() const { return Kind; }

TELV_EXCEPTION_KIND_BODY(CExUnimp, EXTYPE_UNIMP, "TELV::CExUnimp::CExUnimp")
TELV_EXCEPTION_KIND_BODY(CExBadParam, EXTYPE_BADPARAM, "TELV::CExBadParam::CExBadParam")
TELV_EXCEPTION_KIND_BODY(CExBadType, EXTYPE_BADTYPE, "TELV::CExBadType::CExBadType")
TELV_EXCEPTION_KIND_BODY(CExNoData, EXTYPE_NODATA, "TELV::CExNoData::CExNoData")
TELV_EXCEPTION_KIND_BODY(CExIo, EXTYPE_IO, "TELV::CExIo::CExIo")

#undef TELV_EXCEPTION_KIND_BODY

CExBadParam::CExBadParam(const char* function, const char* message, const char* instance)
    : CException(function, message, instance) {}
CExBadType::CExBadType(const char* function, const char* message, const char* instance)
    : CException(function, message, instance) {}
CExNoData::CExNoData(const char* function, const char* message, const char* instance)
    : CException(function, message, instance) {}
CExIo::CExIo(const char* function, const char* message, const char* instance)
    : CException(function, message, instance) {}

namespace {

CString UnimpMessage(const char* method, const char* reason) {
    CString text("Method '%1' is not available in this class.");
    if (reason) text.Add(" (Reason: '%2')");
    text.Arg(method);
    if (reason) text.Arg(reason);
    return text;
}

CString BadTypeMessage(const CValue* value) {
    CString text("A wrong type was assumed for '%1");
    CString key;
    bool hasKey = false;
    if (value && value->Owner()) {
        try {
            CValue_Key found = value->Owner()->FindObj(value);
            if (found.IsValid()) {
                key = found.ToString();
                hasKey = true;
            }
        } catch (const CException&) {
            hasKey = false;
        }
    }
    text.Add(hasKey ? "'. (Value key: '%2')" : "'.");
    text.Arg(value ? CStringTools::TypeName(value->Type()) : std::string());
    if (hasKey) text.Arg(key);
    return text;
}

}  // namespace

CExUnimp::CExUnimp(const char* method, const char* reason, const char* instance)
    : CException(method, UnimpMessage(method, reason), instance) {}

CExBadType::CExBadType(const Impl::StExLocation& location, const CValue* value)
    : CException(location, BadTypeMessage(value)) {}

CExBadType::CExBadType(const char* function, const CValue* value, const char* instance)
    : CException(function, BadTypeMessage(value), instance) {}

// ------------------------------------------------------------------- CExSystem

namespace {

CExSystem::EnSysExType KindOfCode(unsigned int code) {
    switch (code) {
        case 0xC0000005u: return CExSystem::SYSEX_ACCESS_VIOLATION;
        case 0xC000008Eu:
        case 0xC0000094u: return CExSystem::SYSEX_DIVISION_BY_ZERO;
        case 0xC000001Du: return CExSystem::SYSEX_ILLEGAL_INSTRUCTION;
        case 0xC00000FDu: return CExSystem::SYSEX_STACK_OVERFLOW;
        default: return CExSystem::SYSEX_UNKNOWN;
    }
}

}  // namespace

CExSystem::CExSystem(unsigned int code, std::uint64_t threadId) : m_eType(KindOfCode(code)), m_nThreadId(threadId) {}

CExSystem::CExSystem(const CValueVector* vector) : m_eType(SYSEX_UNKNOWN), m_nThreadId(0) { Devectorize(vector); }

CExSystem::~CExSystem() = default;

unsigned int CExSystem::CodeFromSignal(int signal, bool onAlternateStack) {
    switch (signal) {
        case SIGSEGV: return onAlternateStack ? 0xC00000FDu : 0xC0000005u;
        case SIGBUS: return 0xC0000005u;
        case SIGFPE: return 0xC0000094u;
        case SIGILL: return 0xC000001Du;
        default: return 0;
    }
}

CValueVector* CExSystem::Vectorize() const {
    std::unique_ptr<CValueVector> vector(new CValueVector(2));
    vector->SetEntry(0, new CValueLong(static_cast<std::int32_t>(m_eType)));
    return vector.release();
}

void CExSystem::Devectorize(const CValueVector* vector) {
    const CValue* first = vector->Entry(0, true);
    m_eType = static_cast<EnSysExType>(first->Long());
}

const char* CExSystem::FormattedWhat() const {
    switch (m_eType) {
        case SYSEX_ACCESS_VIOLATION: return "Access violation!";
        case SYSEX_DIVISION_BY_ZERO: return "Division by zero!";
        case SYSEX_ILLEGAL_INSTRUCTION: return "Illegal instruction!";
        case SYSEX_STACK_OVERFLOW: return "Stack overflow!";
        default: return "(Unspecified exception type!)";
    }
}

// ------------------------------------------------------ DevectorizeException

CException DevectorizeException(const CValueVector* vector) {
    switch (KindOfVector(vector)) {
        case CException::EXTYPE_GENERIC: return CException(vector);
        case CException::EXTYPE_UNIMP: return CException(CExUnimp(vector));
        case CException::EXTYPE_BADPARAM: return CException(CExBadParam(vector));
        case CException::EXTYPE_BADTYPE: return CException(CExBadType(vector));
        case CException::EXTYPE_NODATA: return CException(CExNoData(vector));
        case CException::EXTYPE_IO: return CException(CExIo(vector));
        default:
            throw CExBadParam(TELV_EXLOC0("TELV::DevectorizeException"), "Exception type is invalid!");
    }
}

}  // namespace TELV
