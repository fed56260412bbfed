/*
 * Couples an image's access object with an adaptor that decides what happens to blocks crossing
 * the image border. The constructor creates the access, picks the adaptor by edge treatment and
 * publishes it as the base's adaptee; Acquire, Release and the offset query then go through that
 * adaptor, which in turn works on the image access. Both objects belong to this one and live until
 * its destructor runs.
 */
#include "ZarnBase/CEdgeTreatmentAccess.h"

#include <memory>

#include "ZarnBase/AccessHelpers.h"
#include "ZarnBase/CImageBoundedAccess.h"
#include "ZarnBase/CPeriodicAccess.h"
#include "korlib2core/System/CException.h"

namespace TELV {

CEdgeTreatmentAccess::CEdgeTreatmentAccess(IImage& image, EEdgeTreatment::EnEdgeTreatmentId edgeTreatment)
    : TZarnAccessAdaptor("TELV::CEdgeTreatmentAccess"),
      m_pAccess(nullptr),
      m_pAdaptor(nullptr),
      m_eEdgeTreatment(edgeTreatment),
      m_imageSize(image.Size()) {
    // SelectAdapter may throw, and the destructor does not run for a half-constructed object, so
    // the unique_ptr holds the access until nothing more can fail.
    std::unique_ptr<IImage::IAccess> access(image.CreateAccess(false));
    // Must be set before SelectAdapter, which hands m_pAccess to the new adaptor.
    m_pAccess = access.get();
    m_pAdaptor = SelectAdapter(image.Size(), edgeTreatment);
    m_pAdaptee = m_pAdaptor;
    access.release();
}

CEdgeTreatmentAccess::~CEdgeTreatmentAccess() {
    delete m_pAccess;
    delete m_pAdaptor;
}

IEdgeAccess* CEdgeTreatmentAccess::SelectAdapter(const CSize& imageSize,
                                                 EEdgeTreatment::EnEdgeTreatmentId edgeTreatment) const {
    switch (edgeTreatment) {
        case EEdgeTreatment::NoEdgeTreatment:
        case EEdgeTreatment::PlusSampling:
            return new CImageBoundedAccess(m_pAccess, imageSize);
        case EEdgeTreatment::Periodic:
            return new CPeriodicAccess(m_pAccess, imageSize);
        default:
            throw CException(TELV_EXLOC0("TELV::CEdgeTreatmentAccess::SelectAdapter"), "unsupported Edgetreatment.");
    }
}

void CEdgeTreatmentAccess::Acquire(const CPos& start, const CPos& end, EnMode mode) const {
    switch (m_eEdgeTreatment) {
        case EEdgeTreatment::NoEdgeTreatment:
        case EEdgeTreatment::PlusSampling:
        case EEdgeTreatment::Periodic:
            m_pAdaptor->Acquire(start, end, mode);
            return;
        default:
            throw CException(TELV_EXLOC0("TELV::CEdgeTreatmentAccess::Acquire"), "unsupported Edgetreatment.");
    }
}

void CEdgeTreatmentAccess::Release() const {
    if (m_pAdaptor) m_pAdaptor->Release();
}

CSize CEdgeTreatmentAccess::GetAdaptedOffset() const {
    return m_pAdaptor->AdaptedOffset();
}

}  // namespace TELV
