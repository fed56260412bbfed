// The slice-stack loader: stacking from vectors, list files and directory
// listings, the slice checks in their order with their texts, and the
// numbered-name helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/CStackLoader.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::Make;
using formattest::U;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// Opens the protected helpers.
struct CProbe : CStackLoader {
    using CStackLoader::GetNextFileName;
    using CStackLoader::IncrementFileName;
    using CStackLoader::SliceStringToType;
};

std::unique_ptr<CValueVector> Names(const std::vector<std::string>& files) {
    auto v = std::make_unique<CValueVector>();
    for (const auto& f : files) v->PushBack(new CValueString(f.c_str()));
    return v;
}

std::vector<std::string> Strings(const CValueVector& v) {
    std::vector<std::string> s;
    for (unsigned i = 0; i < v.Size(); ++i) s.push_back(v.EntryString(CValue_Key(static_cast<int>(i))).String());
    return s;
}

class StackLoaderTest : public ::testing::Test {
protected:
    // Writes a slice file through the FreeImage saver.
    std::string Slice(const std::string& name, const IImage::CType& type, const CSize& size, unsigned seed) {
        auto img = Make(type, size, seed);
        const std::string path = dir.File(name);
        CImageIo2::Save(path.c_str(), *img);
        return path;
    }
    TempDir dir;
};

}  // namespace

TEST_F(StackLoaderTest, SlicesBecomePlanesInListOrder) {
    EXPECT_EQ(CStackLoader::LoadImages(Names({}).get()), nullptr);

    for (const IImage::CType* type : {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_RGB_8}) {
        SCOPED_TRACE(type->ToString());
        std::vector<std::string> files;
        std::vector<std::unique_ptr<CImage>> slices;
        for (unsigned i = 0; i < 3; ++i) {
            files.push_back(Slice("s" + std::to_string(i) + ".png", *type, CSize(7, 5), 10 + i));
            slices.push_back(Make(*type, CSize(7, 5), 10 + i));
        }
        std::unique_ptr<CImage> vol(CStackLoader::LoadImages(Names(files).get()));
        ASSERT_EQ(vol->Type(), *type);
        ASSERT_EQ(vol->Size(), CSize(7, 5, 3));
        std::int64_t wrong = 0;
        for (int z = 0; z < 3; ++z)
            for (int k = 0; k < type->ColorChannels(); ++k)
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 7; ++x) wrong += U(*vol, k, x, y, z) != U(*slices[static_cast<size_t>(z)], k, x, y);
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(vol->Attributes().IsEmpty());  // nothing of the slices' attributes
    }
    // One file: a volume of depth 1.
    std::unique_ptr<CImage> one(CStackLoader::LoadImages(Names({dir.File("s0.png")}).get()));
    EXPECT_EQ(one->Size(), CSize(7, 5, 1));
}

