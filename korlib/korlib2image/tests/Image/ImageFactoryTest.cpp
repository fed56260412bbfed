// Image factories and the start and stop of the image library.
#include <gtest/gtest.h>

#include <memory>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageFactory.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/KorLib2Image.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValue_Register.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Looks up whichever plug-in is registered for CImage pointers at this moment. Nothing is cached,
// so repeated calls show whether an attach or detach changed the registration; null means that
// none is registered.
IBsPlugin* ImageCodec() {
    return CBinarySerializer::GetPluginForValueId(Impl::StValueHash::FromKey("pointer:CImage"));
}

// Shared by the whole process, so a test that reads it sets it to zero first.
int g_factoriesDeleted = 0;

class CCountingFactory : public CImageFactory {
public:
    ~CCountingFactory() override { ++g_factoriesDeleted; }
};

}  // namespace

TEST(ImageFactory, LibraryLoadInstallsTheInMemoryFactory) {
    // The test makes no attach call of its own, so the library must already have started itself
    // when this line runs.
    ASSERT_TRUE(Impl::KorlibImageStarted());
    std::unique_ptr<IImage> img(CKorImageFactory::Obj().Create(IMAGE_GREY_8, CSize(4, 4)));
    auto* mem = dynamic_cast<CImage*>(img.get());
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->Type(), IMAGE_GREY_8);
    EXPECT_EQ(mem->Size(), CSize(4, 4));
    // For 4 x 4 pixels of GREY_8 the rows follow each other without a gap: a step of 1 in x and 4
    // in y. The z step is 0 because the image is flat.
    EXPECT_EQ(mem->Stride().x, 1);
    EXPECT_EQ(mem->Stride().y, 4);
    EXPECT_EQ(mem->Stride().z, 0);
    EXPECT_NE(ImageCodec(), nullptr);
    // The comparison is by address: one plug-in object serves these five ids as well as the CImage
    // id.
    for (const char* name : {"pointer:CNumericVector:short", "pointer:CNumericVector:long",
                             "pointer:CNumericVector:float", "pointer:CNumericVector:double", "pointer:IImage"})
        EXPECT_EQ(CBinarySerializer::GetPluginForValueId(Impl::StValueHash::FromKey(name)), ImageCodec()) << name;

    // The errors of the image constructor pass through.
    EXPECT_TELV_THROW(CKorImageFactory::Obj().Create(IMAGE_GREY_8, CSize(-1, 4)), BadParam,
                      "Cannot create an image with negative size!");
}

TEST(ImageFactory, SetReplacesAndDeletesTheHeldFactory) {
    g_factoriesDeleted = 0;
    CKorImageFactory& obj = CKorImageFactory::Obj();
    // The test never deletes its factories. Set takes them over, and the counter shows when each
    // one goes.
    auto* first = new CCountingFactory();
    obj.Set(first);
    obj.Set(first);  // the factory already held: nothing happens
    EXPECT_EQ(g_factoriesDeleted, 0);
    EXPECT_EQ(obj.Get(), first);
    // Replacing the held factory deletes the first one, which makes the count 1, so the pointer in
    // first must not be followed after this.
    obj.Set(new CCountingFactory());
    EXPECT_EQ(g_factoriesDeleted, 1);
    // Null is accepted: it deletes the second factory and leaves the place empty, so Create has to
    // throw instead of calling through a null pointer.
    obj.Set(nullptr);
    EXPECT_EQ(g_factoriesDeleted, 2);
    EXPECT_TELV_THROW(obj.Create(IMAGE_GREY_8, CSize(2, 2)), Generic, "No image factory is installed!");
    // The factory object is global. A working factory goes back in so that tests running later in
    // this process can still create images.
    obj.Set(new CImageFactory());
    std::unique_ptr<IImage> img(obj.Create(IMAGE_GREY_8, CSize(2, 2)));
    EXPECT_NE(img, nullptr);
}

TEST(ImageFactory, AttachOnceAndDetachOnlyWhileTheCoreIsStopped) {
    // These three addresses are the reference for the checks below: an object that was rebuilt
    // instead of kept would normally show up as a different address.
    CKorImageFactory* obj = &CKorImageFactory::Obj();
    IImageFactory* factory = obj->Get();
    IBsPlugin* codec = ImageCodec();

    // A second attach changes nothing.
    EXPECT_TRUE(Impl::KorlibImageEntry(Impl::LIB_THREAD_ATTACH));
    EXPECT_TRUE(Impl::KorlibImageEntry(Impl::LIB_PROCESS_ATTACH));
    EXPECT_EQ(&CKorImageFactory::Obj(), obj);
    EXPECT_EQ(CKorImageFactory::Obj().Get(), factory);
    EXPECT_EQ(ImageCodec(), codec);

    // While the core runs, a detach leaves everything in place.
    KorInit(0);
    ASSERT_GE(static_cast<int>(KorState()), 2);
    EXPECT_TRUE(Impl::KorlibImageEntry(Impl::LIB_THREAD_DETACH));
    EXPECT_TRUE(Impl::KorlibImageStarted());
    EXPECT_EQ(&CKorImageFactory::Obj(), obj);
    EXPECT_EQ(ImageCodec(), codec);
    // The same detach call that changed nothing above takes effect only after this brings the
    // state down to 0.
    KorExit();
    ASSERT_EQ(static_cast<int>(KorState()), 0);

    // Once it is stopped, a detach removes the codec and the factory object ...
    EXPECT_TRUE(Impl::KorlibImageEntry(Impl::LIB_THREAD_DETACH));
    EXPECT_FALSE(Impl::KorlibImageStarted());
    EXPECT_EQ(ImageCodec(), nullptr);
    // The addresses saved at the start are stale from here on. Obj throws instead of handing out a
    // reference to a removed object.
    EXPECT_TELV_THROW(CKorImageFactory::Obj(), Generic, "Global CKorImageFactory object is not available!");

    // ... and the next attach builds them again.
    EXPECT_TRUE(Impl::KorlibImageEntry(Impl::LIB_THREAD_ATTACH));
    EXPECT_TRUE(Impl::KorlibImageStarted());
    EXPECT_NE(ImageCodec(), nullptr);
    // Creating an image proves that the rebuilt object also holds a factory. The attach leaves the
    // library started for later tests as well.
    std::unique_ptr<IImage> img(CKorImageFactory::Obj().Create(IMAGE_GREY_16, CSize(2, 2, 2)));
    EXPECT_EQ(img->Type(), IMAGE_GREY_16);
}
