/*
 * Checks that a cylinder recorded in an image's meta info masks the image as the distance formula
 * says. SetCylinderParameters or CopyMetaInfo first puts the record on the image, and
 * MaskImageWithMetaInfoCylinder then reads it and overwrites the voxels outside. The order
 * matters, because an image without a record is left unchanged. Small templates write and read
 * voxels through the image's access object, so expected values are computed here, independently of
 * the mask. The last test repeats the masking with a recording progress object and cancels it at
 * successive questions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZarnBase/CProgressProxy.h"
#include "ZarnUtils/CylinderMask.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/RecordingProgress.h"

namespace cylindermasktest {

using namespace TELV;

namespace {
// The offset is added before the cast, so strides count in units of Ptr() and not in elements of
// T. Nothing compares T with the pixel type: a caller that picks the wrong T reads or writes the
// wrong bytes.
template <class T>
T& At(CImage& img, IImage::IAccess& a, std::int64_t x, std::int64_t y, std::int64_t z) {
    (void)img;
    const CSize& s = a.Stride();
    return *reinterpret_cast<T*>(a.Ptr() + x * s[0] + y * s[1] + z * s[2]);
}

// One access serves the whole loop and is released on return, before the image goes to the mask.
template <class T>
void Fill(CImage& img, T v) {
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
    for (std::int64_t z = 0; z < img.Size()[2]; ++z)
        for (std::int64_t y = 0; y < img.Size()[1]; ++y)
            for (std::int64_t x = 0; x < img.Size()[0]; ++x) At<T>(img, *a, x, y, z) = v;
}

// Returns a copy, because the access that the reference points through ends with this call.
template <class T>
T Get(CImage& img, std::int64_t x, std::int64_t y, std::int64_t z) {
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
    return At<T>(img, *a, x, y, z);
}

// Looks two levels down: the attributes need a MetaInfo entry, and that entry must itself be a
// map. If either is missing the answer is false, so the helper also works on images that never had
// meta info.
bool HasMeta(const CImage& img, const char* name) {
    CValueMap dummy;
    const CValue* meta = img.Attributes().Entry(CValue_Key("MetaInfo"), false);
    return meta != nullptr && meta->Map() != nullptr && meta->Map()->Entry(CValue_Key(name), false) != nullptr;
}
}  // namespace

TEST(CylinderMask, FiveByFiveByThreeExample) {
    CImage img(IMAGE_GREY_8, CSize(5, 5, 3));
    Fill<std::uint8_t>(img, 7);
    CCylinderMask mask;
    mask.SetCylinderParameters(img, "Z", 2, 2, 2);
    mask.MaskImageWithMetaInfoCylinder(img, 0);
    for (std::int64_t z = 0; z < 3; ++z) {
        int kept = 0;
        for (std::int64_t y = 0; y < 5; ++y)
            for (std::int64_t x = 0; x < 5; ++x) {
                // The comparison is strict. With centre (2,2) and radius 2, (1,1) has squared
                // distance 2 and stays, while (0,2) has exactly 4 and is cleared.
                const bool inside = (x - 2) * (x - 2) + (y - 2) * (y - 2) < 4;
                EXPECT_EQ(Get<std::uint8_t>(img, x, y, z), inside ? 7 : 0) << x << "," << y << "," << z;
                kept += inside;
            }
        // The 3x3 block around the centre is what remains: its corners have squared distance 2,
        // the next voxels along the axes already 4.
        EXPECT_EQ(kept, 9);
    }
    EXPECT_EQ(Get<std::uint8_t>(img, 0, 2, 0), 0);
    EXPECT_EQ(Get<std::uint8_t>(img, 2, 4, 1), 0);
    // Masking leaves the parameters on the image, so it can be masked or copied from again, but
    // leaves no slice entry behind.
    EXPECT_TRUE(HasMeta(img, CCylinderMask::c_sParameters));
    EXPECT_FALSE(HasMeta(img, CCylinderMask::c_sSlice));
}

TEST(CylinderMask, AxesRadiiAndValues) {
    struct Case {
        // Longer names and case are covered on purpose: "Xylo" acts like "X", while lower-case "x"
        // gives the same x-y test as "Z".
        const char* axis;
        // s and t are the centre in the first and second coordinate of the tested plane. The
        // radius enters squared, so -2 masks like 2, and 0 keeps nothing because no squared
        // distance is below 0.
        double s, t, r;
        // which coordinate pair is tested: 0 = (x, y), 1 = (y, z), 2 = (x, z)
        int plane;
    } cases[] = {
        {"Z", 1.5, 2.0, 2.2, 0}, {"zebra", 1.5, 2.0, 2.2, 0}, {"x", 2, 1, 1.5, 0},  {"X", 2, 1, 1.5, 1},
        {"Xylo", 2, 1, 1.5, 1},  {"Y", 1, 2, 2, 2},           {"Z", 2, 2, 0, 0},    {"Z", 2, 2, -2, 0},
    };
    for (const auto& c : cases) {
        CImage img(IMAGE_GREY_16, CSize(4, 5, 3));
        Fill<std::uint16_t>(img, 9);
        CCylinderMask mask;
        mask.SetCylinderParameters(img, c.axis, c.s, c.t, c.r);
        mask.MaskImageWithMetaInfoCylinder(img, -1);  // 65535 on 16-bit pixels
        for (std::int64_t z = 0; z < 3; ++z)
            for (std::int64_t y = 0; y < 5; ++y)
                for (std::int64_t x = 0; x < 4; ++x) {
                    // For "Y" the pair is (x, z): with centre (1,2) and radius 2 the voxel x=1,
                    // z=0 has squared distance 4 and is masked for every y.
                    const double a = c.plane == 1 ? y : x, b = c.plane == 0 ? y : z;
                    const bool inside = (a - c.s) * (a - c.s) + (b - c.t) * (b - c.t) < c.r * c.r;
                    EXPECT_EQ(Get<std::uint16_t>(img, x, y, z), inside ? 9 : 65535)
                        << c.axis << " r=" << c.r << " at " << x << "," << y << "," << z;
                }
    }
    // Value conversions per pixel type.
    CCylinderMask mask;
    CImage u8(IMAGE_GREY_8, CSize(3, 3, 1));
    Fill<std::uint8_t>(u8, 5);
    // Radius 0 puts every voxel outside, so whichever voxel is read shows the converted mask
    // value.
    mask.SetCylinderParameters(u8, "Z", 0, 0, 0);
    mask.MaskImageWithMetaInfoCylinder(u8, 1.5);
    // The fraction is cut off, not rounded: 1.5 is stored as 1.
    EXPECT_EQ(Get<std::uint8_t>(u8, 1, 1, 0), 1);
    CImage f(IMAGE_GREY_F, CSize(3, 3, 1));
    Fill<float>(f, 5);
    mask.SetCylinderParameters(f, "Z", 0, 0, 0);
    mask.MaskImageWithMetaInfoCylinder(f, 0.1);
    // The double 0.1 is narrowed to float, so the expected value must be 0.1f; the double would
    // not compare equal.
    EXPECT_EQ(Get<float>(f, 2, 2, 0), 0.1f);
    CImage u32(IMAGE_GREY_32, CSize(3, 3, 1));
    Fill<std::uint32_t>(u32, 5);
    mask.SetCylinderParameters(u32, "Z", 0, 0, 0);
    mask.MaskImageWithMetaInfoCylinder(u32, 70000.9);
    // 70000 does not fit in 16 bits, so this also shows that the value keeps its range on the way
    // to 32-bit pixels.
    EXPECT_EQ(Get<std::uint32_t>(u32, 2, 2, 0), 70000u);
}

TEST(CylinderMask, RecordsCopiesAndErrors) {
    CCylinderMask mask;
    CImage plain(IMAGE_GREY_8, CSize(3, 3, 2));
    Fill<std::uint8_t>(plain, 4);
    mask.MaskImageWithMetaInfoCylinder(plain, 0);  // no record: unchanged, no error
    EXPECT_EQ(Get<std::uint8_t>(plain, 0, 0, 0), 4);

    CImage target(IMAGE_GREY_8, CSize(3, 3, 2));
    // With no record in the source the copy reports false and adds none to the target.
    EXPECT_FALSE(mask.CopyMetaInfo(plain, target));
    EXPECT_FALSE(HasMeta(target, CCylinderMask::c_sParameters));

    // An incomplete map is refused as a whole and without an exception; the caller notices only by
    // the missing record.
    CValueMap noAxis;
    noAxis.SetEntry(CValue_Key("s"), new CValueDouble(1));
    noAxis.SetEntry(CValue_Key("t"), new CValueDouble(1));
    noAxis.SetEntry(CValue_Key("radius"), new CValueDouble(1));
    mask.SetCylinderParameters(plain, noAxis);
    EXPECT_FALSE(HasMeta(plain, CCylinderMask::c_sParameters));
    CValueMap longRadius(noAxis);
    longRadius.SetEntry(CValue_Key("axis"), new CValueString(CString("Z")));
    // The type counts as well as the key: a radius held as a long is refused although its value is
    // usable.
    longRadius.SetEntry(CValue_Key("radius"), new CValueLong(1));
    mask.SetCylinderParameters(plain, longRadius);
    EXPECT_FALSE(HasMeta(plain, CCylinderMask::c_sParameters));
    // Built from noAxis again, so the radius is a double here and the record is accepted.
    CValueMap full(noAxis);
    full.SetEntry(CValue_Key("axis"), new CValueString(CString("Z")));
    full.SetEntry(CValue_Key("extra"), new CValueString(CString("kept")));
    mask.SetCylinderParameters(plain, full);
    CValueMap stored;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(plain, CCylinderMask::c_sParameters, stored));
    // The map is stored with its unknown keys, not reduced to the four known ones.
    EXPECT_TRUE(stored.HasEntry(CValue_Key("extra")));

    EXPECT_TRUE(mask.CopyMetaInfo(plain, target));
    EXPECT_TRUE(HasMeta(target, CCylinderMask::c_sParameters));

    // A slice entry from elsewhere (an attribute copy, a file) is never read: a
    // pointer to a slice far too small for the image is dropped and the mask
    // is built for this image.
    CImage tiny(IMAGE_BOOL, CSize(1, 1));
    CZarnHeaderTools::SetMetaInfo(target, CCylinderMask::c_sSlice, CValuePointer<CImage>(&tiny));
    ASSERT_TRUE(HasMeta(target, CCylinderMask::c_sSlice));
    Fill<std::uint8_t>(target, 3);
    mask.MaskImageWithMetaInfoCylinder(target, 0);
    EXPECT_FALSE(HasMeta(target, CCylinderMask::c_sSlice));
    // Centre (1,1) and radius 1 came from the copied record: (1,1) has distance 0 and stays, (2,2)
    // has squared distance 2 and is cleared.
    EXPECT_EQ(Get<std::uint8_t>(target, 1, 1, 1), 3);
    EXPECT_EQ(Get<std::uint8_t>(target, 2, 2, 1), 0);

    CImage dbl(IMAGE_GREY_D, CSize(2, 2, 1));
    // The pixel type is not looked at while recording; an unsupported one shows up only when the
    // mask is applied.
    mask.SetCylinderParameters(dbl, "Z", 0, 0, 1);
    EXPECT_TELV_THROW(mask.MaskImageWithMetaInfoCylinder(dbl, 0), Generic,
                      std::string("Image type ") + IMAGE_GREY_D.ToString() + " not supported.");
    CImage emptyAxis(IMAGE_GREY_8, CSize(2, 2, 1));
    // An empty axis name can be recorded too and fails at its first use, in masking as well as in
    // building the slice.
    mask.SetCylinderParameters(emptyAxis, "", 0, 0, 1);
    EXPECT_THROW(mask.MaskImageWithMetaInfoCylinder(emptyAxis, 0), std::out_of_range);
    EXPECT_THROW(mask.SetCylinderSlice(emptyAxis), std::out_of_range);
}

// The masking asks before its first row and after each slice (each 64 rows
// of a plane): cancelled at the n-th question for every n an uncancelled run
// asks, it ends there, reports nothing more and writes no voxel after it;
// the uncancelled run's steps add up to its total.
TEST(CylinderMask, CancelledAtEachQuestionWritesNothingAfterIt) {
    struct StCase {
        const char* axis;
        CSize size;
        // Expected step total: one per z slice for the volumes, whatever the axis, and one per
        // started block of 64 rows for a plane. 150 rows give 3, 128 rows give exactly 2.
        int steps;
    };
    const StCase cases[] = {{"Z", CSize(9, 7, 5), 5}, {"X", CSize(9, 7, 5), 5}, {"Y", CSize(9, 7, 5), 5},
                            {"Z", CSize(5, 150), 3}, {"Z", CSize(5, 128), 2}};
    for (const StCase& c : cases) {
        SCOPED_TRACE(std::string(c.axis) + " " + std::to_string(c.size[1]) + " rows");
        // Holds only because an 8-bit grey voxel takes one byte; the buffer is compared as a whole
        // below.
        const std::size_t bytes = static_cast<std::size_t>(c.size[0] * c.size[1] * c.size[2]);
        // Masking changes the image, so every run needs a newly filled one with its own record.
        auto fresh = [&] {
            auto img = std::make_unique<CImage>(IMAGE_GREY_8, c.size, CSize(0, 0, 0));
            Fill<std::uint8_t>(*img, 7);
            CCylinderMask().SetCylinderParameters(*img, c.axis, 3, 2, 2.5);
            return img;
        };
        int checks = 0;
        {
            auto img = fresh();
            CCylinderMask mask;
            telvtest::RecordingProgress rec;
            // The parent must be attached before masking starts, or the questions and steps would
            // not reach the recorder.
            static_cast<CProgressProxy&>(mask.Progress()).SetParent(rec);
            mask.MaskImageWithMetaInfoCylinder(*img, 0);
            EXPECT_EQ(rec.Total(), c.steps);
            EXPECT_EQ(rec.StepsDone(), c.steps);
            // One question comes before the first step and one after each step, so 5 steps give 6.
            EXPECT_EQ(rec.Checks(), c.steps + 1);
            checks = rec.Checks();
        }
        // These live outside the lambdas because the second one inspects what the first left
        // behind.
        std::unique_ptr<CImage> img;
        std::vector<std::uint8_t> atCancel;
        std::string what;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& rec, int n) {
                img = fresh();
                CCylinderMask mask;
                static_cast<CProgressProxy&>(mask.Progress()).SetParent(rec);
                atCancel.clear();
                // Snapshots the voxels at the moment of the n-th question, the state the image
                // must still have at the end.
                rec.OnCheck([&](int k) {
                    if (k == n) atCancel.assign(img->Buffer().Ptr(), img->Buffer().Ptr() + bytes);
                });
                what.clear();
                try {
                    mask.MaskImageWithMetaInfoCylinder(*img, 0);
                } catch (const CException& e) {
                    what = e.what();
                }
            },
            [&](telvtest::RecordingProgress& rec, int n) {
                EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
                EXPECT_EQ(rec.Checks(), n);
                EXPECT_EQ(rec.Reports(), rec.ReportsAtCancel());
                EXPECT_EQ(std::vector<std::uint8_t>(img->Buffer().Ptr(), img->Buffer().Ptr() + bytes), atCancel);
            });
        // Ties the sweep to the uncancelled run: as many cancelled runs as that run had questions.
        EXPECT_EQ(cancelled, checks);
    }
}

}  // namespace cylindermasktest
