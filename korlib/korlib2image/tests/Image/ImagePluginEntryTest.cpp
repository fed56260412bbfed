// The image library as a plug-in library: its unmangled exports, the
// table of plug-in names, creation by name through the plug-in factory, the
// validator the core's factory makes for pointer descriptions, and a
// processing graph that makes a test image by name and validates it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageValidator.h"
#include "korlib2image/Image/CTestImageNode.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CValidator.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::ExKind;

namespace {

// Fn must be the exact function pointer type of the export, since the cast checks nothing. dlsym
// finds the plain name only if it is exported unmangled, and gives null otherwise.
template <class Fn>
Fn Export(const char* name) {
    // The test links the image library: its exports are in the global scope.
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

TEST(ImagePluginEntry, ExportsAndNameTable) {
    const auto create = Export<TelvCreatePluginInstanceExFn>("CreatePluginInstanceEx");
    const auto createDefault = Export<TelvCreatePluginInstanceFn>("CreatePluginInstance");
    const auto setup = Export<TelvGetLibrarySetupFn>("GetLibrarySetup");
    // These are ASSERT checks because the calls below go through the pointers, and a missing
    // export would crash the test.
    ASSERT_NE(create, nullptr);
    ASSERT_NE(createDefault, nullptr);
    ASSERT_NE(setup, nullptr);
    // The library has neither a default plug-in nor a setup object. The null from
    // CreatePluginInstance is what the plug-in factory turns into its "No plugin created" error.
    EXPECT_EQ(createDefault(), nullptr);
    EXPECT_EQ(setup(), nullptr);

    // The caller owns what the export returns, hence the unique_ptr around each result.
    std::unique_ptr<IPluginObject> load(create("LoadImage"));
    std::unique_ptr<IPluginObject> save(create("SaveImage"));
    std::unique_ptr<IPluginObject> test(create("CreateTestImage"));
    std::unique_ptr<IPluginObject> validator(create("ImageValidator"));
    // Loading and saving share one class. The name passed to the export decides the mode, so the
    // type alone does not tell the two apart.
    auto* loader = dynamic_cast<CImageIO*>(load.get());
    auto* saver = dynamic_cast<CImageIO*>(save.get());
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(saver, nullptr);
    EXPECT_TRUE(loader->LoadMode());
    EXPECT_FALSE(saver->LoadMode());
    EXPECT_NE(dynamic_cast<CTestImageNode*>(test.get()), nullptr);
    EXPECT_NE(dynamic_cast<CImageValidator*>(validator.get()), nullptr);

    // The first loader is still alive here, so a different address proves that each of the two
    // calls made its own object.
    std::unique_ptr<IPluginObject> second(create("LoadImage"));
    EXPECT_NE(second.get(), load.get());
    // A name has to match the table exactly. Wrong case, a trailing blank, the library prefix and
    // the C++ class name all give null, not an exception.
    for (const char* name : {"loadimage", "", "LoadImage ", "korlib2image::LoadImage", "Image", "CImageValidator"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(create(name), nullptr);
    }
    EXPECT_EQ(create(nullptr), nullptr);
}

TEST(ImagePluginEntry, CreationByNameThroughThePluginFactory) {
    // The text before "::" selects the library and the text after it is the name looked up there,
    // which is why the export itself refuses the prefixed form.
    std::unique_ptr<IPluginObject> node(GetPluginObject(nullptr, "korlib2image::CreateTestImage", nullptr));
    EXPECT_NE(dynamic_cast<CTestImageNode*>(node.get()), nullptr);
    std::unique_ptr<IPluginObject> v(GetPluginObject(nullptr, "korlib2image::ImageValidator", nullptr));
    EXPECT_NE(dynamic_cast<CImageValidator*>(v.get()), nullptr);
    // Where the export returns null, GetPluginObject throws, and it names the class or the library
    // in the message. The delete would only matter if a call returned an object after all.
    telvtest::ExpectExceptionTable({
        {"unknown class", [] { delete GetPluginObject(nullptr, "korlib2image::loadimage", nullptr); },
         {ExKind::Generic, "Class 'loadimage' not found in 'korlib2image'!"}},
        {"no default plug-in", [] { delete GetPluginObject(nullptr, "korlib2image", nullptr); },
         {ExKind::Generic, "No plugin created inside 'korlib2image'!"}},
    });
}

TEST(ImagePluginEntry, CoreValidatorFactoryUsesTheImageValidator) {
    CImage img(IMAGE_GREY_8, CSize(3, 3));
    // The image lives on the stack, so the pointer value must not own it, and the image has to
    // outlive the value.
    CValuePointer<CImage> description(&img);
    // The description sits in the meta data of the pointer value, not in the value itself. That is
    // where CreateValidator finds the kind and the accepted types.
    description.Meta().SetEntry(CValue_Path("val/type"), new CValueString("Image", CString::NPOS));
    description.Meta().SetEntry(CValue_Path("val/imgType"), new CValueString("GREY_8", CString::NPOS));
    std::unique_ptr<IValidatorInterface> v(CValidator::CreateValidator(description));
    ASSERT_NE(dynamic_cast<CImageValidator*>(v.get()), nullptr);
    CImage g16(IMAGE_GREY_16, CSize(3, 3));
    // Both images are 3 x 3 and no dimension list is given, so the type alone decides: GREY_8
    // passes and GREY_16 does not.
    EXPECT_TRUE(v->ValueMatch(CValuePointer<CImage>(&img)));
    EXPECT_FALSE(v->ValueMatch(CValuePointer<CImage>(&g16)));
}

TEST(ImagePluginEntry, GraphMakesATestImageByNameThatTheValidatorAccepts) {
    CPGraph graph(4);
    // The order matters: PreInit comes before the nodes are added, PostInit after the last one,
    // and Run at the end.
    graph.PreInit(4, 0);
    // A plain pointer, unlike in the tests above, because the node is handed to the graph in
    // AddNode and the test does not delete it.
    IPluginObject* made = GetPluginObject(nullptr, "korlib2image::CreateTestImage", nullptr);
    auto* node = dynamic_cast<CPNode*>(made);
    ASSERT_NE(node, nullptr);
    CValueMap p;
    // The node expects the type name with the IMAGE_ prefix, while the validator further down
    // compares with the bare "GREY_8".
    p.SetEntry("type", new CValueString("IMAGE_GREY_8", CString::NPOS));
    p.SetEntry("size", new CValueVector(new CValueLong(16), new CValueLong(8)));
    p.SetEntry("method", new CValueLong(100));
    // The node puts its result in stack place 2. The graph's own StackOut below names the same
    // place, which makes the image output 0 of the graph; the two numbers have to agree.
    p.SetEntry("StackOut", new CValueLong(2));
    graph.AddNode(0, node, &p);
    CValueMap own;
    own.SetEntry("StackOut", new CValueLong(2));
    graph.PostInit(own);
    ASSERT_TRUE(graph.Run(-1));

    // The output is borrowed from the graph: the test does not delete it and uses it only while
    // the graph exists.
    const CValue* out = graph.GetStackOutput(0, false);
    ASSERT_NE(out, nullptr);
    const CImage* img = UnwrapPointer<CImage>(out);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Size(), CSize(16, 8));

    std::unique_ptr<IPluginObject> obj(GetPluginObject(nullptr, "korlib2image::ImageValidator", nullptr));
    auto* v = dynamic_cast<IValidatorInterface*>(obj.get());
    ASSERT_NE(v, nullptr);
    // When Init is called directly, the same val/ keys are read from an ordinary map instead of
    // the meta data of a pointer value.
    CValueMap description;
    description.SetEntry(CValue_Path("val/type"), new CValueString("Image", CString::NPOS));
    description.SetEntry(CValue_Path("val/imgType"), new CValueString("GREY_8", CString::NPOS));
    description.SetEntry(CValue_Path("val/imgDim"), new CValueString("2d", CString::NPOS));
    v->Init(description);
    EXPECT_TRUE(v->ValueMatch(*out));
    // Only the type entry changes. The image is still 2-D, so the refusal below comes from the
    // type test, and it shows that a second Init replaces the first list.
    description.SetEntry(CValue_Path("val/imgType"), new CValueString("GREY_16", CString::NPOS));
    v->Init(description);
    EXPECT_FALSE(v->ValueMatch(*out));
}

TEST(ImagePluginEntry, ListAndCreatorAgree) {
    int id = 0;
    // The call returns a list that the caller must delete, and writes the number of the library to
    // id.
    std::unique_ptr<CValueVector> list(GetPluginList("korlib2image", &id));
    std::vector<std::string> names;
    for (unsigned i = 0; i < list->Size(); ++i)
        names.push_back(static_cast<const CValue*>(list->Entry(i, true))->String().Str());
    // The comparison includes the order, so a plug-in that is added, removed or moved in the
    // library's list needs the same change here.
    EXPECT_EQ(names, (std::vector<std::string>{"LoadImage", "SaveImage", "CreateTestImage", "ImageValidator", "RunTool"}));
    for (const std::string& name : names) {
        std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, ("korlib2image::" + name).c_str(), nullptr));
        EXPECT_NE(object, nullptr) << name;
        // Each object made by name carries the same library number that the list call reported.
        EXPECT_EQ(object->GetHostLibId(), id) << name;
    }
}
