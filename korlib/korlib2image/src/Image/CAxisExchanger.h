// Exchanges the axes of in-memory volumes and stacks slices into volumes.
#pragma once

#include <cstdint>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CImage.h"

namespace TELV {

// Works on storage order: a source is read strictly in the order its bytes
// are stored, taken as nx blocks of ny rows of nz elements (the third extent
// fastest), and each element goes to the target at
//     i * Px + j * Py + k * Pz
// where (Px, Py, Pz) are the target's byte strides exchanged by the swap bits
// (y with z for SWAP_YZ, then x with z for SWAP_XZ, then x with y for
// SWAP_XY). Runs that stay adjacent on both sides are copied as blocks.
//
//   // Stack W x H slices into a W x H x N volume, slice i into plane z = i:
//   CImage vol(IMAGE_GREY_8, CSize(W, H, N));
//   CAxisExchanger stacker(&vol, CAxisExchanger::SWAP_XZ);
//   for (std::uint32_t i = 0; i < N; ++i) stacker.AddSlice(slice[i], i);
//
// The static operations transpose cubes in place (ChangeLocalityDirectly) or
// convert any volume into a new image whose storage has z fastest
// (ConvertToLocality). The exchanger does not own its target.
class CAxisExchanger {
public:
    enum LocalitySwap : std::int32_t { SWAP_XY = 1, SWAP_XZ = 2, SWAP_YZ = 4 };

    // CException "Parameter 'pResortImage' is missing!" for a null target.
    CAxisExchanger(CImage* target, LocalitySwap swap);
    CAxisExchanger(const CAxisExchanger&) = default;
    CAxisExchanger& operator=(const CAxisExchanger&) = default;
    ~CAxisExchanger();

    // Copies the whole source into the target (extents (X, Y, Z) of the
    // source). CExBadParam "Parameter 'pImage' is missing!"; CException
    // "Image does not fit into final image!" when the element counts differ
    // (or the copy would leave the target), "Given image and final image bytes
    // per pixel do not match!".
    void SetImage(const CImage* image);
    // Inserts a 2-D slice (x or z extent 1) at byte offset index * Px of the
    // target: its rows go with the step Py, the elements of a row with Pz.
    // CExBadParam "Parameter 'pSliceImage' is missing!"; CException "Image is
    // not 2-dimensional!", "Slice and image bytes per pixel do not match!",
    // "Cannot insert slice at given index! Image not large enough!".
    void AddSlice(const CImage* slice, std::uint32_t index);

    // As ChangeLocalityDirectly.
    static void ChangeLocality(CImage* image, LocalitySwap swap);
    // Transposes a cube in place, once per set bit in the order SWAP_XY,
    // SWAP_XZ, SWAP_YZ, exchanging the fastest with the middle, the fastest
    // with the slowest and the middle with the slowest storage axis.
    // CException "Parameter 'pImage' is missing!"; CExBadParam "Image is not
    // a cube!" for other extents.
    static void ChangeLocalityDirectly(CImage* image, LocalitySwap swap);
    // A cube is transposed in place and returned. Any other image is copied
    // into a new image of the exchanged size whose strides make z fastest
    // ((e * Z' * Y', e * Z', e)), the given image is deleted and the new one
    // returned (the caller owns it). When the copy fails, the given image
    // stays the caller's.
    static CImage* ConvertToLocality(CImage* image, LocalitySwap swap);

    LocalitySwap Swap() const { return m_eSwap; }
    // The destination steps (Px, Py, Pz).
    const CSize& Steps() const { return m_steps; }

private:
    void InsertSlice(const CImage* slice, std::uint32_t index);
    void SmartCopy(const CImage* source, std::uint64_t destOffset, std::int64_t nx, std::int64_t ny, std::int64_t nz,
                   const char* function, const char* fitMessage);
    static void RemapPixels(CImage* image, int bit);
    static CSize LocalityToStride(const CSize& size, LocalitySwap swap);

    LocalitySwap m_eSwap;
    CSize m_steps;
    CImage* m_pTarget;
};

inline CAxisExchanger::LocalitySwap operator|(CAxisExchanger::LocalitySwap a, CAxisExchanger::LocalitySwap b) {
    return static_cast<CAxisExchanger::LocalitySwap>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}

}  // namespace TELV
