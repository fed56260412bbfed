// Pointer values: counts, ownership transfer on clone and copy, the release
// form (single object or array), comparison and the type check on unwrapping.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/Values.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Counts destructor runs, so the release form can be seen.
struct StTracked {
    static int deaths;
    int payload = 0;
    ~StTracked() { ++deaths; }
};
int StTracked::deaths = 0;

}  // namespace

TEST(PointerBasics, CountsAndKinds) {
    CValuePointer<float> empty(nullptr, 10);
    EXPECT_EQ(empty.Size(), 0u);
    double data[4] = {1, 2, 3, 4};
    CValuePointer<double> p(data, 4);
    EXPECT_EQ(p.Size(), 4u);
    EXPECT_EQ(p.Bytes(), 32u);
    EXPECT_EQ(p.GenericType(), CValue::VALTYPE_POINTER);
    EXPECT_EQ(p.ElementType(), typeid(double));
    EXPECT_EQ(p.Type(), typeid(CValuePointer<double>));
    EXPECT_EQ(p.Typed(), data);
    EXPECT_EQ(p.VoidPointer(), data);
    EXPECT_FALSE(p.IsOwned());
    CValueOwnedPointer<double> owned(new double[2], 2);
    EXPECT_TRUE(owned.IsOwned());
    EXPECT_EQ(owned.Type(), typeid(CValuePointer<double>));  // one kind for both
    p.SetPointer(nullptr, 3);
    EXPECT_EQ(p.Size(), 0u);
}

TEST(PointerOwnership, CloneUnderEachStrategy) {
    auto owned = std::make_unique<CValueOwnedPointer<int>>(new int[3], 3);
    EXPECT_TRUE(telvtest::Raises([&] { owned->Clone(CValue::TF_NONE); },
                                 {telvtest::ExKind::BadParam,
                                  "Owned pointers can only be cloned with a valid ownership transfer strategy!",
                                  "TELV::CValuePointer<int>::Clone"}));
    std::unique_ptr<CValue> reference(owned->Clone(CValue::TF_REFERENCE));
    EXPECT_TRUE(owned->IsOwned());
    EXPECT_FALSE(reference->Pointer()->IsOwned());
    EXPECT_EQ(reference->Type(), typeid(CValuePointer<int>));
    reference.reset();
    std::unique_ptr<CValue> transfer(owned->Clone(CValue::TF_TRANSFER));
    EXPECT_FALSE(owned->IsOwned());
    EXPECT_TRUE(transfer->Pointer()->IsOwned());
    EXPECT_EQ(transfer->VoidPointer(), owned->VoidPointer());
    owned.reset();  // releases nothing
    transfer.reset();  // releases the array once

    CValueOwnedPointer<int> nullOwned(nullptr, 0);
    std::unique_ptr<CValue> fine(nullOwned.Clone(CValue::TF_NONE));
    EXPECT_EQ(fine->VoidPointer(), nullptr);
    CValuePointer<int> target(nullptr, 0);
    EXPECT_TELV_THROW(target.Copy(nullOwned, CValue::TF_NONE, true), BadParam,
                      "Owned pointers can only be copied with a valid ownership transfer strategy!");
}

TEST(PointerOwnership, CopyReleasesTheTargetsOldData) {
    StTracked::deaths = 0;
    CValueOwnedPointer<StTracked> target(new StTracked[2], 2);
    CValueOwnedPointer<StTracked> source(new StTracked, 1);
    target.Copy(source, CValue::TF_REFERENCE, true);
    EXPECT_EQ(StTracked::deaths, 2);  // the target's old array
    EXPECT_FALSE(target.IsOwned());
    EXPECT_TRUE(source.IsOwned());
    EXPECT_EQ(target.Typed(), source.Typed());
    EXPECT_EQ(target.Size(), 1u);
    // Copying the same data again keeps everything as it is.
    target.Copy(source, CValue::TF_TRANSFER, true);
    EXPECT_TRUE(target.IsOwned());
    EXPECT_FALSE(source.IsOwned());
    target.Copy(source, CValue::TF_REFERENCE, true);
    EXPECT_TRUE(target.IsOwned());
    EXPECT_EQ(StTracked::deaths, 2);
    // Move hands the data over.
    CValuePointer<StTracked> receiver(nullptr, 0);
    receiver.Move(target);
    EXPECT_TRUE(receiver.IsOwned());
    EXPECT_FALSE(target.IsOwned());
}