TEST_F(StackLoaderTest, SliceChecksInTheirOrder) {
    const std::string grey = Slice("grey.png", IMAGE_GREY_8, CSize(6, 4), 1);
    const std::string grey16 = Slice("grey16.png", IMAGE_GREY_16, CSize(6, 4), 1);
    const std::string small = Slice("small.png", IMAGE_GREY_8, CSize(5, 4), 1);
    const std::string colour = Slice("colour.png", IMAGE_RGB_8I, CSize(5, 4), 1);  // size and channels differ
    const std::string volume = dir.File("vol.tif");
    CImageIo2::Save(volume.c_str(), *Make(IMAGE_GREY_8, CSize(6, 4, 2), 1));
    WriteFile(dir.File("text.png"), "not a picture");
    // A TIFF slice cut inside its strip: the FreeImage loader refuses it, and
    // the dispatcher, whose reader would take it, is not asked.
    const std::string cut = Slice("cut.tif", IMAGE_GREY_8, CSize(6, 4), 1);
    const std::string whole = telvtest::ReadFile(cut);
    WriteFile(cut, whole.substr(0, 20));
    const std::string missing = dir.File("missing.png");
    auto load = [](std::vector<std::string> files) { delete CStackLoader::LoadImages(Names(files).get()); };
    telvtest::ExpectExceptionTable({
        {"channels before size", [&] { load({grey, colour}); },
         {telvtest::ExKind::Generic,
          "Number of image channels '3' of '" + colour + "' does not match number of reference image channels '1'.",
          "TELV::CStackLoader::LoadImages"}},
        {"size", [&] { load({grey, grey, small}); },
         {telvtest::ExKind::Generic, "Image size '(5,4)' of '" + small +
                                           "' does not match reference size '(6,4)': slice 3 is 5 × 4, slice 1 6 × 4."}},
        {"type", [&] { load({grey, grey16}); },
         {telvtest::ExKind::Generic,
          "Image type 'IMAGE_GREY_16' of '" + grey16 + "' does not match reference type 'IMAGE_GREY_8'."}},
        {"volume first", [&] { load({volume, grey}); }, {telvtest::ExKind::Generic, "Image is not 2-dimensional!"}},
        {"volume later", [&] { load({grey, volume}); },
         {telvtest::ExKind::Generic, "Slice is not 2-dimensional!", "TELV::CStackLoader::LoadSlice"}},
        {"missing first", [&] { load({missing, grey}); },
         {telvtest::ExKind::Generic, "Given file does not exist: '" + missing + "'"}},
        {"missing later", [&] { load({grey, missing}); },
         {telvtest::ExKind::Generic, "Given slice file does not exist!"}},
        // The message names the loaders' errors: neither reads the file.
        {"unreadable first", [&] { load({dir.File("text.png")}); },
         {telvtest::ExKind::Generic,
          "Could not load given file '" + dir.File("text.png") +
              "'\n[\\s\\S]*Could not determine image type! \\(Is the path correct\\?\\)[\\s\\S]* // "
              "[\\s\\S]*Could not determine image format of [\\s\\S]*",
          "", true}},
        // The FreeImage loader's refusal alone: no " // " of a second loader.
        {"damaged later", [&] { load({grey, cut}); },
         {telvtest::ExKind::Generic, "Could not load given file '" + cut + "'\n(?![\\s\\S]* // )[\\s\\S]+",
          "TELV::CStackLoader::LoadSlice", true}},
    });
}

TEST_F(StackLoaderTest, ListFiles) {
    std::filesystem::create_directory(dir.File("sub"));
    Slice("sub/a.png", IMAGE_GREY_8, CSize(3, 2), 1);
    Slice("sub/b.png", IMAGE_GREY_8, CSize(3, 2), 2);
    const std::string absolute = Slice("c.png", IMAGE_GREY_8, CSize(3, 2), 3);
    // Names beside the list file, an absolute name, CR LF and LF line ends.
    WriteFile(dir.File("sub/list.txt"), "a.png\r\nb.png\n" + absolute + "\n");
    std::unique_ptr<CImage> vol(CStackLoader::LoadImagesFromTextFile(dir.File("sub/list.txt").c_str()));
    ASSERT_EQ(vol->Size(), CSize(3, 2, 3));
    EXPECT_EQ(U(*vol, 0, 1, 1, 2), U(*Make(IMAGE_GREY_8, CSize(3, 2), 3), 0, 1, 1));

    WriteFile(dir.File("sub/gap.txt"), "a.png\n\nb.png\n");
    WriteFile(dir.File("sub/bad.txt"), "a.png\nnothere.png\n");
    telvtest::ExpectExceptionTable({
        {"empty line", [&] { delete CStackLoader::LoadImagesFromTextFile(dir.File("sub/gap.txt").c_str()); },
         {telvtest::ExKind::Generic, "File path in text not found!"}},
        {"unknown name", [&] { delete CStackLoader::LoadImagesFromTextFile(dir.File("sub/bad.txt").c_str()); },
         {telvtest::ExKind::Generic, "File path in text not found!"}},
        {"no list", [&] { delete CStackLoader::LoadImagesFromTextFile(dir.File("none.txt").c_str()); },
         {telvtest::ExKind::Generic, "Could not open text file!"}},
    });
}

