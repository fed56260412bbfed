// Pointer values: typed pointers to data outside the tree, owning or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "korlib2core/Value/CValue.h"

namespace TELV {

class CBuffer;

// The non-template part of every pointer value: element count, element size
// and the ownership flag. GenericType() is VALTYPE_POINTER.
//
// Ownership is decided by the flag alone. Owned data is released as a single
// object (delete) when the count is exactly 1 and as an array (delete[])
// otherwise, so whoever hands data to an owning pointer value allocates a
// single object (new T) for a count of 1 and an array (new T[n]) for any
// other count.
class CValuePointerBase : public CValue {
public:
    ~CValuePointerBase() override;

    const CValuePointerBase* Pointer() const override { return this; }
    CValuePointerBase* Pointer() override { return this; }
    EnValType GenericType() const override { return VALTYPE_POINTER; }

    // The data pointer.
    virtual const void* Void() const = 0;
    virtual void* Void() = 0;
    // A new non-owning pointer value to the same data (with a copy of the
    // meta map).
    virtual CValuePointerBase* CloneNonOwned() const = 0;

    // Number of elements.
    std::size_t Size() const { return static_cast<std::size_t>(m_nSize); }
    // Sets the count (nothing is allocated or released).
    void SetSize(std::size_t count) { m_nSize = count; }
    // Element size times count.
    std::size_t Bytes() const { return static_cast<std::size_t>(m_nSize) * m_nElementBytes; }
    std::size_t ElementBytes() const { return m_nElementBytes; }
    bool IsOwned() const { return m_bOwned; }
    void MakeOwned() { m_bOwned = true; }
    // Gives the ownership up; the value keeps pointing at the data, for which
    // the caller is responsible from now on. Returns the value itself.
    CValuePointerBase* Release() {
        m_bOwned = false;
        return this;
    }

protected:
    CValuePointerBase(const std::type_info* type, std::size_t count, unsigned short elementBytes);

    std::uint64_t m_nSize;
    std::uint16_t m_nElementBytes;
    bool m_bOwned = false;
};

namespace Impl {
// Throw helpers of the pointer templates (the message texts live in one place).
[[noreturn]] void ThrowOwnedPointerRefused(bool clone, const std::type_info& element);
[[noreturn]] void ThrowPointerCopyBadType(const CValue& source, const std::type_info& element);
[[noreturn]] void ThrowUnwrapMismatch(const std::type_info& requested, const std::type_info& actual);
// Buffer access without the CBuffer header.
unsigned char* BufferData(CBuffer& buffer);
std::size_t BufferSize(const CBuffer& buffer);
// Takes the buffer's bytes over as a block that delete[] releases; the buffer
// is empty afterwards. The bytes are copied when the buffer does not own its
// memory or its data does not start at the start of its block. Null for an
// empty buffer.
unsigned char* TakeBufferBlock(CBuffer& buffer);
}  // namespace Impl

// The object held by a pointer value whose element type is exactly T: null
// for a null value; otherwise CExBadParam
// "Requested type ('%1') does not match actual type ('%2')!".
template <class T>
T* UnwrapPointer(CValue* value);
template <class T>
const T* UnwrapPointer(const CValue* value);

// A pointer value over T: one object or an array of count elements. Not
// owning unless made so (MakeOwned, a transfer); see CValueOwnedPointer.
//
//   map.SetEntry("content", new CValueOwnedPointer<CImage>(image));   // owns it
//   map.SetEntry("view", new CValuePointer<CView>(view));             // refers only
//   CImage* img = UnwrapPointer<CImage>(map.Entry("content"));
//
// Clone and Copy follow the ownership strategy: TF_NONE refuses an owning
// value, TF_REFERENCE makes a non-owning copy, TF_TRANSFER moves the
// ownership to the copy.
template <class T>
class CValuePointer : public CValuePointerBase {
public:
    // A null data pointer gives the count 0.
    explicit CValuePointer(T* data = nullptr, std::size_t count = 1)
        : CValuePointer(data, &typeid(CValuePointer<T>), &typeid(T), count) {}
    // A non-owning value over the buffer's bytes: count = size / sizeof(T).
    explicit CValuePointer(CBuffer& buffer)
        : CValuePointer(reinterpret_cast<T*>(Impl::BufferData(buffer)), &typeid(CValuePointer<T>), &typeid(T),
                        Impl::BufferSize(buffer) / sizeof(T)) {}
    ~CValuePointer() override { Clear(); }

    CValuePointer(const CValuePointer&) = delete;
    CValuePointer& operator=(const CValuePointer&) = delete;

    T* Typed() { return m_pData; }
    const T* Typed() const { return m_pData; }
    const void* Void() const override { return m_pData; }
    void* Void() override { return m_pData; }

    // Points at other data; the previous data is not released and the
    // ownership flag is not changed.
    void SetPointer(T* data, std::size_t count = 1) {
        m_pData = data;
        m_nSize = data ? count : 0;
    }
    void SetTyped(T* data, std::size_t count = 1) { SetPointer(data, count); }

    const std::type_info& ElementType() const override { return *m_pElementType; }

