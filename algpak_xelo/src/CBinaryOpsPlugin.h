// The tool "BinaryOps": combines the focused image (A) with a second image
// (B, the parameter "Image2") pixel by pixel with one of ten operations,
// "Add", "Sub", "And", "Or", "Min", "Max", "Mult", "Mask", "Diff", "Div"
// (the parameter "operation", exact and case-sensitive), and answers with a
// new document. "Mask" takes a binary A as the mask of an image B of any of
// six pixel types; "Mult" and "Div" of grey images give float images.
#pragma once

#include <string>

#include <cstdint>

#include "algpak_xelo/CXeloToolFrame.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo {

class CBinaryOpsPlugin : public CXeloToolFrame {
public:
    // The operations by id, which is also their history text.
    static constexpr const char* m_operationNames[10] = {"Add", "Sub", "And", "Or",   "Min",
                                                          "Max", "Mult", "Mask", "Diff", "Div"};
    enum EnOperation : std::int32_t {
        OP_NONE = -1, OP_ADD, OP_SUB, OP_AND, OP_OR, OP_MIN, OP_MAX, OP_MULT, OP_MASK, OP_DIFF, OP_DIV
    };

    CBinaryOpsPlugin();
    ~CBinaryOpsPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void DeleteData() override;

    // The code of "operation" (OP_NONE for none or an unknown text).
    std::int32_t Operation() const;

    // Masks B by the binary A into the target (B's type, size and strides),
    // adds "Mask" to its history and carries B's number of labels and maximum
    // distance over.
    void ApplyMask(const TELV::CImage& a, const TELV::CImage& b, TELV::CImage& target) const;
    // The target's number of labels and maximum distance from the source's, where it has them.
    static void CopyHeaderAttributes(const TELV::CImage& source, TELV::CImage& target);
    // "MINMAX" of a float image; "MINMAX" and "MINMAXIMAG" of a complex one.
    static void SetMinMaxMetaInfo(TELV::CImage& image);
    static void SetComplexMinMaxMetaInfo(TELV::CImage& image);

    // Why the operation would fail on the focused A with B as "Image2": the
    // pair's checks of GetData (same type but for "Mask", binary A for
    // "Mask", same extents), then those of the combination itself (a mask of
    // a pixel type without a mask rule, a complex A, an operation that
    // binary images do not have), each with GetData's message; empty when
    // it runs. The image question offers only the images it takes.
    std::string ImageRefusal(const std::string& key, const TELV::CImage& a, const TELV::CImage& b) const override;

protected:
    // TestParameters: the focused image (2 or 3 dimensions, one of the six
    // pixel types, binary for "Mask"); a core exception on the way is written
    // to the standard error stream and answers false.
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnRefusal() override;
    // UpdateParameters: "operation" and "Image2", then the focused document.
    void OnParameters(const TELV::CValueMap& data) override;
    // GetData.
    void Run(TELV::CValueMap& data) override;

private:
    // The pair's checks of GetData (steps before the output is made).
    std::string PairRefusal(const TELV::CImage& a, const TELV::CImage& b) const;

    void Combine(TELV::CImage& output, const TELV::CImage& a, const TELV::CImage& b) const;
    template <class T>
    void CombineGrey(TELV::CImage& output, const TELV::CImage& a, const TELV::CImage& b) const;
    template <class TT, class TS, class V>
    void RunOperation(TELV::CImage& output, const TELV::CImage& a, const TELV::CImage& b, const V& visitor) const;

    TELV::CValueMap* m_pDocument = nullptr;
    // A text none of m_operationNames is refused when it is given.
    TELV::TToolParam<std::string> m_operation{*this, "operation", "", {.converts = true}};
    TELV::CImage* m_pImage2 = nullptr;
    TELV::TToolImage m_image2{*this, "Image2", {.converts = true}};
};

}  // namespace Xelo
