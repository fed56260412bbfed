// The library's name table, its null tools and the image-available test.
#include <cxxabi.h>
#include <dlfcn.h>

#include <memory>
#include <typeinfo>

#include "ZarnparamsTestUtil.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueBool.h"
#include "wigpak_zarnparams/CNullPlugins.h"
#include "wigpak_zarnparams/DialogCommon.h"

using namespace TELV;
using namespace zarntest;

namespace {

struct StLibrary {
    void* handle = dlopen(TELV_LIB_DIR "/libwigpak_zarnparams.so", RTLD_NOW | RTLD_GLOBAL);
    ~StLibrary() {
        if (handle) dlclose(handle);
    }
    IPluginObject* Create(const char* name) const {
        using Fn = IPluginObject* (*)(const char*);
        return reinterpret_cast<Fn>(dlsym(handle, "CreatePluginInstanceEx"))(name);
    }
};

}  // namespace

TEST(PluginTable, NamesCreateTheirClassesAndOthersNothing) {
    StLibrary lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    struct StRow {
        const char* name;
        const char* cls;  // demangled class, or null for no object
    } rows[] = {
        {"autodlg", "zarn::CParamAutoDlgPlugin"},
        {"morphdlg", "zarn::CMorphParamDlgPlugin"},
        {"morphology", "zarn::CMorphParamDlgPlugin"},
        {"morphline", "zarn::CMorphParamLineDlgPlugin"},
        {"nullplugin", "zarn::CNullPlugin"},
        {"nullpluginimageavailable", "zarn::CNullPluginImageAvailable"},
        {"globalsettings", "TELV::CGlobalSettingsPlugin"},
        {"binarizedlg", "zarn::CBinarizeDlgPlugin"},
        {"binarisedlg", "zarn::CBinarizeDlgPlugin"},
        {"thresholddlg", "zarn::CThresholdDlgPlugin"},
        {"cropdlg", "zarn::CCropDlgPlugin"},
        {"statistics", "zarn::CStatisticsPlugin"},
        {"cylindermaskdlg", "TELV::CCylinderMaskDlgPlugin"},
        // Not served: other spellings and the empty name.
        {"AutoDlg", nullptr}, {"autodlg ", nullptr}, {"", nullptr}, {"Morphdlg", nullptr},
        {"Statistics", nullptr}, {"cropDlg", nullptr},
    };
    for (const StRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<IPluginObject> object(lib.Create(row.name));
        if (!row.cls) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        ASSERT_NE(dynamic_cast<CPluginBase*>(object.get()), nullptr);
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, nullptr), std::free);
        EXPECT_STREQ(name.get(), row.cls);
    }
    using Default = IPluginObject* (*)();
    EXPECT_EQ(reinterpret_cast<Default>(dlsym(lib.handle, "CreatePluginInstance"))(), nullptr);
}

TEST(NullPlugins, DoNothingAndTellWhetherAnImageIsThere) {
    zarn::CNullPlugin null;
    zarn::CNullPluginImageAvailable image;
    CValueMap setup, data;
    null.GetPluginSetup(setup);
    image.GetPluginSetup(setup);
    EXPECT_TRUE(setup.IsEmpty());  // no "Version"
    data.SetEntry(CValue_Key("x"), new CValueLong(1));
    null.GetData(data);
    image.GetData(data);
    EXPECT_EQ(data.Size(), 1u);
    EXPECT_TRUE(null.TestParameters(CValueMap()));

    CImage binary(IMAGE_BINARY_FG, CSize(4, 4)), grey8(IMAGE_GREY_8, CSize(4, 4)), grey16(IMAGE_GREY_16, CSize(4)),
        grey32(IMAGE_GREY_32, CSize(2, 2, 2)), greyF(IMAGE_GREY_F, CSize(2, 2)), rgb(IMAGE_RGB_8, CSize(4, 4)),
        complex(IMAGE_COMPLEX_F, CSize(4, 4));
    auto withContent = [](CValue* content) {
        auto doc = std::make_unique<CValueMap>();
        doc->SetEntry(CValue_Key("label"), new CValueString("d"));
        if (content) doc->SetEntry(CValue_Key("content"), content);
        return doc;
    };
    struct StCase {
        const char* what;
        std::unique_ptr<CValueMap> document;  // null: none
        bool expected;
    };
    std::vector<StCase> cases;
    cases.push_back({"owning binary", withContent(new CValueOwnedPointer<CImage>(new CImage(IMAGE_BINARY_FG, CSize(3, 3)))), true});
    for (CImage* img : {&binary, &grey8, &grey16, &grey32, &greyF})
        cases.push_back({img->Type().ToString(), withContent(new CValuePointer<CImage>(img)), true});
    cases.push_back({"rgb", withContent(new CValuePointer<CImage>(&rgb)), false});
    cases.push_back({"complex", withContent(new CValuePointer<CImage>(&complex)), false});
    cases.push_back({"no content", withContent(nullptr), false});
    cases.push_back({"null image", withContent(new CValuePointer<CImage>(nullptr)), false});
    cases.push_back({"content a string", withContent(new CValueString("image")), false});
    CValueMap pointedMap;
    cases.push_back({"content a map pointer", withContent(new CValuePointer<CValueMap>(&pointedMap)), false});
    for (StCase& c : cases) {
        SCOPED_TRACE(c.what);
        CValueMap params = Context(c.document.get());
        EXPECT_EQ(image.TestParameters(params), c.expected);
        EXPECT_EQ(zarn::IsImageAvailable(params), c.expected);
    }
    // Maps without a focused document, or with one of another kind.
    EXPECT_FALSE(image.TestParameters(CValueMap()));
    CValueMap text;
    text.SetEntry(CValue_Path("input/documents/focused"), new CValueString("doc"));
    EXPECT_FALSE(image.TestParameters(text));
    CValueMap nullDoc;
    nullDoc.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(nullptr));
    EXPECT_FALSE(image.TestParameters(nullDoc));
    CValueMap inputNoMap;
    inputNoMap.SetEntry(CValue_Key("input"), new CValueString("x"));
    EXPECT_FALSE(image.TestParameters(inputNoMap));
    // The null tools by name, as the tool box creates them.
    std::unique_ptr<CPluginBase> byName(GetNewPluginInstance("wigpak_zarnparams::nullpluginimageavailable"));
    EXPECT_TRUE(byName->TestParameters(Context(cases.front().document.get())));
}
