// The tool "QuasiFlatZones": labels the quasi-flat zones of the focused
// image (Xelo::CLabelQuasiFlatZones) and adds the label image, in the
// smallest grey type that holds its labels, as a new document.
//
// Parameters: "Neighborhood" ("Neigh_6", "Neigh_14_1", "Neigh_14_2",
// "Neigh_26") and "maxVariation" (double), both required. History:
// "QuasiFlatZones(N6, var=2.5)<1534>".
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CLabelQuasiFlatZonesPlugin : public CXeloToolFrame {
public:
    CLabelQuasiFlatZonesPlugin();
    ~CLabelQuasiFlatZonesPlugin() override;


    // Labels the input into the 32-bit work image with the named
    // neighbourhood and writes the history text; returns the number of zones.
    std::uint32_t RunQuasiFlatZones(const TELV::CImage& input, TELV::CImage& work, const std::string& neighborhood,
                                    std::string& history, double variation) const;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::TToolParam<std::string> m_neighborhood{
        *this, "Neighborhood", "", {.maxLength = 99, .required = true, .converts = true}};
    TELV::TToolParam<double> m_maxVariation{*this, "maxVariation", 0.0, {.required = true, .converts = true}};
};

}  // namespace Xelo
