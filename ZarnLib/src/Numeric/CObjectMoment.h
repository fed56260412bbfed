// The moments of many objects at once: one CMoment per label 0 .. count - 1
// of a label image, fed with unweighted points, and the number of points each
// label received.
#pragma once

#include "ZarnBase/CTriple.h"
#include "ZarnNumeric/CMoment.h"
#include "ZarnNumeric/CSymmMatrix.h"

#include <cstdint>
#include <vector>

namespace TELV {

class CValueMap;

class CObjectMoment {
public:
    // count labels of dimension 2 or 3.
    CObjectMoment(std::int64_t labelCount, std::int64_t dimension);
    CObjectMoment(const CObjectMoment& other) = default;
    CObjectMoment& operator=(const CObjectMoment& other) = default;
    ~CObjectMoment() = default;

    // Sets the dimension of every label.
    void SetDimension(std::int64_t dimension);
    // Adds the point (x, y, z) with weight 1 to the label.
    void operator()(std::int64_t label, double x, double y, double z) {
        if (static_cast<std::uint64_t>(label) >= m_count) RefuseLabel("TELV::CObjectMoment::operator ()");
        const std::size_t i = static_cast<std::size_t>(label);
        m_moments[i](1.0, x, y, z);
        ++m_pixels[i];
    }
    // Resets every label and every pixel count.
    void Reset();
    // The combined computation of every label that has mass, in ascending
    // order; the others keep their earlier results.
    void Compute();

    double Mass(std::int64_t label) const { return At(label).Mass(); }
    double getM000(std::int64_t label) const { return At(label).getM000(); }
    double MomentX(std::int64_t label) const { return At(label).MomentX(); }
    double getM100(std::int64_t label) const { return At(label).getM100(); }
    double MomentY(std::int64_t label) const { return At(label).MomentY(); }
    double getM010(std::int64_t label) const { return At(label).getM010(); }
    double MomentZ(std::int64_t label) const { return At(label).MomentZ(); }
    double getM001(std::int64_t label) const { return At(label).getM001(); }
    double getM200(std::int64_t label) const { return At(label).getM200(); }
    double getM020(std::int64_t label) const { return At(label).getM020(); }
    double getM002(std::int64_t label) const { return At(label).getM002(); }
    double getM110(std::int64_t label) const { return At(label).getM110(); }
    double getM101(std::int64_t label) const { return At(label).getM101(); }
    double getM011(std::int64_t label) const { return At(label).getM011(); }
    double CenterOfMassX(std::int64_t label) const { return At(label).CenterOfMassX(); }
    double CenterOfMassY(std::int64_t label) const { return At(label).CenterOfMassY(); }
    double CenterOfMassZ(std::int64_t label) const { return At(label).CenterOfMassZ(); }
    double getNormM200(std::int64_t label) const { return At(label).getNormM200(); }
    double getNormM020(std::int64_t label) const { return At(label).getNormM020(); }
    double getNormM002(std::int64_t label) const { return At(label).getNormM002(); }
    double getNormM110(std::int64_t label) const { return At(label).getNormM110(); }
    double getNormM101(std::int64_t label) const { return At(label).getNormM101(); }
    double getNormM011(std::int64_t label) const { return At(label).getNormM011(); }
    double getExcentricity(std::int64_t label) const { return At(label).getExcentricity(); }
    CTriple<std::int64_t> CenterOfMass(std::int64_t label) const { return At(label).CenterOfMass(); }
    std::vector<double> getInertiaMoments(std::int64_t label) const { return At(label).getInertiaMoments(); }
    CSymmMatrix<double> getInertiaAxes(std::int64_t label) const { return At(label).getInertiaAxes(); }
    CSymmMatrix<double> getTensorMatrix(std::int64_t label) const { return At(label).getTensorMatrix(); }
    CSymmMatrix<double> getScaledInertiaAxes(std::int64_t label) const { return At(label).getScaledInertiaAxes(); }

    // "dim", "status", "no. of objects", and one map per label with pixels,
    // named "object " and the label with leading zeros.
    operator CValueMap() const;

protected:
    // True for a label inside 0 .. count - 1; otherwise "Label exceeds size".
    bool checkLabel(std::int64_t label) const;

private:
    const CMoment& At(std::int64_t label) const;
    // Throws "Label exceeds size" from the function.
    [[noreturn]] static void RefuseLabel(const char* function);

    std::int64_t m_dimension;
    std::uint64_t m_count;  // of labels
    std::vector<CMoment> m_moments;
    std::vector<std::uint64_t> m_pixels;
};

}  // namespace TELV
