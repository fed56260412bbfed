// The point-operation front: a short-lived algorithm object that owns the
// progress sink of one walk.
//
//   std::vector<std::uint64_t> histogram;
//   TELV::visitors::CAnalyzerHistogram<unsigned short> hist{65536, &histogram};
//   {
//       TELV::CPointOperations ops;
//       TELV::Impl::VisitorHelper<0>::VisitImageData<const unsigned short>(image, hist, ops.Progress());
//   }
#pragma once

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

struct CPointOperations : public CAlgorithm {
    explicit CPointOperations(const char* name = nullptr, const IObject* parent = nullptr);
    ~CPointOperations() override;
};

}  // namespace TELV
