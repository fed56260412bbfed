// Documents, tool input maps and images of fibres for the tests of the
// fibre-direction and feature-image tools.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/Values.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"

namespace fibretest {

// Bright cylinders of radius r along (1, 1, 0) on a grid 10 voxels apart
// (planar: lines along (1, 1)), with a soft edge.
inline std::unique_ptr<TELV::CImage> Cylinders(const TELV::CSize& size, double r) {
    auto img = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, size);
    const int nz = size.Dim() == 3 ? int(size[2]) : 1;
    const double s = std::sqrt(0.5);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x) {
                const double u = std::fmod((x - y) * s + 1000.0, 10.0) - 5.0;
                const double v = size.Dim() == 3 ? std::fmod(z + 1000.0, 10.0) - 5.0 : 0.0;
                const double dist = std::sqrt(u * u + v * v);
                const double value = 20.0 + 200.0 / (1.0 + std::exp((dist - r) * 2.0));
                telvtest::At<std::uint8_t>(*img, x, y, z) = std::uint8_t(std::lround(value));
            }
    return img;
}

// A document {"label", "content"} that owns its image.
struct Document {
    TELV::CValueMap map;
    TELV::CImage* image = nullptr;
    Document(const std::string& label, std::unique_ptr<TELV::CImage> img) : image(img.get()) {
        map.SetEntry(TELV::CValue_Key("label"), new TELV::CValueString(label.c_str()));
        map.SetEntry(TELV::CValue_Key("content"), new TELV::CValueOwnedPointer<TELV::CImage>(img.release()));
    }
};

// The input map of a run: the focused document, the open documents and
// (optionally) the parameters, which the map takes over.
inline std::unique_ptr<TELV::CValueMap> Input(Document& focused, const std::vector<Document*>& available = {},
                                              TELV::CValueMap* parameters = nullptr) {
    auto data = std::make_unique<TELV::CValueMap>();
    data->SetEntry(TELV::CValue_Key("input/documents/focused"), new TELV::CValuePointer<TELV::CValueMap>(&focused.map));
    if (!available.empty()) {
        auto* list = new TELV::CValueVector();
        for (unsigned i = 0; i < available.size(); ++i)
            list->SetEntry(TELV::CValue_Key(i), new TELV::CValuePointer<TELV::CValueMap>(&available[i]->map));
        data->SetEntry(TELV::CValue_Key("input/documents/available"), list);
    }
    if (parameters) data->SetEntry(TELV::CValue_Key("parameters"), parameters);
    return data;
}

inline const TELV::CValue* Get(const TELV::CValueMap& m, const std::string& path) {
    return m.Entry(TELV::CValue_Key(path.c_str()), false);
}

// Takes over the document a tool handed back under a non-owning pointer.
inline std::unique_ptr<TELV::CValueMap> Adopt(const TELV::CValueMap& result, const std::string& path) {
    const TELV::CValue* v = Get(result, path);
    if (v == nullptr) return nullptr;
    return std::unique_ptr<TELV::CValueMap>(TELV::UnwrapPointer<TELV::CValueMap>(const_cast<TELV::CValue*>(v)));
}

inline TELV::CImage* ContentOf(const TELV::CValueMap& document) {
    return TELV::UnwrapPointer<TELV::CImage>(document.Entry(TELV::CValue_Key("content"), true));
}

}  // namespace fibretest
