// The tool "restack": renumbers the distinct grey values of the focused image
// densely in ascending order (the smallest present value becomes 0, the next
// 1, ...) into a new document. With "downcast" (the default) the result has
// the smallest pixel type that holds the levels (binary for at most two);
// without it an integer image keeps its type and a float image becomes
// 32-bit. A label image's result, or with "markaslabelimage" every result,
// states the number of levels as its number of labels. History "relevel<N>".
#pragma once

#include <cstdint>
#include <memory>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

// The restacked image of the source and the number of levels.
std::unique_ptr<TELV::CImage> ReStackByType(const TELV::CImage& source, std::uint32_t& levels, bool downcast);
// The pixel type of the result for a level count.
const TELV::IImage::CType& ReStackTargetType(const TELV::IImage::CType& source, std::uint64_t levels, bool downcast);

class CReStackPlugin : public CXeloToolFrame {
public:
    CReStackPlugin();
    ~CReStackPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void DeleteData() override;

    bool Downcast() const { return m_downcast(); }
    bool MarkAsLabelImage() const { return m_markAsLabelImage(); }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::TToolParam<bool> m_downcast{*this, "downcast", true};
    TELV::TToolParam<bool> m_markAsLabelImage{*this, "markaslabelimage", false};
    const TELV::CValueMap* m_pFocused = nullptr;
};

}  // namespace Xelo
