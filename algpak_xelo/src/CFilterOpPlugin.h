// The tool "FilterOp": smooths or sharpens 8- and 16-bit grey images (and
// binary images through the 8-bit filters) with one of ten neighbourhood
// filters over a cubic window of odd edge length: "mean", "binomial",
// "weighted mean 1", "weighted mean 2", "laplace", "laplace2", "gauss",
// "highpass", "trimmedmean" (with "alpha") and "median", under an edge
// treatment given by name ("embedded", "periodic", "reflective",
// "reflective double edge"). The filter kind comes with Init ("FilterType"),
// the size, edge treatment and alpha with UpdateParameters (declared below).
//
// A 2-D image is filtered with a 2-D window of the same edge length: its
// result is that of the cubic window over the image plane repeated above and
// below, whatever the edge treatment (a median or a mean of an image with
// empty planes above and below would be blank or dark).
#pragma once

#include <cstdint>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CFilterOpPlugin : public CXeloToolFrame {
public:
    CFilterOpPlugin();
    ~CFilterOpPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;

    const std::string& FilterType() const { return m_sFilterType; }
    std::int32_t FilterSize() const { return m_filterSize(); }
    const std::string& EdgeTreatment() const { return m_edgeTreatment(); }
    double Alpha() const { return m_alpha(); }
    const std::string& History() const { return m_sHistory; }

    // Filters the image in place when its pixel type is the one named
    // (IMAGE_GREY_8, IMAGE_GREY_16, IMAGE_BINARY_FG) for T; false otherwise.
    template <class T>
    void RunFilter(TELV::CImage& image);

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnRefusal() override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    std::string m_sFilterType;
    // An even size is refused when it is given (OnParameters); the sizes
    // that run follow the kind (Init), and the filters refuse the others
    // with their own texts, so range and list only bound what dialogs offer.
    TELV::TToolParam<std::int32_t> m_filterSize{
        *this, "FilterSize", 0,
        {.caption = "Filter size", .tooltip = "Edge length of the cube the filter looks at (odd)", .checked = false}};
    TELV::TToolParam<std::string> m_edgeTreatment{*this, "EdgeTreatment", "",
                                                  TELV::ToolChoices({{"embedded", "Embedded"},
                                                                     {"periodic", "Periodic"},
                                                                     {"reflective", "Mirror at the edge"},
                                                                     {"reflective double edge", "Mirror, edge doubled"}}),
                                                  {.caption = "Edge treatment", .checked = false}};
    // Back to 0 whenever a map gives no floating-point "alpha".
    TELV::TToolParam<double> m_alpha{*this, "alpha", 0.0, TELV::ToolRange(0.0, 0.5),
                                     {.caption = "Trim fraction", .checked = false, .orDefault = true}};
    std::string m_sHistory;
};

}  // namespace Xelo
