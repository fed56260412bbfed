// The tool "Watershed": segments the focused image (binary, 8-, 16-, 32-bit
// or float, 2-D or 3-D) into catchment basins and adds the label image as a
// new document with the focused document's label.
//
// Parameters (declared; read only when "Neighborhood" is a text, which sets
// the rest anew):
//   "Neighborhood"  "Neigh_6", "Neigh_14_1", "Neigh_14_2" or "Neigh_26" (the
//                   2-D image runs N4, N6.1, N6.2 or N8); at most 99 characters kept
//   "type"          "normal": every regional minimum a basin;
//                   "preflood": a minimum becomes a basin only once its lake is
//                   large enough: "nParameter" (required) is compared with
//                   twice the lake's voxels less one, so a limit L keeps lakes
//                   of (L + 1) / 2 voxels and more; 0 floods normally;
//                   "marker": basins grow from the non-zero voxels of
//                   "markerimage" (a pointer to an image of the input's size,
//                   8-, 16- or 32-bit or binary), whose values are the labels.
// Result: labels 1 to n (with markers, the marker values), 0 on watershed
// voxels and voxels no basin reached; 8-bit for n up to 254, 16-bit up to
// 65534, else 32-bit; history "watershed(N6,area=30, fromMarkerImage)<9>".
//
// A marker image is dropped when a later context update no longer lists a
// document holding it.
#pragma once

#include <cstdint>
#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace zarn {

class CWatershedPlugin : public CZarnToolPlugin {
public:
    CWatershedPlugin();
    ~CWatershedPlugin() override;

    void Init(const void* data, const TELV::CValueMap& params) override;
    using TELV::CPluginBase::Init;
    void DeleteData() override;

    const std::string& Neighborhood() const { return m_neighborhood(); }
    std::int32_t Mode() const;
    std::int32_t Parameter() const { return m_parameter(); }
    const TELV::CImage* MarkerImage() const { return m_marker(); }
    // Why the candidate cannot be the "markerimage" of the focused image
    // (another size: Run's message), empty when it can.
    std::string ImageRefusal(const std::string& key, const TELV::CImage& input,
                             const TELV::CImage& marker) const override;

private:
    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;

    // Declared in the order they are read: "type" only beside a
    // "Neighborhood" text, the limit only for "preflood", the marker only for
    // "marker".
    TELV::TToolParam<std::string> m_neighborhood{
        *this, "Neighborhood", "",
        TELV::ToolChoices({{"Neigh_6", "6 (faces)"},
                           {"Neigh_14_1", "14, first kind"},
                           {"Neigh_14_2", "14, second kind"},
                           {"Neigh_26", "26 (faces, edges, corners)"}}),
        {.maxLength = 99, .caption = "Neighbourhood", .checked = false}};
    TELV::TToolParam<std::string> m_type{
        *this, "type", "",
        TELV::ToolChoices({{"normal", "Every minimum a basin"}, {"preflood", "Pre-flooded: lakes of a least size"}}),
        {.converts = true,
         .caption = "Flooding",
         .checked = false,
         .orDefault = true,
         .when = [this] { return m_neighborhood.Taken(); }}};
    TELV::TToolParam<std::int32_t> m_parameter{
        *this, "nParameter", 0, TELV::ToolRange(0, 1000000),
        {.required = true,
         .converts = true,
         .caption = "Lake limit",
         .tooltip = "Lakes of (limit + 1) / 2 voxels and more become basins; 0 floods normally",
         .checked = false,
         .when = [this] { return m_neighborhood.Taken() && m_type() == "preflood"; }}};
    // The marker stays through updates without a "Neighborhood" text (as
    // long as its document is listed), unlike an image taken afresh.
    class CKeptImage : public TELV::TToolImage {
    public:
        using TELV::TToolImage::TToolImage;
        bool Afresh() const override { return false; }
    };
    CKeptImage m_marker{*this, "markerimage",
                        {.converts = true,
                         .orDefault = true,
                         .when = [this] { return m_neighborhood.Taken() && m_type() == "marker"; }}};
};

}  // namespace zarn
