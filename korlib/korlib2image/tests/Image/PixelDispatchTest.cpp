// The pixel-type dispatch over the named type sets.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "korlib2image/Image/PixelSamples.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using CType = IImage::CType;

namespace {

// Pairs a type with the sample type its branch must receive. Types are later found by address, so
// `type` has to point at the predefined object itself, not at an equal copy.
struct Member {
    const CType* type;
    const std::type_info* sample;
};

// CheckSet can detect a wrong acceptance or refusal only for types listed here, so a new
// predefined type has to be added. The sixteen entries are also the basis of the 4 + 12 split in
// the fallback test.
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
    // The loop below visits predefined types only, so a surplus case for some other type would
    // show up in this count and nowhere else.
    EXPECT_EQ(Set::size, members.size());
    for (const CType* type : AllPredefined()) {
        const Member* member = nullptr;
        // Matches by address and not by CType equality, so the expectation does not depend on the
        // comparison that the dispatch may rely on.
        for (const Member& m : members)
            if (m.type == type) member = &m;
        SCOPED_TRACE(type->ToString());
        if (member) {
            int calls = 0;
            // The reference return type has to be spelled out: plain deduction would drop the
            // reference and try to copy a std::type_info, which is not copyable.
            const std::type_info& got = DispatchPixelType<Set>(*type, [&](auto tag) -> const std::type_info& {
                using T = typename decltype(tag)::type;
                ++calls;
                // Ties the static type to the run-time description, for example std::uint16_t with
                // 2 bytes for IMAGE_GREY_16 and std::complex<float> with 8 for IMAGE_COMPLEX_F.
                EXPECT_EQ(sizeof(T), type->BytesPerChannel());
                return typeid(T);
            });
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(got, *member->sample);
            // In the named sets the branch type also equals the type's own CppTypeInfo(). A
            // caller's own set may differ, as StBit shows further down.
            EXPECT_EQ(got, type->CppTypeInfo());
            EXPECT_TRUE(IsPixelTypeIn<Set>(*type));
        } else {
            // Shows that the refusal comes without the visitor having run. The text passed as last
            // argument must come back as the function text of the exception.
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
    // Each table extends the one before, giving 4, 6, 7 and 8 members. IMAGE_BINARY_BG is in none
    // of them, so all four sets must refuse it although it shares its sample type with
    // IMAGE_BINARY_FG.
    const std::vector<Member> grey = {{&IMAGE_GREY_8, &typeid(std::uint8_t)},
                                      {&IMAGE_GREY_16, &typeid(std::uint16_t)},
                                      {&IMAGE_GREY_32, &typeid(std::uint32_t)},
                                      {&IMAGE_GREY_F, &typeid(float)}};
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
    // The object has its own address, so the dispatch must compare by value. The result 2 is
    // sizeof(std::uint16_t), which proves that the 16-bit branch ran.
    EXPECT_EQ(DispatchPixelType<PixelTypes::Grey>(sameAsGrey16, [](auto tag) {
                  return sizeof(typename decltype(tag)::type);
              }),
              2u);
    // Any other type is refused with its colour model in place of a name,
    // from the default function text.
    const CType odd(&typeid(std::int16_t), "HSV", 3, 2);
    // A type that equals no predefined one has no name to print, since ToString() gives null for
    // such a type; the message therefore shows "HSV".
    EXPECT_TRUE(telvtest::Raises([&] { DispatchPixelType<PixelTypes::All>(odd, [](auto) {}); },
                                 {telvtest::ExKind::Generic, "Image type HSV not supported.",
                                  "TELV::DispatchPixelType"}));
}

TEST(PixelDispatch, ResultsAndArgumentsPassThrough) {
    // The branch's result is returned, by reference when it returns one.
    double value = 1.5;
    // The lambda states double& because deduction would return a copy. Comparing addresses instead
    // of values is what tells a passed-through reference from a temporary.
    double& ref = DispatchPixelType<PixelTypes::Scalar>(IMAGE_GREY_D, [&](auto) -> double& { return value; });
    EXPECT_EQ(&ref, &value);
    // Both outcomes are built as std::string so that every branch has the same return type.
    // IMAGE_BOOL yields "bool", while IMAGE_BINARY_FG would yield "other" because its sample type
    // is std::uint8_t.
    const std::string name = DispatchPixelType<PixelTypes::GreyAndBinary>(IMAGE_BOOL, [](auto tag) {
        return std::is_same_v<typename decltype(tag)::type, bool> ? std::string("bool") : std::string("other");
    });
    EXPECT_EQ(name, "bool");
}

TEST(PixelDispatch, FallbackInsteadOfTheRefusal) {
    int member = 0, other = 0;
    for (const CType* type : AllPredefined())
        DispatchPixelTypeOr<PixelTypes::Grey>(*type, [&](auto) { ++member; }, [&] { ++other; });
    // Grey has four members, and the other twelve of the sixteen predefined types must reach the
    // fallback without an exception.
    EXPECT_EQ(member, 4);
    EXPECT_EQ(other, 12);
    // A set of the caller's own, with a sample type of its own.
    struct StBit {};
    using Own = PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, StBit>, StPixelCase<IMAGE_RGB_8I, std::uint8_t>>;
    // The set decides the sample type: the tag carries StBit here although the type itself reports
    // std::uint8_t. An empty struct works because the tag names the type without needing a value
    // of it.
    EXPECT_TRUE((DispatchPixelTypeOr<Own>(IMAGE_BINARY_FG, [](auto tag) {
        return std::is_same_v<typename decltype(tag)::type, StBit>;
    }, [] { return false; })));
    EXPECT_FALSE(IsPixelTypeIn<Own>(IMAGE_GREY_8));
}

TEST(PixelDispatch, SampleTypes) {
    const std::vector<const std::type_info*> scalar = {&typeid(bool), &typeid(std::uint8_t), &typeid(std::uint16_t),
                                                       &typeid(std::uint32_t), &typeid(float), &typeid(double)};
    for (const std::type_info* sample : scalar) {
        // Visitor and fallback must agree on the result type, so the fallback names the pointer
        // type; a bare nullptr would be deduced as std::nullptr_t.
        const std::type_info* got = DispatchSampleType<SampleTypes::Scalar>(
            *sample, [](auto tag) { return &typeid(typename decltype(tag)::type); },
            []() -> const std::type_info* { return nullptr; });
        ASSERT_NE(got, nullptr) << sample->name();
        EXPECT_EQ(*got, *sample);
    }
    // The visitor returns false and the fallback true, so a true result proves that the sample
    // type was not found in the set.
    for (const std::type_info* sample : {&typeid(std::int16_t), &typeid(std::complex<float>), &typeid(void)})
        EXPECT_TRUE(DispatchSampleType<SampleTypes::Scalar>(*sample, [](auto) { return false; }, [] { return true; }))
            << sample->name();
}

TEST(PixelSamples, CodecsMoveSamplesThroughThePixelSlots) {
    unsigned char memory[16] = {};
    StPixelValue in{}, out{};
    // Whole numbers are cut to the sample's width, floating samples rounded to it.
    const struct {
        const std::type_info* sample;
        std::uint32_t dw;
        double dbl;
        std::uint32_t dwBack;
        double dblBack;
    } rows[] = {
        {&typeid(bool), 0x1FF, 0, 0xFF, 0},          {&typeid(std::uint8_t), 0x1234, 0, 0x34, 0},
        {&typeid(std::uint16_t), 0x12345, 0, 0x2345, 0}, {&typeid(std::uint32_t), 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0},
        {&typeid(float), 0, 0.1, 0, static_cast<float>(0.1)}, {&typeid(double), 0, 0.1, 0, 0.1},
    };
    for (const auto& row : rows) {
        const StSampleCodec codec = SampleCodecOf(*row.sample);
        // Both function pointers are called below, so a null one has to end the test here instead
        // of crashing it.
        ASSERT_TRUE(codec.load && codec.store) << row.sample->name();
        in = {};
        if (row.dbl != 0) in.dbl = row.dbl; else in.dw = row.dw;
        // Offset 1 misaligns the samples wider than one byte, so a codec has to copy bytes and not
        // access the address through a typed pointer. The widest sample, a double, occupies bytes
        // 1 to 8 of the 16.
        codec.store(memory + 1, in);  // unaligned on purpose
        // Cleared so that a load that writes nothing cannot pass with the value of the previous
        // row.
        out = {};
        codec.load(memory + 1, out);
        // The float row expects 0.1 rounded to float and widened again, which differs from the
        // double 0.1. The bool row expects 0xFF from 0x1FF: the byte is cut, not normalised to 1.
        if (row.dbl != 0)
            EXPECT_EQ(out.dbl, row.dblBack) << row.sample->name();
        else
            EXPECT_EQ(out.dw, row.dwBack) << row.sample->name();
    }
    // An unsupported sample type gives two null pointers and no exception, so callers have to test
    // the codec before using it.
    const StSampleCodec none = SampleCodecOf(typeid(std::complex<float>));
    EXPECT_EQ(none.load, nullptr);
    EXPECT_EQ(none.store, nullptr);
}
