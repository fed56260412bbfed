// One label of an image as an image of its own: the pixels equal to the label
// get the label (1 when the label is 0), all others 0, either at the source's
// size or cut to the label's bounding box.
//
//   Xelo::CExtracter<std::uint16_t> ex;
//   ex.SetImage(&source);
//   ex.Extract(7);                        // also writes progress lines
//   TELV::CImage out(source.Type(), ex.GetBoundingBoxSize());
//   ex.WriteImage(out, false);            // the bounding box only
//
// Extract writes "starting CExtracter::Extract()..." and
// "CExtracter::Extract() finished." to the standard error stream and one line
// "LABEL <written> (<label>)<element type>" to the standard output stream;
// WriteImage writes its own begin and end lines to the standard error stream.
//
// Progress: with a sink (SetProgress), Extract starts "Extracting label ..."
// with one step per slice, asks before the first slice and after each step
// and finishes after the last; a cancel throws TELV::CException("The run was
// cancelled.") at that question. WriteImage asks before every slice it
// writes and throws the same.
#pragma once

#include "Xelo/Utils/RunSteps.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <type_traits>

#include "korlib2core/System/CException.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"

namespace Xelo {

namespace Impl {
// The element type's name as the diagnostic line spells it.
template <class T>
constexpr const char* ExtracterTypeName() {
    if constexpr (std::is_same_v<T, bool>) return "bool";
    if constexpr (std::is_same_v<T, std::uint8_t>) return "unsigned char";
    if constexpr (std::is_same_v<T, std::uint16_t>) return "unsigned short";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "unsigned int";
    if constexpr (std::is_same_v<T, float>) return "float";
}
}  // namespace Impl

template <class T>
class CExtracter {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                      std::is_same_v<T, std::uint32_t> || std::is_same_v<T, float>,
                  "CExtracter serves bool, 8-, 16-, 32-bit unsigned and float pixels");

public:
    CExtracter() : m_BoundingBoxSize(0, 0, 0) {}
    CExtracter(const CExtracter&) = delete;
    CExtracter& operator=(const CExtracter&) = delete;

    void SetImage(const TELV::CImage* image) {
        if (image == nullptr) return;
        m_pImage = image;
        m_BoundingBoxSize = image->Size();
        m_BoundingBoxSize.x = m_BoundingBoxSize.y = m_BoundingBoxSize.z = 0;
    }

    // The value written on the label's pixels.
    static T WrittenValue(T label) {
        if constexpr (std::is_same_v<T, bool>)
            return true;
        else
            return label == T(0) ? T(1) : label;
    }

    // The sink of Extract's steps (null: none; not owned).
    void SetProgress(TELV::IProgress* progress) { m_pProgress = progress; }

    int Extract(T label) {
        std::cerr << "starting CExtracter::Extract()..." << std::endl;
        m_nCount = 0;
        m_Label = label;
        const TELV::CImage& src = *m_pImage;
        const TELV::CSize& size = src.Size();
        const TELV::CSize& stride = src.Stride();
        const std::int64_t nx = size.x, ny = size.y, nz = size.z;
        m_pMask = std::make_unique<TELV::CImage>(src.Type(), size, stride);
        m_pMask->Buffer().Set(0);
        m_nMinX = static_cast<std::uint64_t>(nx);
        m_nMinY = static_cast<std::uint64_t>(ny);
        m_nMinZ = static_cast<std::uint64_t>(nz);
        m_nMaxX = m_nMaxY = m_nMaxZ = 0;
        const T value = WrittenValue(label);
        std::cout << "LABEL " << static_cast<double>(value) << " (";
        if constexpr (std::is_same_v<T, float>)
            std::cout << label;
        else
            std::cout << static_cast<unsigned long long>(label);
        std::cout << ")" << Impl::ExtracterTypeName<T>() << std::endl;

        const unsigned char* in = src.Buffer().Ptr();
        unsigned char* out = m_pMask->Buffer().Ptr();
        const std::int64_t sx = stride.x, sy = size.Dim() > 1 ? stride.y : 0, sz = size.Dim() > 2 ? stride.z : 0;
        CRunSteps steps(m_pProgress, nz, "Extracting label ...", "Xelo::CExtracter::Extract");
        for (std::int64_t z = 0; z < nz; ++z) {
            if (z > 0) steps.Step();
            for (std::int64_t y = 0; y < ny; ++y) {
                const std::int64_t row = z * sz + y * sy;
                std::uint64_t rowCount = 0;
                std::uint64_t first = 0, last = 0;
                for (std::int64_t x = 0; x < nx; ++x) {
                    const std::int64_t at = row + x * sx;
                    T v;
                    std::memcpy(&v, in + at, sizeof(T));
                    if (v == label) {
                        std::memcpy(out + at, &value, sizeof(T));
                        if (rowCount == 0) first = static_cast<std::uint64_t>(x);
                        last = static_cast<std::uint64_t>(x);
                        ++rowCount;
                    }
                }
                if (rowCount == 0) continue;
                m_nCount += rowCount;
                Widen(first, m_nMinX, m_nMaxX);
                Widen(last, m_nMinX, m_nMaxX);
                Widen(static_cast<std::uint64_t>(y), m_nMinY, m_nMaxY);
                Widen(static_cast<std::uint64_t>(z), m_nMinZ, m_nMaxZ);
            }
        }
        if (nz > 0) steps.Step();
        steps.Finish();
        Settle(m_BoundingBoxSize.x, m_nMinX, m_nMaxX, nx);
        Settle(m_BoundingBoxSize.y, m_nMinY, m_nMaxY, ny);
        Settle(m_BoundingBoxSize.z, m_nMinZ, m_nMaxZ, nz);
        std::cerr << "CExtracter::Extract() finished." << std::endl;
        return 0;
    }

