// Images inside value trees.
#include <gtest/gtest.h>

#include <memory>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CNumericVector.h"
#include "korlib2image/Image/CValueImage.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Tells whether an image was deleted once, twice or not at all. Each test that uses it starts by
// setting it to zero.
int g_deleted = 0;

// An image that counts its deletions.
class CCountedImage : public CImage {
public:
    CCountedImage() : CImage(IMAGE_GREY_8, CSize(2, 2)) {}
    ~CCountedImage() override { ++g_deleted; }
};

}  // namespace

TEST(ImageValue, DocumentOwnsItsImage) {
    g_deleted = 0;
    auto* image = new CCountedImage();
    // Declared outside the block so that the copy is still there after the document has gone.
    CValuePointerBase* nonOwned = nullptr;
    {
        CValueMap doc;
        doc.SetEntry(CValue_Key("label"), new CValueString("volume"));
        // From here the value owns the image, and the map owns the value. The test keeps the bare
        // pointer only to compare addresses and must not delete it.
        doc.SetEntry(CValue_Key("content"), new CValueOwnedImage(image));
        doc.SetEntry(CValue_Key("is_saved/image"), new CValueBool(false));
        EXPECT_EQ(UnwrapPointer<CImage>(doc.Entry(CValue_Key("content"))), image);
        // The copy shares the address of the image but not the duty to delete it, so the image
        // still has a single owner.
        nonOwned = doc.Entry(CValue_Key("content"))->Pointer()->CloneNonOwned();
        EXPECT_FALSE(nonOwned->IsOwned());
        EXPECT_EQ(nonOwned->Void(), image);
        EXPECT_EQ(g_deleted, 0);
    }
    // The copy now holds the address of a deleted image. It may still be deleted itself, but the
    // address must not be followed.
    EXPECT_EQ(g_deleted, 1);  // the document deleted the image
    delete nonOwned;          // the non-owning copy deletes nothing
    EXPECT_EQ(g_deleted, 1);
}

TEST(ImageValue, OwnershipMovesOnlyWithTheTransferStrategy) {
    g_deleted = 0;
    auto* owned = new CValueOwnedImage(new CCountedImage());
    // A clone without a transfer would leave two owners, and the image would be deleted twice. The
    // call throws instead, and the ownership stays where it was.
    EXPECT_TELV_THROW(std::unique_ptr<CValue>(owned->Clone(CValue::TF_NONE)), BadParam,
                      "Owned pointers can only be cloned with a valid ownership transfer strategy!");
    CValueImage target(nullptr);
    EXPECT_TELV_THROW(target.Copy(*owned, CValue::TF_NONE, true), BadParam,
                      "Owned pointers can only be copied with a valid ownership transfer strategy!");
    // The transfer changes the source as well: it keeps existing but no longer owns. Deleting it
    // therefore leaves the count at 0, and only the end of the clone raises it to 1.
    std::unique_ptr<CValue> moved(owned->Clone(CValue::TF_TRANSFER));
    EXPECT_TRUE(moved->Pointer()->IsOwned());
    EXPECT_FALSE(owned->IsOwned());
    delete owned;
    EXPECT_EQ(g_deleted, 0);
    moved.reset();
    EXPECT_EQ(g_deleted, 1);

    // The copy constructor of an owning value gives a non-owning one.
    auto* orig = new CValueOwnedImage(new CCountedImage());
    {
        // Unlike Clone, the copy constructor has no strategy argument and does not throw. The
        // original stays the owner, so the end of this block deletes no image.
        CValueOwnedImage copy(*orig);
        EXPECT_FALSE(copy.IsOwned());
        EXPECT_EQ(copy.ToImage(), orig->ToImage());
    }
    EXPECT_EQ(g_deleted, 1);
    delete orig;
    EXPECT_EQ(g_deleted, 2);
}

TEST(ImageValue, KindsAndUnwrapping) {
    CImage img(IMAGE_GREY_8, CSize(2, 2));
    const CValueImage v(&img);
    // Owning and non-owning image values report the same type, so code that has to tell them apart
    // must ask IsOwned.
    EXPECT_EQ(v.Type(), typeid(CValuePointer<CImage>));
    EXPECT_EQ(CValueOwnedImage(nullptr).Type(), typeid(CValuePointer<CImage>));
    EXPECT_EQ(v.GenericType(), CValue::VALTYPE_POINTER);
    EXPECT_EQ(v.ElementType(), typeid(CImage));
    EXPECT_EQ(v.ToImage(), &img);
    // The size tells whether there is an image: 1 with one and 0 for a null pointer, whatever the
    // dimensions of the image are.
    EXPECT_EQ(v.Size(), 1u);
    const CValueImage copy(v);
    EXPECT_TRUE(copy.Equal(v));

    const CValueImage null(nullptr);
    EXPECT_EQ(null.ToImage(), nullptr);
    EXPECT_EQ(null.Size(), 0u);
    // A missing value unwraps to null without an exception; the errors below are kept for a
    // pointer of the wrong element type.
    EXPECT_EQ(UnwrapPointer<CImage>(static_cast<const CValue*>(nullptr)), nullptr);

    // Another element type: both names in the message.
    CNumericVector<float> numbers{1.0f};
    const CValuePointer<CNumericVector<float>> other(&numbers);
    // The message is matched as a pattern: the brackets are escaped, and .* allows for whatever
    // stands before the class names.
    EXPECT_TRUE(telvtest::Raises(
        [&] { UnwrapPointer<CImage>(static_cast<const CValue*>(&other)); },
        {telvtest::ExKind::BadParam,
         "Requested type \\('.*CImage'\\) does not match actual type \\('.*CNumericVector<float>'\\)!", "", true}));
    // A pointer value over IImage is a kind of its own.
    const CValuePointer<IImage> asInterface(&img);
    EXPECT_EQ(UnwrapPointer<IImage>(static_cast<const CValue*>(&asInterface)), &img);
    // The object behind the value really is a CImage, but the element type is compared exactly and
    // inheritance does not count, so only a request for IImage succeeds.
    EXPECT_TRUE(telvtest::Raises([&] { UnwrapPointer<CImage>(static_cast<const CValue*>(&asInterface)); },
                                 {telvtest::ExKind::BadParam, "Requested type .*IImage.*", "", true}));
}