TEST_F(StackLoaderTest, DirectoryListingsSortedByteWise) {
    for (const char* name : {"b.tif", "a.tif", "a.tiff", "c.png", "img10.tif", "img2.tif"})
        WriteFile(dir.File(name), "x");
    CValueVector names;
    names.PushBack(new CValueString("stale entry"));
    CStackLoader::BuildImageNameList(dir.Path().c_str(), "tif", names);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{dir.File("a.tif"), dir.File("a.tiff"), dir.File("b.tif"),
                                                        dir.File("img10.tif"), dir.File("img2.tif")}));
    CStackLoader::BuildImageNameList(dir.Path().c_str(), nullptr, names);
    EXPECT_EQ(names.Size(), 6u);
    EXPECT_EQ(Strings(names)[3], dir.File("c.png"));
    EXPECT_EQ(CStackLoader::LoadImages(dir.Path().c_str(), "jpg"), nullptr);

    telvtest::ExpectExceptionTable({
        {"no name", [&] { CStackLoader::BuildImageNameList(nullptr, "tif", names); },
         {telvtest::ExKind::Generic, "No directory specified!", "TELV::CStackLoader::BuildImageNameList"}},
        {"a file", [&] { CStackLoader::BuildImageNameList(dir.File("a.tif").c_str(), "tif", names); },
         {telvtest::ExKind::Generic, "Specified path is not a directory!"}},
    });

    // A directory of slices.
    std::filesystem::create_directory(dir.File("stack"));
    for (int i = 0; i < 4; ++i) Slice("stack/s" + std::to_string(i) + ".bmp", IMAGE_GREY_8, CSize(4, 4), 30 + i);
    std::unique_ptr<CImage> vol(CStackLoader::LoadImages(dir.File("stack").c_str(), "bmp"));
    ASSERT_EQ(vol->Size(), CSize(4, 4, 4));
    EXPECT_EQ(U(*vol, 0, 3, 3, 2), U(*Make(IMAGE_GREY_8, CSize(4, 4), 32), 0, 3, 3));
}

TEST_F(StackLoaderTest, SteppingNumberedNames) {
    struct Case {
        const char* from;
        const char* to;
    } cases[] = {{"img009.tif", "img010.tif"}, {"img099.tif", "img100.tif"}, {"img999.tif", "img1000.tif"},
                 {"slice.tif", "slice1.tif"},  {"9.tif", "10.tif"},          {"stack7", "stack8"},
                 {"stack", "stack1"},          {"/d/v1.2/s09", "/d/v1.2/s10"}, {".hidden9", ".hidden10"},
                 {"a.b.7.tif", "a.b.8.tif"}};
    for (const Case& c : cases) {
        CString name(c.from);
        EXPECT_TRUE(CProbe::IncrementFileName(name));
        EXPECT_EQ(name.String(), c.to) << c.from;
    }
    WriteFile(dir.File("s050.tif"), "x");
    CString name(dir.File("s001.tif").c_str());
    EXPECT_TRUE(CProbe::GetNextFileName(name));
    EXPECT_EQ(name.String(), dir.File("s050.tif"));
    std::filesystem::remove(dir.File("s050.tif"));
    WriteFile(dir.File("s200.tif"), "x");
    name = dir.File("s001.tif");
    EXPECT_FALSE(CProbe::GetNextFileName(name));
    EXPECT_EQ(name.String(), dir.File("s101.tif"));

    const CValueString yz("YZ_SLICE"), xz("XZ_SLICE"), lower("yz_slice"), xy("XY_SLICE");
    EXPECT_EQ(CProbe::SliceStringToType(&yz), 2);
    EXPECT_EQ(CProbe::SliceStringToType(&xz), 1);
    EXPECT_EQ(CProbe::SliceStringToType(&xy), 0);
    EXPECT_EQ(CProbe::SliceStringToType(&lower), 0);
}