TEST(PointerOwnership, ReleaseFormFollowsTheCount) {
    StTracked::deaths = 0;
    { CValueOwnedPointer<StTracked> single(new StTracked, 1); }
    EXPECT_EQ(StTracked::deaths, 1);
    StTracked::deaths = 0;
    { CValueOwnedPointer<StTracked> array(new StTracked[3], 3); }
    EXPECT_EQ(StTracked::deaths, 3);
    StTracked::deaths = 0;
    {
        StTracked* kept = new StTracked;
        CValueOwnedPointer<StTracked> released(kept, 1);
        EXPECT_EQ(released.Release(), &released);
        delete kept;
    }
    EXPECT_EQ(StTracked::deaths, 1);
    StTracked::deaths = 0;
    {
        CValuePointer<StTracked> made(new StTracked[2], 2);
        made.MakeOwned();
    }
    EXPECT_EQ(StTracked::deaths, 2);
}

TEST(PointerOwnership, TreesRefuseOwnedPointersWithoutAStrategy) {
    CValueMap map;
    map.SetEntry("data", new CValueOwnedPointer<float>(new float[4], 4));
    EXPECT_TELV_THROW(map.Clone(CValue::TF_NONE), BadParam,
                      "Owned pointers can only be cloned with a valid ownership transfer strategy!");
    CValueMap copy;
    EXPECT_TELV_THROW(copy.Copy(map, CValue::TF_NONE, true), BadParam,
                      "Owned pointers can only be cloned with a valid ownership transfer strategy!");
    std::unique_ptr<CValue> moved(map.Clone(CValue::TF_TRANSFER));
    EXPECT_FALSE(map.Entry("data")->Pointer()->IsOwned());
    EXPECT_TRUE(moved->Map()->Entry("data")->Pointer()->IsOwned());
    CValueMap target;
    target.Move(*moved);
    EXPECT_TRUE(target.Entry("data")->Pointer()->IsOwned());
}

TEST(PointerCompare, SameAddressOrSameBytes) {
    int a[3] = {1, 2, 3};
    int b[3] = {1, 2, 3};
    CValuePointer<int> pa(a, 3), pa2(a, 3), pb(b, 3), shorter(a, 2);
    EXPECT_TRUE(pa.Equal(pa2));
    EXPECT_FALSE(pa.Equal(pb));
    EXPECT_TRUE(pa.EqualData(pb));
    EXPECT_FALSE(pa.Equal(shorter));
    EXPECT_FALSE(pa.EqualData(shorter));
    b[2] = 4;
    EXPECT_FALSE(pa.EqualData(pb));
    EXPECT_FALSE(pa.Equal(CValueLong(1)));
    float f[3] = {0, 0, 0};
    CValuePointer<float> pf(f, 3);
    EXPECT_TELV_THROW(pa.Equal(pf), BadParam, "Requested type ('int') does not match actual type ('float')!");
    CValuePointer<int> none1(nullptr, 0), none2(nullptr, 0);
    EXPECT_TRUE(none1.EqualData(none2));
}

TEST(PointerCopy, KindAndElementTypeMustAgree) {
    double d = 1.0;
    CValuePointer<double> pd(&d, 1);
    CValuePointer<float> target(nullptr, 0);
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"other element type", [&] { target.Copy(pd); },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValuePointer<double>'.",
          "TELV::CValuePointer<float>::Copy"}},
        {"a long", [&] { target.Copy(CValueLong(1)); },
         {ExKind::BadType, "A wrong type was assumed for 'TELV::CValueLong'."}},
    });
    CValuePointer<double> copy(nullptr, 0);
    copy.Copy(pd);
    EXPECT_EQ(copy.Typed(), &d);
    EXPECT_EQ(copy.Size(), 1u);
}

