// The pixel-type dispatch over the named type sets.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using CType = IImage::CType;

namespace {

// One expected outcome of a dispatch: the address of a predefined type and the type_info of the
// sample type its branch must receive. Types are matched by address, so an equal copy of a
// predefined type would not be found.
struct Member {
    const CType* type;
    const std::type_info* sample;
};

// The list holds types outside every tested set as well, such as IMAGE_UNKNOWN and the RGB types,
// so that CheckSet reaches its refusal branch. A type missing here is not dispatched at all, even
// when a set's expected members name it.
const std::vector<const CType*>& AllPredefined() {
    static const std::vector<const CType*> all = {
        &IMAGE_UNKNOWN, &IMAGE_BINARY_FG, &IMAGE_BINARY_BG, &IMAGE_BOOL,    &IMAGE_GREY_8,  &IMAGE_GREY_16,
        &IMAGE_GREY_32, &IMAGE_GREY_F,    &IMAGE_GREY_D,    &IMAGE_RGB_8,   &IMAGE_RGB_16,  &IMAGE_RGB_F,
        &IMAGE_RGB_8I,  &IMAGE_RGBA_8I,   &IMAGE_BGRA_8I,   &IMAGE_COMPLEX_F};
    return all;
}

// Dispatches every predefined type over Set: members must reach the branch of
// their sample type (and nothing else), all others must be refused by name.
template <class Set>
void CheckSet(const std::vector<Member>& members, const char* setName) {
    SCOPED_TRACE(setName);
    // Catches a set with more entries than the expected list. Entries are counted, not distinct
    // sample types: GreyAndBinary has six, two of them with std::uint8_t samples.
    EXPECT_EQ(Set::size, members.size());
    for (const CType* type : AllPredefined()) {
        const Member* member = nullptr;
        for (const Member& m : members)
            if (m.type == type) member = &m;
        SCOPED_TRACE(type->ToString());
        if (member) {
            int calls = 0;
            // The return type is spelled out because a type_info cannot be copied; a deduced
            // return type would drop the reference and not compile.
            const std::type_info& got = DispatchPixelType<Set>(*type, [&](auto tag) -> const std::type_info& {
                using T = typename decltype(tag)::type;
                ++calls;
                EXPECT_EQ(sizeof(T), type->BytesPerChannel());
                return typeid(T);
            });
            EXPECT_EQ(calls, 1);
            // The sample written down in the test and the type's own record are compared
            // separately, so that a wrong CppTypeInfo cannot confirm itself.
            EXPECT_EQ(got, *member->sample);
            EXPECT_EQ(got, type->CppTypeInfo());
            EXPECT_TRUE(IsPixelTypeIn<Set>(*type));
        } else {
            // The branch is generic and must compile for the whole set, but may not run. The last
            // argument is the function text that the exception has to carry.
            bool called = false;
            EXPECT_TRUE(telvtest::Raises(
                [&] { DispatchPixelType<Set>(*type, [&](auto) { called = true; }, "whitetophat"); },
                {telvtest::ExKind::Generic, std::string("Image type ") + type->ToString() + " not supported.",
                 "whitetophat"}));
            EXPECT_FALSE(called);
            EXPECT_FALSE(IsPixelTypeIn<Set>(*type));
        }
    }
}

}  // namespace

TEST(PixelDispatch, EveryTypeOfEachSetAndTheRefusal) {
    const std::vector<Member> grey = {{&IMAGE_GREY_8, &typeid(std::uint8_t)},
                                      {&IMAGE_GREY_16, &typeid(std::uint16_t)},
                                      {&IMAGE_GREY_32, &typeid(std::uint32_t)},
                                      {&IMAGE_GREY_F, &typeid(float)}};
    // The lists grow as the sets do: 4 grey types, 6 with the binary ones, 7 with double, 8 with
    // complex.
    std::vector<Member> greyAndBinary = grey;
    greyAndBinary.push_back({&IMAGE_BINARY_FG, &typeid(std::uint8_t)});
    greyAndBinary.push_back({&IMAGE_BOOL, &typeid(bool)});
    std::vector<Member> scalar = greyAndBinary;
    scalar.push_back({&IMAGE_GREY_D, &typeid(double)});
    std::vector<Member> all = scalar;
    all.push_back({&IMAGE_COMPLEX_F, &typeid(std::complex<float>)});

    CheckSet<PixelTypes::Grey>(grey, "Grey");
    CheckSet<PixelTypes::GreyAndBinary>(greyAndBinary, "GreyAndBinary");
    CheckSet<PixelTypes::Scalar>(scalar, "Scalar");
    CheckSet<PixelTypes::All>(all, "All");
}

TEST(PixelDispatch, TypesThatAreNotPredefined) {
    // A type equal in every field to a predefined one is dispatched like it.
    const CType sameAsGrey16(&typeid(std::uint16_t), "GREY", 1, 2);
    // The set's own grey type has another address, so this passes only if the dispatch compares
    // fields. The 16-bit branch returns sizeof(std::uint16_t), which is 2.
    EXPECT_EQ(DispatchPixelType<PixelTypes::Grey>(sameAsGrey16, [](auto tag) {
                  return sizeof(typename decltype(tag)::type);
              }),
              2u);
    // Any other type is refused with its colour model in place of a name,
    // from the default function text.
    const CType odd(&typeid(std::int16_t), "HSV", 3, 2);
    EXPECT_TRUE(telvtest::Raises([&] { DispatchPixelType<PixelTypes::All>(odd, [](auto) {}); },
                                 {telvtest::ExKind::Generic, "Image type HSV not supported.",
                                  "TELV::DispatchPixelType"}));
}

TEST(PixelDispatch, ResultsAndArgumentsPassThrough) {
    // The branch's result is returned, by reference when it returns one.
    double value = 1.5;
    // Comparing addresses shows that no copy was made on the way. Without the explicit double& the
    // lambda would return a value, which cannot bind to ref.
    double& ref = DispatchPixelType<PixelTypes::Scalar>(IMAGE_GREY_D, [&](auto) -> double& { return value; });
    EXPECT_EQ(&ref, &value);
    // The lambda is instantiated for the whole set, so its result has the same type, std::string,
    // in either case; the text tells which branch ran.
    const std::string name = DispatchPixelType<PixelTypes::GreyAndBinary>(IMAGE_BOOL, [](auto tag) {
        return std::is_same_v<typename decltype(tag)::type, bool> ? std::string("bool") : std::string("other");
    });
    EXPECT_EQ(name, "bool");
}
