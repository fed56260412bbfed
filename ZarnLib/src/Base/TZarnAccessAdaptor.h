// What the access adaptors of this library share on top of the forwarding
// decorator: the null check of the adaptee at construction, the pixel and
// channel operations they do not offer (CException "not implemented (yet)."
// from "<class>::GetPixel", "<class>::Channel", "<class>::SetPixel"), and the
// pixel type of the adaptee's image.
#pragma once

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

}  // namespace TELV
