// The abstract base of every node of a value tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CValueContainerBase;
class CValueMap;
class CValueVector;
class CValuePointerBase;

// A value is a node of a value tree: a scalar (bool, long, double, string,
// null), a container (map, vector), a pointer value or a link. Every kind
// answers only its own typed accessors; any other accessor throws CExBadType.
// The single conversion is that a long value answers the read-only Double().
//
// Beware of the overload pair of every accessor: on a non-const value the
// writable form is chosen, so Double() on a non-const long value throws.
// Read through a const reference when a long should be read as a double.
//
// A value is owned by the container that holds it (Owner()), or by whoever
// created it while it sits in no container. It owns its meta map.
class CValue {
public:
    // The generic kind of a value (32-bit).
    enum EnValType : std::int32_t {
        VALTYPE_BOOL = 0,
        VALTYPE_DOUBLE = 1,
        VALTYPE_LONG = 2,
        VALTYPE_MAP = 3,
        VALTYPE_POINTER = 4,
        VALTYPE_STRING = 5,
        VALTYPE_VECTOR = 6,
        VALTYPE_NULL = 7  // as a setter argument: take the kind from the text
    };

    // How Clone and Copy treat owning pointer values.
    enum EnTfOwnership : std::int32_t {
        TF_NONE = 0,       // refused for owning pointer values
        TF_REFERENCE = 1,  // the copy refers without owning; the source keeps ownership
        TF_TRANSFER = 2    // the copy takes over the ownership
    };

    // Reason written by the non-throwing container operations on failure.
    enum EnErrType : std::int32_t {
        ERR_NODATA = 1,    // no text, no value, or the text gives no value
        ERR_MISSING = 2,   // invalid key, missing entry or missing element on a path
        ERR_TYPE = 3,      // an entry of another kind, or an element that is no container
        ERR_ROOT = 4,      // a ".." step above the root container
        ERR_EXCEPTION = 5  // storing failed with a CException; the value was destroyed
    };

    virtual ~CValue();

    // Typed accessors (slots 1 to 14). Each throws CExBadType unless the
    // concrete kind answers it.
    virtual bool& Bool();
    virtual bool Bool() const;
    virtual std::int32_t Long() const;
    virtual std::int32_t& Long();
    virtual double Double() const;
    virtual double& Double();
    virtual const CString& String() const;
    virtual CString& String();
    virtual const CValueMap* Map() const;
    virtual CValueMap* Map();
    virtual const CValueVector* Vector() const;
    virtual CValueVector* Vector();
    virtual const CValuePointerBase* Pointer() const;
    virtual CValuePointerBase* Pointer();

    // A new, unowned deep copy (meta map included) that the caller owns.
    virtual CValue* Clone(EnTfOwnership mode = TF_NONE) const = 0;
    // Makes this value's data equal to the source's (containers merge) and
    // merges the source's meta map into this value's.
    virtual CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) = 0;
    // Copy(source, TF_TRANSFER, true); containers and links override it.
    virtual CValue& Move(CValue& source);
    // Same type identity and same data. Meta maps take no part.
    virtual bool Equal(const CValue& other) const = 0;
    // Equal() unless a kind compares its data more deeply (pointer contents).
    virtual bool EqualData(const CValue& other) const;
    // The exact class (type identity).
    virtual const std::type_info& Type() const;
    virtual EnValType GenericType() const = 0;
    // The pointee type of a pointer value; Type() for every other kind.
    virtual const std::type_info& ElementType() const;
    virtual bool IsLink() const;
    virtual bool IsValid() const;
    // The meta map, or a shared empty one when there is none (never create
    // entries in that one).
    virtual const CValueMap& Meta() const;
    // The meta map, created on first use.
    virtual CValueMap& Meta();
    virtual void SetString(const char* text, std::size_t length);
    // The raw data pointer of a pointer value (CExBadType for other kinds).
    virtual const void* VoidPointer() const;
    virtual void* VoidPointer();

    // Copy(source, TF_NONE, true).
    CValue& operator=(const CValue& source);

    // The container that currently holds the value, or null.
    const CValueContainerBase* Owner() const { return m_pOwner; }
    // True when a meta map exists (it may still be empty).
    bool HasMeta() const { return m_pMeta != nullptr; }

    // Case-insensitive: "bool" 0, "double" 1, "long" 2, "map" 3, "pointer" 4,
    // "string" 5, "vector" 6; anything else 7.
    static EnValType StringToValType(const char* word);
    // "bool" ... "vector"; "Null" for every other number.
    static CString ValTypeToString(EnValType type);

protected:
    explicit CValue(const std::type_info* type);
    // Starts the base part afresh: no owner, the class's own type identity
    // (passed again by the concrete class), no meta map.
    CValue(const CValue& other);

    void ClearMeta();
    void CreateMeta();
    // Merges the source's meta entries into this value's meta map when the
    // source has any; returns *this.
    CValue& CopyMeta(const CValue& source, EnTfOwnership mode, bool overwrite);
    // Gives a fresh copy of this value its meta entries and returns it; the
    // copy is freed when that fails.
    CValue* WithMetaOf(CValue* copy, EnTfOwnership mode) const;

private:
    friend class CValueContainerBase;

    CValueContainerBase* m_pOwner = nullptr;  // the holding container, not owned
    const std::type_info* m_pType = nullptr;  // the concrete class
    CValueMap* m_pMeta = nullptr;             // owned; created lazily
};

bool operator==(const CValue& a, const CValue& b);
bool operator!=(const CValue& a, const CValue& b);

// Type identity comparisons (arguments must not be null).
bool AreTypesEqual(const std::type_info* a, const std::type_info* b);
bool AreTypesEqual(const std::type_info& a, const std::type_info& b);
bool AreTypesEqual(const CValue* value, const std::type_info* type);
bool AreTypesEqual(const CValue* value, const std::type_info& type);

// The value's text (value->String(), so a string value or a link to one) with
// its %NAME% references expanded; with replace the text is written back.
std::string UnwrapEnvVars(CValue* value, bool replace);
// Expands every string value of a tree of plain maps and vectors. Meta maps,
// insertion-ordered maps, pointer values and links are left alone.
void UnwrapAllEnvVars(CValue* value);

namespace Impl {
// The readable (demangled) name of a type for messages; the raw name when
// the platform cannot demangle it.
std::string TypeName(const std::type_info& type);
}  // namespace Impl

}  // namespace TELV
