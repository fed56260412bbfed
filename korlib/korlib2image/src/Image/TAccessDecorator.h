// The base of access objects that decorate another access object (the
// adaptee, not owned): every operation of the access interface forwards to
// the adaptee until a decorator overrides it. A decorator changes only what
// it adds (a different block shape, cutting, a periodic buffer, ...).
//
//   struct CMyAdaptor : public TAccessDecorator<> {
//       explicit CMyAdaptor(IImage::IAccess* adaptee) : TAccessDecorator(adaptee) {}
//       void Acquire(const CPos& s, const CPos& e, EnMode m) const override { ...; m_pAdaptee->Acquire(s, e, m); }
//   };
//
// Interface is IImage::IAccess or an interface derived from it.
#pragma once

#include "korlib2image/Image/IImage.h"

namespace TELV {

template <class Interface = IImage::IAccess>
struct TAccessDecorator : public Interface {
    using EnMode = IImage::IAccess::EnMode;
    using CUniPtr = IImage::IAccess::CUniPtr;

    explicit TAccessDecorator(IImage::IAccess* adaptee) : m_pAdaptee(adaptee) {}
    TAccessDecorator(const TAccessDecorator&) = default;
    TAccessDecorator& operator=(const TAccessDecorator&) = default;
    ~TAccessDecorator() override = default;

    void Acquire(const CPos& start, const CPos& end, EnMode mode) const override {
        m_pAdaptee->Acquire(start, end, mode);
    }
    void Release() const override { m_pAdaptee->Release(); }
    void GetPixel(const CPos& p, CPixel& pixel) const override { Adaptee().GetPixel(p, pixel); }
    const CUniPtr Channel(int channel) const override { return Adaptee().Channel(channel); }
    CUniPtr Channel(int channel) override { return m_pAdaptee->Channel(channel); }
    CSize& Size() override { return m_pAdaptee->Size(); }
    const CSize& Size() const override { return Adaptee().Size(); }
    const CSize& Stride() const override { return Adaptee().Stride(); }
    const unsigned char* Ptr() const override { return Adaptee().Ptr(); }
    unsigned char* Ptr() override { return m_pAdaptee->Ptr(); }
    const IImage& Image() const override { return Adaptee().Image(); }

    // The adaptee through its constant interface.
    const IImage::IAccess& Adaptee() const { return *m_pAdaptee; }

    IImage::IAccess* m_pAdaptee;
};

}  // namespace TELV