    TELV::CSize GetBoundingBoxSize() const { return m_BoundingBoxSize; }
    std::uint64_t Count() const { return m_nCount; }
    std::uint64_t MinX() const { return m_nMinX; }
    std::uint64_t MinY() const { return m_nMinY; }
    std::uint64_t MinZ() const { return m_nMinZ; }

    void WriteImage(TELV::CImage& target, bool whole) const {
        std::cerr << "starting CExtracter::WriteImage()..." << std::endl;
        {
            const TELV::CSize& ts = target.Size();
            if (whole && !(ts == m_pMask->Size()))
                throw TELV::CException("CExtracter<>", "copying image data failed, image size is wrong", nullptr);
            if (ts.x < m_BoundingBoxSize.x || ts.y < m_BoundingBoxSize.y || ts.z < m_BoundingBoxSize.z)
                throw TELV::CException("CExtracter<>", "copying image data failed, image size is wrong", nullptr);
            // The whole image is the box from the origin to the far corner.
            const TELV::CSize& ms0 = m_pMask->Size();
            const std::uint64_t x0 = whole ? 0 : m_nMinX, x1 = whole ? static_cast<std::uint64_t>(ms0.x - 1) : m_nMaxX;
            const std::uint64_t y0 = whole ? 0 : m_nMinY, y1 = whole ? static_cast<std::uint64_t>(std::max<std::int64_t>(ms0.Dim() > 1 ? ms0.y : 1, 1) - 1) : m_nMaxY;
            const std::uint64_t z0 = whole ? 0 : m_nMinZ, z1 = whole ? static_cast<std::uint64_t>(std::max<std::int64_t>(ms0.Dim() > 2 ? ms0.z : 1, 1) - 1) : m_nMaxZ;
            const TELV::CSize& ms = m_pMask->Stride();
            const TELV::CSize& tst = target.Stride();
            const bool maskY = m_pMask->Size().Dim() > 1, maskZ = m_pMask->Size().Dim() > 2;
            const bool tgtY = ts.Dim() > 1, tgtZ = ts.Dim() > 2;
            const unsigned char* in = m_pMask->Buffer().Ptr();
            unsigned char* out = target.Buffer().Ptr();
            for (std::uint64_t z = z0; z <= z1; ++z) {
                // The sink is asked before every slice written.
                if (m_pProgress && m_pProgress->IsCanceled())
                    throw TELV::CException("Xelo::CExtracter::WriteImage", "The run was cancelled.", nullptr);
                for (std::uint64_t y = y0; y <= y1; ++y)
                    for (std::uint64_t x = x0; x <= x1; ++x) {
                        const std::int64_t from = static_cast<std::int64_t>(x) * ms.x +
                                                  (maskY ? static_cast<std::int64_t>(y) * ms.y : 0) +
                                                  (maskZ ? static_cast<std::int64_t>(z) * ms.z : 0);
                        const std::int64_t to = static_cast<std::int64_t>(x - x0) * tst.x +
                                                (tgtY ? static_cast<std::int64_t>(y - y0) * tst.y : 0) +
                                                (tgtZ ? static_cast<std::int64_t>(z - z0) * tst.z : 0);
                        std::memcpy(out + to, in + from, sizeof(T));
                    }
            }
        }
        std::cerr << "CExtracter::WriteImage() finished." << std::endl;
    }

private:
    static void Widen(std::uint64_t c, std::uint64_t& lo, std::uint64_t& hi) {
        if (c < lo) lo = c;
        if (c > hi) hi = c;
    }
    static void Settle(std::int64_t& extent, std::uint64_t& lo, std::uint64_t& hi, std::int64_t full) {
        const std::int64_t e = static_cast<std::int64_t>(hi) - static_cast<std::int64_t>(lo) + 1;
        if (e > 0) {
            extent = e;
        } else {
            extent = full;
            lo = 0;
            hi = static_cast<std::uint64_t>(full - 1);
        }
    }

    const TELV::CImage* m_pImage = nullptr;
    TELV::IProgress* m_pProgress = nullptr;
    std::unique_ptr<TELV::CImage> m_pMask;
    TELV::CSize m_BoundingBoxSize;
    std::uint64_t m_nMinX = 0, m_nMaxX = 0, m_nMinY = 0, m_nMaxY = 0, m_nMinZ = 0, m_nMaxZ = 0;
    std::uint64_t m_nCount = 0;
    T m_Label{};
};

}  // namespace Xelo
