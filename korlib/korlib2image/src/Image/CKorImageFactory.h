// The process-wide holder of the current image factory.
#pragma once

#include "korlib2image/Image/IImageFactory.h"

namespace TELV {

namespace Impl {
void KorlibImageAllocGlobalPtrs();
void KorlibImageFreeGlobalPtrs();
}  // namespace Impl

// Algorithms make their result images through the current factory:
//
//   std::unique_ptr<IImage> r(CKorImageFactory::Obj().Create(IMAGE_GREY_F, size));
//
// The library start installs a CImageFactory; Set replaces it (for example by
// a paged-image factory for very large volumes). Set and Create take no lock:
// install factories while no other thread creates images.
class CKorImageFactory {
public:
    // The process-wide object; CException "Global CKorImageFactory object is
    // not available!" outside the library's started state.
    static CKorImageFactory& Obj();

    virtual ~CKorImageFactory();

    // Deletes the factory held so far and holds f (owning it). Setting the
    // factory already held changes nothing.
    void Set(IImageFactory* f);
    // The factory held, or null.
    IImageFactory* Get() const { return m_pFactory; }

    // The held factory's Create; CException "No image factory is installed!"
    // when none is held.
    virtual IImage* Create(const IImage::CType& type, const CSize& size) const;

    CKorImageFactory(const CKorImageFactory&) = delete;
    CKorImageFactory& operator=(const CKorImageFactory&) = delete;

private:
    friend void Impl::KorlibImageAllocGlobalPtrs();
    friend void Impl::KorlibImageFreeGlobalPtrs();

    CKorImageFactory();

    IImageFactory* m_pFactory;
};

}  // namespace TELV
