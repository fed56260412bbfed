// Local fibre directions of a grey image of fibres: one Hessian analysis
// over the whole image, orientation tensors summed over the evaluated area
// (the image without a border of the fibre radius) and over a grid of
// equal subfields, each turned into a fibre-direction map, and the subfield
// maps averaged along every axis into profiles.
//
//   TELV::CSubfieldFiberDirections s(2.4, 1.25, 30, 30, 30);   // radius, Otsu factor, subfield sizes
//   std::string history = "FiberDirections(";
//   std::unique_ptr<TELV::CValueMap> result(s.Compute(image, history, nullptr, false));
//   // history: "FiberDirections(otsufactor=1.25,fiberradius=2.4,subfieldsize=30,"
//   const TELV::IImage *theta, *phi;
//   s.GetDirections(theta, phi);                               // the caller owns them now
//
// The result (keys are the interface that the attribute view, the export
// and the feature-image tools read):
//   "Border" long, "Field" map, "Otsu factor" double (or "n/a (user-specified
//   mask image)"), "Fiber radius" double, and with subfields "Subfields"
//   (one map per full subfield, keyed "(x,y,z)" by its first corner with
//   zero-padded coordinates, plus "Subfield size") and "Averaged Profile".
// A fibre-direction map: "Orientation tensor" ("xx" .. "zz"), optionally
// "Fourth order Orientation tensor" ("xxxx" .. "zzzz"), "Eigenvalues of the
// orientation tensor" (0 .. d-1), "Mean fiber direction" ("x", "y", "z"),
// "Anisotropy value", "Status", "Evaluated area" ("x0" .. "z1") and, in the
// subfields and profiles, "Difference to global direction".
//
// Subfield sizes below 0 (or too large for the image) switch subfields off.
// The fibre radius is in spacing units; spacings must be equal on all axes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnFilterOrientations/HessianOrientations.h"
#include "ZarnNumeric/CMatrix.h"

namespace TELV {

class IImage;
class CBox;
class CValueMap;
class CValue;

class CSubfieldFiberDirections : public CAlgorithm {
public:
    static const char* const sFiberDirectionsId;         // "FiberDirections"
    static const char* const sFieldFiberDirectionsId;    // "Field"
    static const char* const sSubfieldFiberDirectionsId; // "Subfields"
    static const char* const sSubfieldProfiles;          // "Averaged Profile"

    CSubfieldFiberDirections(double fiberRadius, double otsuFactor, std::int64_t subfieldX, std::int64_t subfieldY,
                             std::int64_t subfieldZ);
    CSubfieldFiberDirections(const CSubfieldFiberDirections& other);
    CSubfieldFiberDirections& operator=(const CSubfieldFiberDirections&) = delete;
    ~CSubfieldFiberDirections() override;

    // A new map that the caller owns; the parameters are appended to history.
    CValueMap* Compute(IImage& image, std::string& history, IImage* mask, bool fourthOrder);
    void GetDirections(const IImage*& theta, const IImage*& phi);
    void GetDirections(const IImage*& angle);

    // The request that opens the attribute view of the document: "output/views/create".
    static void RepackMeasuredFeaturesForZarn(CValueMap& output, const char* name, const CValue* value, const char* label,
                                              CValueMap* document);

    static CValueMap* gen_FiberDirectionsValues(const CMatrix<double>& sum, std::int64_t count, double volumeFraction,
                                                CTensorRank4* fourth);
    static void AddDifferenceToMeanDirToMap(CValueMap* map, const std::vector<double>& globalDirection);

    std::int64_t SubfieldSize(int axis) const { return m_nSubfield[axis]; }

private:
    friend struct CSubfieldFiberDirectionsTestAccess;

    std::string gen_fieldid(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t dim, int width) const;
    void add_subfield_limits(CValueMap* map, const CBox& box, int dim) const;
    static void AddDifferenceToMeanDirToEachSubfieldEntry(CValueMap* subfields, const CValueMap* globalMean);
    CValueMap* CreateAveragedProfile(const CValueMap& result, const double* spacing, int dim) const;
    bool has_full_subfield_size(const CBox& box, int dim) const;
    // The steps of Compute.
    struct StSubfieldGrid {
        int d;
        bool on;
        bool fourthOrder;
        std::int64_t border[3];
        std::int64_t n[3];    // whole subfields along each axis (0 when off)
        std::int64_t end[3];  // where the boxes end (the far border)
        int width;            // digits of the subfield ids
    };
    static void ReadEqualSpacing(IImage& image, int d, double* s);
    void SumSubfields(const StSubfieldGrid& grid, CValueMap* subfields, CMatrix<double>& G, CTensorRank4* fieldFourth,
                      std::int64_t& nonEmpty, std::int64_t& foreground);
    std::string RecordParameters(CValueMap& result, bool masked) const;

    std::int64_t m_nSubfield[3];
    double m_dFiberRadius;
    double m_dOtsuFactor;
    CHessianOrientations m_Hessian;
};

}  // namespace TELV