    CValue* Clone(EnTfOwnership mode = TF_NONE) const override {
        const bool owning = m_pData != nullptr && m_bOwned;
        if (owning && mode == TF_NONE) Impl::ThrowOwnedPointerRefused(true, typeid(T));
        CValuePointerBase* copy = CloneNonOwned();
        if (owning && mode == TF_TRANSFER) {
            const_cast<CValuePointer*>(this)->m_bOwned = false;
            copy->MakeOwned();
        }
        return copy;
    }

    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override {
        if (source.GenericType() != VALTYPE_POINTER || !AreTypesEqual(source.ElementType(), *m_pElementType))
            Impl::ThrowPointerCopyBadType(source, typeid(T));
        const CValuePointerBase* src = source.Pointer();
        if (src->IsOwned() && mode == TF_NONE) Impl::ThrowOwnedPointerRefused(false, typeid(T));
        T* data = const_cast<T*>(UnwrapPointer<T>(&source));
        const std::size_t count = src->Size();
        if (m_bOwned && m_pData != nullptr && m_pData != data) {
            Clear();
            m_bOwned = false;
        }
        if (src->IsOwned() && mode == TF_TRANSFER) {
            const_cast<CValuePointerBase*>(src)->Release();
            m_bOwned = true;
        }
        m_pData = data;
        m_nSize = data ? count : 0;
        CopyMeta(source, mode, overwrite);
        return *this;
    }

    // Same kind, same count and the same address.
    bool Equal(const CValue& other) const override {
        if (other.GenericType() != VALTYPE_POINTER || other.Pointer()->Size() != Size()) return false;
        return UnwrapPointer<T>(&other) == m_pData;
    }
    // Same kind, same count and the same bytes.
    bool EqualData(const CValue& other) const override {
        if (other.GenericType() != VALTYPE_POINTER || other.Pointer()->Size() != Size()) return false;
        const T* data = UnwrapPointer<T>(&other);
        const std::size_t bytes = Size() * sizeof(T);
        if (bytes == 0 || data == m_pData) return true;
        if (data == nullptr || m_pData == nullptr) return false;
        return std::memcmp(static_cast<const void*>(data), static_cast<const void*>(m_pData), bytes) == 0;
    }

    CValuePointerBase* CloneNonOwned() const override {
        auto* copy = new CValuePointer<T>(m_pData, Size());
        try {
            copy->CopyMeta(*this, TF_REFERENCE, true);
        } catch (...) {
            delete copy;
            throw;
        }
        return copy;
    }

protected:
    CValuePointer(T* data, const std::type_info* valueType, const std::type_info* elementType, std::size_t count)
        : CValuePointerBase(valueType, data ? count : 0, static_cast<unsigned short>(sizeof(T))),
          m_pData(data),
          m_pElementType(elementType) {}

    // Releases owned data (single object for a count of 1, else an array);
    // the fields stay as they are.
    void Clear() {
        if (!m_bOwned || m_pData == nullptr) return;
        ReleaseData(m_pData, m_nSize);
    }

    // Kept out of line, so that the compiler does not pair the release with
    // an allocation it happens to see and warn about the branch not taken.
    [[gnu::noinline]] static void ReleaseData(T* data, std::uint64_t count) {
        if (count == 1)
            delete data;
        else
            delete[] data;
    }

    T* m_pData;
    const std::type_info* m_pElementType;
};

// An owning pointer value: it releases its data when destroyed (unless the
// ownership was given up). Its type identity is that of CValuePointer<T>.
template <class T>
class CValueOwnedPointer : public CValuePointer<T> {
public:
    // Takes the data over: allocate with new T for a count of 1, new T[count]
    // otherwise.
    explicit CValueOwnedPointer(T* data = nullptr, std::size_t count = 1) : CValuePointer<T>(data, count) {
        this->m_bOwned = true;
    }
    // Takes over the buffer's memory (the buffer is empty afterwards); count =
    // size / sizeof(T). A buffer holding exactly one element is copied into a
    // single object, so that the release form matches the allocation.
    explicit CValueOwnedPointer(CBuffer& buffer) : CValuePointer<T>(nullptr, 0) {
        static_assert(std::is_trivially_copyable_v<T>, "a buffer can only hold plain data");
        const std::size_t count = Impl::BufferSize(buffer) / sizeof(T);
        unsigned char* block = Impl::TakeBufferBlock(buffer);
        if (block != nullptr && count == 1) {
            T* single = new T;
            std::memcpy(static_cast<void*>(single), block, sizeof(T));
            delete[] block;
            this->SetPointer(single, 1);
        } else if (block != nullptr && count > 1) {
            this->SetPointer(reinterpret_cast<T*>(block), count);
        } else {
            delete[] block;  // fewer bytes than one element: nothing to describe
        }
        this->m_bOwned = true;
    }
    ~CValueOwnedPointer() override = default;
};

template <class T>
T* UnwrapPointer(CValue* value) {
    if (value == nullptr) return nullptr;
    if (value->GenericType() == CValue::VALTYPE_POINTER && AreTypesEqual(value->ElementType(), typeid(T)))
        return static_cast<T*>(value->Pointer()->Void());
    Impl::ThrowUnwrapMismatch(typeid(T), value->ElementType());
}

template <class T>
const T* UnwrapPointer(const CValue* value) {
    if (value == nullptr) return nullptr;
    if (value->GenericType() == CValue::VALTYPE_POINTER && AreTypesEqual(value->ElementType(), typeid(T)))
        return static_cast<const T*>(value->Pointer()->Void());
    Impl::ThrowUnwrapMismatch(typeid(T), value->ElementType());
}

}  // namespace TELV
