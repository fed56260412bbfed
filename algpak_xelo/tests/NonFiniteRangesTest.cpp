// Float volumes that hold NaN or an infinity: the tools that take the grey
// range of a float image take that of its finite voxels, so the finite
// voxels come out as they do in the same volume without the odd ones, with
// the range stored or not, and the odd voxels themselves come out by a fixed
// rule (complement: NaN stays NaN, an infinity becomes the other one; spread:
// NaN and -inf give 0, +inf the top value).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "algpak_xelo/CSpreadingPlugin.h"
#include "algpak_xelo/CUnaryOpsPlugin.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/XeloPluginRunner.h"

namespace nonfiniterangestest {
namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
const CSize c_size(20, 18, 16);
// Has to be kept equal to the product of the c_size edges by hand: 20 * 18 * 16 = 5760 voxels.
constexpr std::size_t c_count = 20 * 18 * 16;

// The ramp 0..1 over the voxels in memory order; odd values at the given
// voxels (none of them the ramp's ends).
std::vector<float> Ramp(const std::vector<std::pair<std::size_t, float>>& odd = {}) {
    std::vector<float> v(c_count);
    // Dividing by c_count - 1 makes both ends exact: voxel 0 is 0 and voxel 5759 is 1, so the
    // range of the untouched ramp is exactly 0..1.
    for (std::size_t i = 0; i < c_count; ++i) v[i] = static_cast<float>(i) / static_cast<float>(c_count - 1);
    // The odd values go in last and replace ramp values. If one replaced voxel 0 or 5759, the
    // finite range would shrink and the comparison with the clean volume would no longer hold.
    for (const auto& [at, value] : odd) v[at] = value;
    return v;
}

// What the header says about the range: nothing, the true 0..1, or -inf..+inf, which is of no use
// for scaling.
enum class EnStored { None, Finite, Infinite };

std::unique_ptr<CImage> Volume(const std::vector<float>& values, EnStored stored) {
    auto image = MakeImage<float>(IMAGE_GREY_F, c_size, values);
    if (stored != EnStored::None) {
        const double low = stored == EnStored::Finite ? 0.0 : -std::numeric_limits<double>::infinity();
        const double high = stored == EnStored::Finite ? 1.0 : std::numeric_limits<double>::infinity();
        CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax,
                                      CValueVector(new CValueDouble(low), new CValueDouble(high)));
    }
    return image;
}

// Returns an empty list if the header holds no range, so a comparison with {0, 1} fails cleanly
// and does not read missing entries.
std::vector<double> MinMax(const CImage& image) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax, v)) return {};
    return {v.Entry(CValue_Key(0))->Double(), v.Entry(CValue_Key(1))->Double()};
}

struct StOddVolume {
    const char* name;
    // Pairs of voxel index and the value that replaces the ramp there.
    std::vector<std::pair<std::size_t, float>> odd;
};
// The last volume puts the infinities at voxels 1 and 5758, next to the ramp's ends but not on
// them, so 0 and 1 are still present as finite values.
const StOddVolume c_volumes[] = {
    {"NaN, +inf and -inf", {{777, NaN}, {2000, Inf}, {4321, -Inf}}},
    {"+inf only", {{2000, Inf}}},
    {"-inf only", {{4321, -Inf}}},
    {"NaN only", {{777, NaN}}},
    {"infinities beside the ends", {{1, Inf}, {c_count - 2, -Inf}}},
};