TEST(PointerUnwrap, TypeCheck) {
    double d[2] = {1, 2};
    CValuePointer<double> pd(d, 2);
    EXPECT_EQ(UnwrapPointer<double>(static_cast<CValue*>(&pd)), d);
    EXPECT_EQ(UnwrapPointer<double>(static_cast<const CValue*>(&pd)), d);
    EXPECT_EQ(UnwrapPointer<float>(static_cast<CValue*>(nullptr)), nullptr);
    using telvtest::ExKind;
    CValueLong notAPointer(1);
    telvtest::ExpectExceptionTable({
        {"other element", [&] { UnwrapPointer<float>(static_cast<CValue*>(&pd)); },
         {ExKind::BadParam, "Requested type ('float') does not match actual type ('double')!", "TELV::UnwrapPointer"}},
        {"no pointer", [&] { UnwrapPointer<int>(static_cast<const CValue*>(&notAPointer)); },
         {ExKind::BadParam, "Requested type ('int') does not match actual type ('TELV::CValueLong')!"}},
    });
    // Through a map and a link.
    CValueMap map;
    map.SetEntry("p", new CValuePointer<double>(d, 2));
    map.SetEntry("l", new CValueHardLink(map.Entry("p")));
    EXPECT_EQ(UnwrapPointer<double>(map.Entry("l")), d);
}

TEST(PointerBuffers, ViewsAndTakenMemory) {
    CBuffer buffer(8);
    std::memset(buffer.Ptr(), 0, 8);
    buffer.Ptr()[0] = 0x01;
    CValuePointer<float> view(buffer);
    EXPECT_EQ(view.Size(), 2u);
    EXPECT_EQ(static_cast<const void*>(view.Typed()), static_cast<const void*>(buffer.Ptr()));
    EXPECT_FALSE(view.IsOwned());

    const unsigned char* before = buffer.Ptr();
    CValueOwnedPointer<unsigned char> taken(buffer);
    EXPECT_EQ(taken.Size(), 8u);
    EXPECT_EQ(taken.Typed(), before);
    EXPECT_EQ(taken.Typed()[0], 0x01);
    EXPECT_EQ(buffer.Ptr(), nullptr);

    // One element: released as a single object, so it is copied out of the
    // array block (the sanitizer build checks the release form).
    CBuffer one(4);
    std::memcpy(one.Ptr(), "\x00\x00\x80\x3f", 4);
    CValueOwnedPointer<float> single(one);
    EXPECT_EQ(single.Size(), 1u);
    EXPECT_EQ(single.Typed()[0], 1.0f);

    // A view of someone else's memory is copied, never released.
    unsigned char foreign[6] = {1, 2, 3, 4, 5, 6};
    CBuffer foreignView(foreign, 6);
    CValueOwnedPointer<unsigned char> copied(foreignView);
    EXPECT_EQ(copied.Size(), 6u);
    EXPECT_NE(copied.Typed(), foreign);
    EXPECT_EQ(copied.Typed()[5], 6);

    // Data inside a larger aligned block is copied too.
    CBuffer aligned(16, 64);
    std::memset(aligned.Ptr(), 7, 16);
    CValueOwnedPointer<unsigned char> fromAligned(aligned);
    EXPECT_EQ(fromAligned.Size(), 16u);
    EXPECT_EQ(fromAligned.Typed()[15], 7);

    CBuffer empty;
    CValueOwnedPointer<double> nothing(empty);
    EXPECT_EQ(nothing.Size(), 0u);
    EXPECT_EQ(nothing.Typed(), nullptr);
}

TEST(PointerMeta, CloneCarriesTheMetaMap) {
    int x = 1;
    CValuePointer<int> p(&x, 1);
    p.Meta().SetEntry("unit", new CValueString("px"));
    std::unique_ptr<CValuePointerBase> copy(p.CloneNonOwned());
    EXPECT_EQ(std::string(copy->Meta().EntryString("unit")), "px");
    EXPECT_FALSE(copy->IsOwned());
}
