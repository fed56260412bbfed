/*
 * The holder owns one replaceable factory and forwards creation requests to it; the in-memory
 * factory answers with a new CImage. Set must precede Create, which throws while nothing is
 * installed.
 */
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageFactory.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/IImageFactory.h"
#include "korlib2core/System/CException.h"

namespace TELV {

IImageFactory::~IImageFactory() = default;

CImageFactory::~CImageFactory() = default;

IImage* CImageFactory::Create(const IImage::CType& type, const CSize& size) const {
    return new CImage(type, size, CSize(0, 0, 0));
}

CKorImageFactory::CKorImageFactory() : m_pFactory(nullptr) {}

CKorImageFactory::~CKorImageFactory() {
    delete m_pFactory;
}

void CKorImageFactory::Set(IImageFactory* f) {
    // Without this test, setting the installed factory again would delete it and keep a dangling
    // pointer.
    if (f == m_pFactory) return;
    delete m_pFactory;
    m_pFactory = f;
}

IImage* CKorImageFactory::Create(const IImage::CType& type, const CSize& size) const {
    if (m_pFactory == nullptr)
        throw CException(TELV_EXLOC0("TELV::CKorImageFactory::Create"), "No image factory is installed!");
    return m_pFactory->Create(type, size);
}

}  // namespace TELV