// NaN compares unequal to itself, so a pair of NaN has to be accepted explicitly. Zeros of either
// sign count as equal.
bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(NonFiniteRanges, ComplementKeepsTheFiniteVoxels) {
    for (const EnStored stored : {EnStored::None, EnStored::Finite, EnStored::Infinite}) {
        // The clean ramp with the same stored range is run first and supplies the expected finite
        // voxels. The expectation is thus the tool's own result and not a formula written here.
        CPluginRunner clean(std::make_unique<Xelo::CUnaryOpsPlugin>());
        clean.SetImage(Volume(Ramp(), stored), "ramp");
        clean.SetParameter("operation:string=Complement");
        ASSERT_TRUE(clean.Run());
        const std::vector<float> expected = Pixels<float>(clean.Output());
        // The complement of the ramp runs from 1 down to 0, so its range is 0..1 again. This must
        // hold even if the source stored an infinite range.
        EXPECT_EQ(MinMax(clean.Output()), (std::vector<double>{0, 1}));
        for (const StOddVolume& volume : c_volumes) {
            SCOPED_TRACE(std::string(volume.name) + ", stored range " + std::to_string(static_cast<int>(stored)));
            CPluginRunner run(std::make_unique<Xelo::CUnaryOpsPlugin>());
            run.SetImage(Volume(Ramp(volume.odd), stored), "ramp");
            run.SetParameter("operation:string=Complement");
            ASSERT_TRUE(run.Run());
            const std::vector<float> got = Pixels<float>(run.Output());
            ASSERT_EQ(got.size(), c_count);
            std::vector<float> want = expected;
            // Only the odd voxels differ from the clean result: NaN stays, and the sign change
            // turns +inf into -inf and the reverse.
            for (const auto& [at, value] : volume.odd) want[at] = std::isnan(value) ? NaN : -value;
            std::size_t differ = 0, finite = 0;
            for (std::size_t i = 0; i < c_count; ++i) {
                // The count goes up only on a mismatch, as && stops before it otherwise. Only the
                // first wrong voxel is printed, not up to 5760 of them.
                if (!Same(got[i], want[i]) && differ++ == 0)
                    ADD_FAILURE() << "voxel " << i << ": " << got[i] << ", expected " << want[i];
                if (std::isfinite(got[i])) ++finite;
            }
            EXPECT_EQ(differ, 0u);
            // No further voxel may have become NaN or infinite: with three odd values exactly 5757
            // finite ones remain.
            EXPECT_EQ(finite, c_count - volume.odd.size());
            EXPECT_EQ(MinMax(run.Output()), (std::vector<double>{0, 1}));
        }
    }
}

TEST(NonFiniteRanges, SpreadKeepsTheFiniteVoxels) {
    for (const char* characteristic : {"", "Square", "Root", "Logarithm"}) {
        for (const char* output : {"uint8", "uint16"}) {
            // Builds a fresh tool for each volume. "Function" is passed through Init, the output
            // type and the characteristic as parameters.
            auto runner = [&](const std::vector<float>& values) {
                CPluginRunner run(std::make_unique<Xelo::CSpreadingPlugin>());
                CValueMap settings;
                settings.SetEntry(CValue_Key("Function"), new CValueString("Spread"));
                run.Plugin().Init(nullptr, settings);
                // The stored range is infinite for the clean ramp too, so both runs have to find
                // 0..1 from the voxels.
                run.SetImage(Volume(values, EnStored::Infinite), "ramp");
                run.SetParameter("OutputType", new CValueString(output));
                if (*characteristic) run.SetParameter("Characteristic", new CValueString(characteristic));
                return run;
            };
            CPluginRunner clean = runner(Ramp());
            ASSERT_TRUE(clean.Run());
            const bool wide = std::string(output) == "uint16";
            // Widens the pixels to 32 bits, so that one comparison serves both output types.
            auto values = [&](CImage& image) {
                std::vector<std::uint32_t> v;
                if (wide)
                    for (const std::uint16_t p : Pixels<std::uint16_t>(image)) v.push_back(p);
                else
                    for (const std::uint8_t p : Pixels<std::uint8_t>(image)) v.push_back(p);
                return v;
            };
            const std::vector<std::uint32_t> expected = values(clean.Output());
            const std::uint32_t top = wide ? 65535u : 255u;
            for (const StOddVolume& volume : c_volumes) {
                SCOPED_TRACE(std::string(volume.name) + ", " + output + " " + characteristic);
                CPluginRunner run = runner(Ramp(volume.odd));
                ASSERT_TRUE(run.Run());
                const std::vector<std::uint32_t> got = values(run.Output());
                ASSERT_EQ(got.size(), c_count);
                std::vector<std::uint32_t> want = expected;
                // The comparison is false for NaN as well as for -inf, so both give 0 and only
                // +inf gives the top value.
                for (const auto& [at, value] : volume.odd) want[at] = value > 0 ? top : 0u;
                EXPECT_EQ(got, want);
                // Guards against a collapsed result: if clean and odd volume both came out nearly
                // flat, they would still be equal. A ramp spread over the full output has far more
                // than 200 levels or close to all 256.
                EXPECT_GE(std::set<std::uint32_t>(got.begin(), got.end()).size(), 200u);
            }
        }
    }
}

}  // namespace
}  // namespace nonfiniterangestest
