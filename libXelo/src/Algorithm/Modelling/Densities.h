// Unnormalised densities of Gibbs point processes in a box window: the base
// CDensity (window, edge treatment, a partition into P^d equal parts whose
// side is at least the interaction range where the window allows, and the
// neighbour table of the parts), the multi-scale Strauss density
// CPairwiseInteraction and the Strauss density CStrauss.
//
// A point field evaluated by a density must be partitioned like it: the same
// window and PartsPerDirection() equal to Parts(), so that cell n of the
// field is part n of the density.
//
//   Xelo::CStrauss strauss(window, Xelo::Periodic, 2.0, 0.5, 1.0);
//   Xelo::CMarkedPointField field(2, strauss.Parts(), false);
//   field.SetWindow(strauss.Window());
//   double lambda = strauss.Papangelou(field, Xelo::CMarkedPoint(0.5, 0.5));
#pragma once

#include <cstdint>
#include <vector>

#include "Xelo/Algorithm/Modelling/EdgeTreatment.h"
#include "Xelo/Algorithm/Modelling/MarkedPoint.h"
#include "Xelo/Algorithm/Modelling/ObservationWindow.h"

namespace Xelo {

class CMarkedPointField;

class CDensity {
public:
    // Largest number of parts: the table holds signed 16-bit part numbers.
    static constexpr unsigned long c_nMaxParts = 32767;

    CDensity(const CDensity& other) = default;
    CDensity& operator=(const CDensity& other) = default;
    virtual ~CDensity();

    // The intensity parameter (density of points without interaction).
    virtual double Intensity() const;
    // The largest distance at which two points interact.
    virtual double InteractionRange() const;
    // The conditional intensity of the location given the field's points.
    virtual double Papangelou(const CMarkedPointField& field, const CMarkedPoint& location) const;

    const CObservationWindow& Window() const { return m_window; }
    const std::vector<double>& Size() const { return m_window.Size(); }
    unsigned long Dimension() const { return m_window.Dimension(); }
    unsigned short Parts() const { return m_nParts; }
    const enEdgeTreatment& EdgeTreatment() const { return m_edge; }

    // Grows every axis on its upper side and partitions the window anew.
    void ExtendWindow(double length);

protected:
    CDensity() = default;
    CDensity(const CObservationWindow& window, enEdgeTreatment edge);

    void SetNumberParts();
    void CalculateNeighbourTable();
    void ClearNeighbourTable();
    const std::vector<std::vector<std::int16_t>>& NeighbourTable() const { return m_table; }
    unsigned short IndexPart(const CMarkedPoint& location) const;

    // The parts that can hold points closer than the interaction range to a
    // location in the part, each once: the neighbour table's entry when the
    // slabs of every axis are at least the range wide, else every part within
    // the range along each axis.
    void PartsAround(unsigned short part, std::vector<std::uint16_t>& parts) const;

private:
    enEdgeTreatment m_edge = NoEdgeTreatment;
    CObservationWindow m_window;
    unsigned short m_nParts = 1;
    std::vector<std::vector<std::int16_t>> m_table;
};

class CPairwiseInteraction : public CDensity {
public:
    // beta > 0; radii positive and non-decreasing; gammas in [0, 1]; as many
    // radii as gammas, at least one.
    CPairwiseInteraction(const CObservationWindow& window, enEdgeTreatment edge, double beta,
                         const std::vector<double>& gammas, const std::vector<double>& radii);
    ~CPairwiseInteraction() override;

    double Intensity() const override { return m_dBeta; }
    double InteractionRange() const override { return m_radii.back(); }
    // beta times the product over the bands of gamma_k ^ (points in band k).
    double Papangelou(const CMarkedPointField& field, const CMarkedPoint& location) const override;
    // Stored points at a positive distance below radius k from the location;
    // each stored point counts once, whatever its multiplicity.
    unsigned int NumberNeighbours(const CMarkedPointField& field, const CMarkedPoint& location, unsigned int k) const;

private:
    double m_dBeta;
    std::vector<double> m_gammas;
    std::vector<double> m_radii;
};

class CStrauss : public CPairwiseInteraction {
public:
    CStrauss(const CObservationWindow& window, enEdgeTreatment edge, double beta, double gamma, double R);
};

}  // namespace Xelo
