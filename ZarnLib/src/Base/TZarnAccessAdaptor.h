// What the access adaptors of this library share on top of the forwarding
// decorator: the null check of the adaptee at construction, the pixel and
// channel operations they do not offer (CException "not implemented (yet)."
// from "<class>::GetPixel", "<class>::Channel", "<class>::SetPixel"), and the
// pixel type of the adaptee's image.
#pragma once

#include <cstdint>

#include "korlib2image/Image/TAccessDecorator.h"

namespace TELV {

namespace Impl {
// CExBadParam from "<className>::<short name>" with the message
// CString(nullFormat).Arg(" on variable '%1'").Arg(variable).
[[noreturn]] void ThrowNullAdaptee(const char* className, const char* nullFormat, const char* variable);
[[noreturn]] void ThrowAdaptorNotImplemented(const char* className, const char* operation);
}  // namespace Impl

template <class Interface = IImage::IAccess>
struct TZarnAccessAdaptor : public TAccessDecorator<Interface> {
    using typename TAccessDecorator<Interface>::CUniPtr;

    // className: the qualified class ("TELV::CLineAccessAdaptor"); a null
    // adaptee raises CExBadParam with nullFormat (the message before its %1),
    // naming "adaptee", or for the constant form the variable
    // "const_cast<TAdaptee*>(adaptee)".
    TZarnAccessAdaptor(IImage::IAccess* adaptee, const char* className, const char* nullFormat)
        : TAccessDecorator<Interface>(adaptee), m_szClass(className) {
        if (adaptee == nullptr) Impl::ThrowNullAdaptee(className, nullFormat, "adaptee");
    }
    TZarnAccessAdaptor(const IImage::IAccess* adaptee, const char* className, const char* nullFormat)
        : TAccessDecorator<Interface>(const_cast<IImage::IAccess*>(adaptee)), m_szClass(className) {
        if (adaptee == nullptr)
            Impl::ThrowNullAdaptee(className, nullFormat, "const_cast<TAdaptee*>(adaptee)");
    }
    TZarnAccessAdaptor(const TZarnAccessAdaptor&) = default;
    TZarnAccessAdaptor& operator=(const TZarnAccessAdaptor&) = default;
    ~TZarnAccessAdaptor() override = default;

    void GetPixel(const CPos&, CPixel&) const override { Impl::ThrowAdaptorNotImplemented(m_szClass, "GetPixel"); }
    const CUniPtr Channel(int) const override { Impl::ThrowAdaptorNotImplemented(m_szClass, "Channel"); }
    CUniPtr Channel(int) override { Impl::ThrowAdaptorNotImplemented(m_szClass, "Channel"); }
    virtual void SetPixel(const CPos&, const CPixel&) const { Impl::ThrowAdaptorNotImplemented(m_szClass, "SetPixel"); }
    virtual const IImage::CType& Type() const { return this->m_pAdaptee->Image().Type(); }

protected:
    // For an adaptor whose adaptee is set after construction.
    explicit TZarnAccessAdaptor(const char* className) : TAccessDecorator<Interface>(nullptr), m_szClass(className) {}

    const char* m_szClass;
};

// An adaptor that presents the acquired part of its adaptee as a compact 2-D
// block of its own (the line and slice adaptors): Size, Stride and Ptr are the
// block's, set by the derived Acquire through SetBlock.
struct CCompactBlockAdaptor : public TZarnAccessAdaptor<> {
    CCompactBlockAdaptor(IImage::IAccess* adaptee, const char* className, const char* nullFormat)
        : TZarnAccessAdaptor(adaptee, className, nullFormat), m_pData(nullptr), m_stride(0, 0), m_size(0, 0) {}
    CCompactBlockAdaptor(const IImage::IAccess* adaptee, const char* className, const char* nullFormat)
        : TZarnAccessAdaptor(adaptee, className, nullFormat), m_pData(nullptr), m_stride(0, 0), m_size(0, 0) {}

    CSize& Size() override { return m_size; }
    const CSize& Size() const override { return m_size; }
    const CSize& Stride() const override { return m_stride; }
    const unsigned char* Ptr() const override { return m_pData; }
    unsigned char* Ptr() override { return m_pData; }

    mutable unsigned char* m_pData;
    mutable CSize m_stride;
    mutable CSize m_size;

protected:
    // After the adaptee's Acquire: the block starts at the adaptee's first
    // pixel, steps by the adaptee's strides along the axes a1 (and a2; -1 for
    // a line) and has the given extents.
    void SetBlock(int a1, int a2, std::int64_t n1, std::int64_t n2) const {
        const IImage::IAccess& adaptee = *m_pAdaptee;
        m_pData = const_cast<unsigned char*>(adaptee.Ptr());
        CSize stride(adaptee.Stride()[a1], a2 < 0 ? 0 : adaptee.Stride()[a2]);
        stride.z = 0;
        m_stride = stride;
        m_size = CSize(n1, n2);
    }
};

}  // namespace TELV
