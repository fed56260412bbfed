// Block access to an image whose blocks may leave the image; what the caller
// sees outside the image depends on the edge treatment chosen at construction:
//
//   0 no edge treatment, 4 plus sampling: blocks are cut to the image
//       (CImageBoundedAccess); GetAdaptedOffset tells where the cut block
//       starts inside the requested one;
//   3 periodic: blocks are served whole from the periodic continuation of the
//       image (CPeriodicAccess); GetAdaptedOffset is (0, 0, 0).
//
// The other edge treatments are refused with CException "unsupported
// Edgetreatment.". Pixels are reached through Ptr, Stride and Size of an
// acquired block:
//
//   CEdgeTreatmentAccess access(image, EEdgeTreatment::Periodic);
//   access.Acquire(CPos(-2, -2, 0), CPos(12, 12, 0), IImage::IAccess::MODE_READ);
//   ... access.Ptr(), access.Stride(), access.Size() ...
//   access.Release();
//
// Release before destruction: the destructor does not release, so what a
// periodic block holds for writing would be lost. The image must outlive the
// access; the access is neither copied nor assigned.
#pragma once

#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnBase/IEdgeAccess.h"
#include "ZarnBase/TZarnAccessAdaptor.h"

namespace TELV {

// The operations not listed here forward to the adaptor (the base's adaptee).
struct CEdgeTreatmentAccess : public TZarnAccessAdaptor<> {
    // Creates the image's own (writable, released) access object and the
    // adaptor for the edge treatment.
    CEdgeTreatmentAccess(IImage& image, EEdgeTreatment::EnEdgeTreatmentId edgeTreatment);
    CEdgeTreatmentAccess(const CEdgeTreatmentAccess&) = delete;
    CEdgeTreatmentAccess& operator=(const CEdgeTreatmentAccess&) = delete;
    // Deletes the image access, then the adaptor.
    ~CEdgeTreatmentAccess() override;

    void Acquire(const CPos& start, const CPos& end, EnMode mode) const override;
    void Release() const override;

    // A new adaptor over this object's image access, owned by the caller.
    IEdgeAccess* SelectAdapter(const CSize& imageSize, EEdgeTreatment::EnEdgeTreatmentId edgeTreatment) const;
    // The adaptor's AdaptedOffset.
    CSize GetAdaptedOffset() const;

    IImage::IAccess* m_pAccess;
    IEdgeAccess* m_pAdaptor;
    EEdgeTreatment::EnEdgeTreatmentId m_eEdgeTreatment;
    CSize m_imageSize;
};

}  // namespace TELV
