// The constants built when the library loads.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"
#include "Xelo/Algorithm/Measurement/OpenFoamFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "Xelo/Io/CsvOstream.h"
#include "Xelo/Utils/XeloConstants.h"

namespace {

// The null image is still three-dimensional; only its extents are 0.
TEST(XeloConstants, NullImageAndTheEmptyConstraints) {
    EXPECT_TRUE(Xelo::NullImage.Type() == TELV::IMAGE_UNKNOWN);
    EXPECT_EQ(Xelo::NullImage.Size().Dim(), 3u);
    EXPECT_EQ(Xelo::NullImage.Size().x, 0);
    EXPECT_EQ(Xelo::NullImage.Size().y, 0);
    EXPECT_EQ(Xelo::NullImage.Size().z, 0);

    // The constraint has to refer to the shared null objects themselves, so its pointer and
    // strides are compared with those of NullImage and its constraint pointer with the address of
    // NullConstraint, not with literals.
    const auto& c = Xelo::ConstraintNoPreFlooding;
    EXPECT_TRUE(c.m_Points.empty());
    EXPECT_EQ(c.m_nLevel, 0u);
    EXPECT_EQ(c.m_pImage, Xelo::NullImage.Access().Ptr());
    EXPECT_EQ(c.m_nStrideX, Xelo::NullImage.Stride().x);
    EXPECT_EQ(c.m_nStrideY, Xelo::NullImage.Stride().y);
    EXPECT_EQ(c.m_nStrideZ, Xelo::NullImage.Stride().z);
    EXPECT_EQ(c.m_pConstraint, &Xelo::NullConstraint);
    // The null constraint lets everything pass: both of its checks answer true.
    EXPECT_TRUE(Xelo::NullConstraint.precheck(0));
    EXPECT_TRUE(Xelo::NullConstraint.postcheck());
}

// Tags and format strings are compared letter for letter, so rewording one in the library fails
// here. EXPECT_STREQ is used for C strings because EXPECT_EQ on two char pointers would compare
// addresses.
TEST(XeloConstants, TagsVersionAndFormats) {
    EXPECT_STREQ(Xelo::CFieldFeatures::s_szTagFieldFeatures, "Field Features");
    EXPECT_STREQ(Xelo::CFieldFeatures::s_szTagFieldFeaturesInImageAttributes, "Features/Field Features");
    EXPECT_STREQ(Xelo::CObjectFeatures::s_szTagObjectFeatures, "Object Features");
    EXPECT_STREQ(Xelo::CObjectFeatures::s_szTagObjectFeaturesInImageAttributes, "Features/Object Features");
    EXPECT_EQ(Xelo::COpenFoamFeatures::c_sTagFeatures, "Open Foam Features");
    EXPECT_EQ(Xelo::COpenFoamFeatures::c_sTagFeaturesInImageAttributes, "Features/Open Foam Features");
    EXPECT_EQ(Xelo::CSubfieldFeatures::c_sSubfieldFeaturesId, "Subfield Features");
    EXPECT_EQ(Xelo::CSubfieldFeatures::c_sSubfieldSizeId, "Subfield size");
    EXPECT_EQ(Xelo::CSubfieldFeatures::c_sSubfieldStepId, "Subfield step");
    EXPECT_EQ(Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId, 3);
    EXPECT_FALSE(Xelo::CFieldFeaturesCalculator::s_bUseResolutionCorrection);
    EXPECT_FALSE(Xelo::CFieldFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup);
    EXPECT_EQ(Xelo::CObjectFeaturesCalculator::s_nStdNeighborhoodId, 3);
    EXPECT_EQ(Xelo::COpenFoamFeaturesCalculator::s_nStdNeighborhoodId, 3);
    EXPECT_EQ(Xelo::COpenFoamFeaturesCalculator::s_nStdOpenFoamId, 3);
    EXPECT_EQ(Xelo::COpenFoamFeaturesCalculator::s_nStdFeatureTypeId, 0);
    EXPECT_EQ(Xelo::CCsvOStream::s_cValueDelimiter, ';');
    EXPECT_EQ(Xelo::CCsvOStream::s_cStringDelimiter, '"');
    EXPECT_EQ(Xelo::Version(), "1.4");
    // Each number takes at least six characters with three decimals: 1, -0.5 and 10 print as "(
    // 1.000,-0.500,10.000)".
    EXPECT_STREQ(Xelo::Impl::FieldFeatureTripleFormat(), "(%6.3f,%6.3f,%6.3f)");
    // The number is padded with a zero to two digits, as in "direction 03", and the trailing blank
    // belongs to the format.
    EXPECT_STREQ(Xelo::Impl::FieldFeatureDirectionFormat(), "direction %02d  %s ");
    const double nan = Xelo::Impl::QuietNaN();
    EXPECT_TRUE(std::isnan(nan));
    // A NaN is unequal even to itself, so the bits are compared as an integer. Many patterns are
    // NaNs; this one has the sign bit clear and all the other bits set, which isnan alone would
    // not establish.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(nan), 0x7FFFFFFFFFFFFFFFull);
}

}  // namespace
