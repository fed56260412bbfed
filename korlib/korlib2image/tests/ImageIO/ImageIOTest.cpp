// The load/save dispatcher and the image-format base: format choice by name,
// the messages of every failure, saving that never damages an existing file,
// the handler table, the settings records and the node description.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormat.h"
#include "korlib2image/ImageIO/CImageFormatBmp.h"
#include "korlib2image/ImageIO/CImageFormatKvx.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/CImageFormatPxm.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/ImageIoFormats.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::CountDifferences;
using formattest::Make;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

// Case is ignored, and a text without a dot is matched as a whole, so "TIFF" and "PEXA" work like
// extensions. The ".gz" ending counts only together with "pexa": "volume.PeXa.Gz" is PEXA, while
// "image.pgm.gz" has no format. A dot in a directory part does not count either, as "dir.pgm/file"
// shows.
TEST(ImageIO, FormatFromName) {
    struct Case {
        const char* text;
        CImageIO::StFormat format;
    } cases[] = {
        {"a.pgm", CImageIO::FORMAT_PXM},       {"a/b/c.PGM", CImageIO::FORMAT_PXM},
        {"x.ppm", CImageIO::FORMAT_PXM},       {"x.PbM", CImageIO::FORMAT_PXM},
        {"photo.jpeg", CImageIO::FORMAT_JPEG}, {"photo.JPG", CImageIO::FORMAT_JPEG},
        {"photo.jpe", CImageIO::FORMAT_NONE},  {"k.kvx", CImageIO::FORMAT_KVX},
        {"b.bmp", CImageIO::FORMAT_BMP},       {"t.tif", CImageIO::FORMAT_TIFF},
        {"t.TIFF", CImageIO::FORMAT_TIFF},     {"TIFF", CImageIO::FORMAT_TIFF},
        {"PEXA", CImageIO::FORMAT_PEXA},       {"v.pexa", CImageIO::FORMAT_PEXA},
        {"volume.PeXa.Gz", CImageIO::FORMAT_PEXA}, {"pexa.gz", CImageIO::FORMAT_PEXA},
        {"image.pgm.gz", CImageIO::FORMAT_NONE},   {"archive.gz", CImageIO::FORMAT_NONE},
        {"j.jp2", CImageIO::FORMAT_JPEG2000},  {"j.JP2K", CImageIO::FORMAT_JPEG2000},
        {"", CImageIO::FORMAT_NONE},           {"noext", CImageIO::FORMAT_NONE},
        {"dir.pgm/file", CImageIO::FORMAT_NONE}, {"a.", CImageIO::FORMAT_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(CImageIO::StringToFormat(c.text), c.format) << c.text;
    // Null is a legal argument and gives the same answer as the empty text, without an exception.
    EXPECT_EQ(CImageIO::StringToFormat(nullptr), CImageIO::FORMAT_NONE);
}

TEST(ImageIO, LoadFailures) {
    TempDir dir;
    const std::string pgm = dir.File("a.pgm"), xyz = dir.File("b.xyz"), bmp = dir.File("c.bmp");
    // b.xyz is never created, yet the message is about the format: the name is judged before the
    // file is looked for.
    EXPECT_TELV_THROW(CImageIO::Load(xyz.c_str()), Generic, "Could not determine image format of '" + xyz + "'!");
    // a.pgm must not exist at this point. The test writes it further down, so this check has to
    // stay ahead of that write.
    EXPECT_TELV_THROW(CImageIO::Load(pgm.c_str()), Generic, "Could not access file '" + pgm + "'!");
    // A file whose content does not match its extension: no other format is tried.
    WriteFile(bmp, "P5\n1 1\n255\nA");
    // The same bytes load without trouble as a.pgm below, so only the extension makes this call
    // fail.
    EXPECT_TELV_THROW(CImageIO::Load(bmp.c_str()), Generic, "Try to load image '" + bmp + "' failed!");
    WriteFile(dir.File("p.pgm"), "garbage");
    EXPECT_TELV_THROW(CImageIO::Load(dir.File("p.pgm").c_str()), Generic,
                      "Try to load image '" + dir.File("p.pgm") + "' failed!");
    // Paths are used as given: the file under the name with slashes is found.
    WriteFile(pgm, "P5\n1 1\n255\nA");
    // Load hands over an image that the caller must delete, hence the unique_ptr around the
    // result.
    std::unique_ptr<CImage> img(CImageIO::Load(pgm.c_str()));
    EXPECT_EQ(img->Type(), IMAGE_GREY_8);
    // A missing PEXA file fails in the format; the name keeps its form.
    EXPECT_TELV_THROW(CImageIO::Load(dir.File("m.pexa").c_str()), Generic,
                      "Could not open file '" + dir.File("m.pexa") + "'!");
}

// A format whose handler is missing (here: entries emptied for the test,
// restored afterwards).
TEST(ImageIO, FormatsWithoutAHandlerAreNotImplemented) {
    // The index into this array also links saved and had, so the three arrays must keep the same
    // length and order.
    const int formats[] = {CImageIO::FORMAT_TIFF, CImageIO::FORMAT_JPEG, CImageIO::FORMAT_JPEG2000};
    Impl::StImageIoFormat saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        // A null result means that the table has no entry for this format, which depends on what
        // is registered when the test starts.
        const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(formats[i]);
        had[i] = e != nullptr;
        // The entry is copied by value before the slot is emptied, because the pointer may refer
        // to the very record that the next call replaces.
        if (e) saved[i] = *e;
        Impl::RegisterImageIoFormat(formats[i], {});
    }
    TempDir dir;
    auto img = Make(IMAGE_GREY_8, CSize(2, 2));
    for (const char* name : {"t.tif", "j.jpg", "x.jp2"}) {
        SCOPED_TRACE(name);
        const std::string f = dir.File(name);
        // The file has to exist so that Load stops at the missing handler and not at file access.
        // Its text also serves as the witness that the failed Save wrote nothing.
        WriteFile(f, "something");
        EXPECT_TELV_THROW(CImageIO::Load(f.c_str()), Generic, "Image type not implemented!");
        EXPECT_TELV_THROW(CImageIO::Save(f.c_str(), *img), Generic, "Image type not implemented!");
        EXPECT_EQ(ReadFile(f), "something");
    }
    // The entry points named after a format depend on the same table, so with an empty slot they
    // fail with the same message as the dispatcher.
    EXPECT_TELV_THROW(CImageIO::LoadTif(dir.File("t.tif").c_str()), Generic, "Image type not implemented!");
    EXPECT_TELV_THROW(CImageIO::LoadJpg(dir.File("j.jpg").c_str()), Generic, "Image type not implemented!");
    EXPECT_TELV_THROW(CImageIO::SaveJpg(dir.File("j.jpg").c_str(), *img), Generic, "Image type not implemented!");
    // The table is shared by all tests of the process, and later tests save and load JPEG files.
    // An ASSERT added above would return early and leave the three slots empty for them.
    for (int i = 0; i < 3; ++i) Impl::RegisterImageIoFormat(formats[i], had[i] ? saved[i] : Impl::StImageIoFormat{});
}

// Round trips through the dispatcher for every built-in format.
TEST(ImageIO, RoundTrips) {
    TempDir dir;
    struct Case {
        const char* name;
        const IImage::CType* type;
        // Two arguments describe a flat image, three a volume. Only the PEXA rows use volumes,
        // since the other formats here refuse more than one slice or are tried with flat images
        // only.
        CSize size;
    } cases[] = {
        {"a.pgm", &IMAGE_GREY_16, CSize(9, 4)},     {"a.ppm", &IMAGE_RGB_8, CSize(5, 6)},
        {"a.pbm", &IMAGE_BINARY_FG, CSize(17, 3)},  {"a.bmp", &IMAGE_RGB_8, CSize(3, 5)},
        {"g.bmp", &IMAGE_GREY_8, CSize(6, 2)},      {"a.kvx", &IMAGE_RGB_F, CSize(4, 4)},
        {"a.pexa", &IMAGE_GREY_F, CSize(5, 6, 7)},  {"a.PEXA.GZ", &IMAGE_COMPLEX_F, CSize(3, 4, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several widths are odd on purpose for the row layout: 17 binary pixels need 3 bytes when
        // packed, with 7 bits left over, and 3 RGB pixels take 9 bytes, which a 24-bit BMP pads to
        // 12.
        auto img = Make(*c.type, c.size, 3);
        const std::string f = dir.File(c.name);
        // Writer and reader are checked against each other here, so an error that both share, such
        // as the same wrong byte order, would not show up.
        CImageIO::Save(f.c_str(), *img);
        std::unique_ptr<CImage> back(CImageIO::Load(f.c_str()));
        EXPECT_EQ(back->Type(), *c.type);
        // No tolerance is allowed, not even for the float and complex types: every value has to
        // come back exactly.
        EXPECT_EQ(CountDifferences(*img, *back), 0);
    }
    // The named entry points.
    auto grey = Make(IMAGE_GREY_8, CSize(4, 3), 9);
    // These calls name the format themselves, and each file is read back below by the loader of
    // the same format.
    CImageIO::SaveBmp(dir.File("n.bmp").c_str(), *grey);
    CImageIO::SaveKvx(dir.File("n.kvx").c_str(), *grey);
    CImageIO::SavePxm(dir.File("n.pgm").c_str(), *grey);
    CImageIO::SavePexa(dir.File("n.pexa.gz").c_str(), *grey);
    std::unique_ptr<CImage> b(CImageIO::LoadBmp(dir.File("n.bmp").c_str()));
    std::unique_ptr<CImage> k(CImageIO::LoadKvx(dir.File("n.kvx").c_str()));
    std::unique_ptr<CImage> p(CImageIO::LoadPxm(dir.File("n.pgm").c_str()));
    std::unique_ptr<CImage> x(CImageIO::LoadPexa(dir.File("n.pexa.gz").c_str()));
    EXPECT_EQ(CountDifferences(*grey, *b), 0);
    EXPECT_EQ(CountDifferences(*grey, *k), 0);
    EXPECT_EQ(CountDifferences(*grey, *p), 0);
    EXPECT_EQ(CountDifferences(*grey, *x), 0);
    // 1F 8B is the signature that starts every gzip stream, so this proves that SavePexa really
    // compressed the file because of its name. The round trip alone would also pass with an
    // uncompressed file.
    EXPECT_EQ(ReadFile(dir.File("n.pexa.gz")).substr(0, 2), "\x1f\x8b");
}

// A save that fails leaves an existing file as it was, and creates none.
TEST(ImageIO, FailedSavesKeepExistingFiles) {
    TempDir dir;
    struct Case {
        const char* name;
        const IImage::CType* type;
        // Type and size together cause the failure. RoundTrips saves GREY_8 as KVX and BMP with
        // success, so here it is the width of 40000 and the second slice that are refused, not the
        // type.
        CSize size;
        const char* what;
    } cases[] = {
        {"out.xyz", &IMAGE_GREY_8, CSize(2, 2), "Unknown image type!"},
        {"out.pgm", &IMAGE_GREY_D, CSize(2, 2), "The image type is not supported by this format!"},
        {"out.bmp", &IMAGE_GREY_8, CSize(2, 2, 2), "Can't save image type!"},
        {"out.kvx", &IMAGE_GREY_8, CSize(40000, 1), "Can't save this image type!"},
        {"out.pexa", &IMAGE_RGB_8, CSize(2, 2, 2), "Can't save this image type!"},
        // Volumes: PxM and JPEG hold one slice, and do not drop the others
        // silently.
        {"out.pgm", &IMAGE_GREY_8, CSize(2, 2, 3), "The selected file format cannot store 3D images."},
        {"out.PGM", &IMAGE_GREY_16, CSize(2, 2, 2), "The selected file format cannot store 3D images."},
        {"out.ppm", &IMAGE_RGB_8, CSize(2, 2, 2), "The selected file format cannot store 3D images."},
        {"out.pbm", &IMAGE_BINARY_FG, CSize(9, 2, 2), "The selected file format cannot store 3D images."},
        {"out.jpg", &IMAGE_GREY_8, CSize(8, 8, 2), "The selected file format cannot store 3D images."},
        {"out.jpeg", &IMAGE_RGB_8I, CSize(8, 8, 4), "The selected file format cannot store 3D images."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixels are left unset because every row must be refused for its name, type or size.
        CImage img(*c.type, c.size);
        // Each row is tried on two targets, one that exists already and one that does not, because
        // a failed save could harm either in its own way: by truncating the first or by leaving a
        // stub of the second.
        const std::string existing = dir.File(c.name), fresh = dir.File(std::string("new_") + c.name);
        WriteFile(existing, "precious");
        EXPECT_TELV_THROW(CImageIO::Save(existing.c_str(), img), Generic, c.what);
        EXPECT_EQ(ReadFile(existing), "precious");
        EXPECT_TELV_THROW(CImageIO::Save(fresh.c_str(), img), Generic, c.what);
        // Opening for reading never creates a file, so a stream that is not open shows that not
        // even an empty file was left behind.
        EXPECT_FALSE(std::ifstream(fresh).is_open());
    }
    // A volume of one slice is an image of that slice.
    for (const char* name : {"one.pgm", "one.jpg"}) {
        // The JPEG half of this loop needs a registered JPEG handler. Only the size is compared,
        // because JPEG is lossy and the pixels may change.
        auto one = Make(IMAGE_GREY_8, CSize(8, 8, 1), 5);
        CImageIO::Save(dir.File(name).c_str(), *one);
        std::unique_ptr<CImage> back(CImageIO::Load(dir.File(name).c_str()));
        // The size that comes back equals a two-argument CSize, so a depth of 1 and a flat image
        // are the same thing.
        EXPECT_EQ(back->Size(), CSize(8, 8)) << name;
    }
    auto img = Make(IMAGE_GREY_8, CSize(2, 2));
    // The directories are not created by Save. The failure surfaces as an Io exception with the
    // system's reason, unlike the Generic exceptions for unsuitable names and images above.
    const std::string noDir = dir.File("missing/dir/x.pgm");
    EXPECT_TELV_THROW(CImageIO::Save(noDir.c_str(), *img), Io, "Could not open file '" + noDir + "' (No such file or directory)!");
}

namespace {

// A format of the test, entered into the table in place of JPEG-2000.
class CFakeFormat : public CImageFormat {
public:
    // This format has no header to examine, so both constructors set the valid flag themselves
    // instead of deriving it from the stream.
    CFakeFormat(std::iostream& s, EnStreamDirection d) : CImageFormat(s, d) { m_bValidType = true; }
    CFakeFormat(const char* name, int mode, bool gz) : CImageFormat(name, mode, gz) { m_bValidType = true; }
    // Turns the first word of the stream into a one-row image with one pixel per character:
    // "hello" becomes 5 x 1 pixels with 'h' as the first. The caller receives ownership of the new
    // image.
    CImage* Image() override {
        std::string word;
        InStream() >> word;
        auto* img = new CImage(IMAGE_GREY_8, CSize(static_cast<std::int64_t>(word.size()), 1));
        // The copy fits exactly, because a GREY_8 pixel takes one byte and the width was set to
        // the word's length.
        std::memcpy(img->Buffer().Ptr(), word.data(), word.size());
        return img;
    }
    // Left empty: a load of "hello" still yields the right picture, so the dispatcher gets its
    // result from Image() and not from here.
    void GetImage(CImage&) override {}
    // Writes the width as text instead of pixels, so that the saved file itself proves which
    // handler ran.
    void PutImage(const CImage& image) override {
        OutStream() << "fake " << image.Size().x;
    }
};

// Puts the fake format into the JPEG-2000 slot for the length of one test and restores the
// previous state afterwards, since the table outlives the test.
class HandlerTable : public ::testing::Test {
protected:
    void SetUp() override {
        const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(CImageIO::FORMAT_JPEG2000);
        // The old entry must be copied before the registration below overwrites it. When there was
        // none, m_had stays false and m_saved holds nothing of use.
        if (e) m_saved = *e, m_had = true;
        // The first function builds the format over an open stream, the second from a file name
        // and mode. The second receives no compression flag, so it passes false.
        Impl::RegisterImageIoFormat(
            CImageIO::FORMAT_JPEG2000,
            {[](std::iostream& s, CFileFormat::EnStreamDirection d) -> CImageFormat* { return new CFakeFormat(s, d); },
             [](const char* n, int m) -> CImageFormat* { return new CFakeFormat(n, m, false); }, nullptr, nullptr});
    }
    // GoogleTest calls this even after a fatal failure in the test body, which makes it the right
    // place for the restore.
    void TearDown() override {
        if (m_had)
            Impl::RegisterImageIoFormat(CImageIO::FORMAT_JPEG2000, m_saved);
        else
            Impl::RegisterImageIoFormat(CImageIO::FORMAT_JPEG2000, {});
    }
    Impl::StImageIoFormat m_saved;
    bool m_had = false;
};

}  // namespace

// Follows one file through both directions: "hello" is read as an image 5 pixels wide, and saving
// that image replaces the whole text with "fake 5".
TEST_F(HandlerTable, AddedFormatsServeLoadAndSave) {
    TempDir dir;
    const std::string f = dir.File("x.jp2");
    WriteFile(f, "hello");
    std::unique_ptr<CImage> img(CImageIO::Load(f.c_str()));
    EXPECT_EQ(img->Size(), CSize(5, 1));
    EXPECT_EQ(img->Buffer().Ptr()[0], 'h');
    CImageIO::Save(f.c_str(), *img);
    EXPECT_EQ(ReadFile(f), "fake 5");
    // An id outside the table is refused even with an empty record, so clearing a slot needs a
    // valid id just as filling one does.
    EXPECT_TELV_THROW(Impl::RegisterImageIoFormat(8, {}), BadParam, "Invalid image format id!");
    EXPECT_TELV_THROW(Impl::RegisterImageIoFormat(0, {}), BadParam, "Invalid image format id!");
}

TEST(ImageFormatBase, SettingsRecords) {
    StImgSaveCfg save;
    EXPECT_EQ(save.format, IMGFMT_AUTO);
    // Together with the line before, this pins the number behind the name. The integers are
    // checked here because code that passes or stores plain numbers would break if the enumerators
    // were renumbered.
    EXPECT_EQ(save.format, -1);
    EXPECT_EQ(save.metadata, IMGMETA_NONE);
    EXPECT_EQ(save.flags, -1);
    EXPECT_EQ(save.progress, nullptr);
    StImgLoadCfg load;
    EXPECT_EQ(load.metadata, IMGMETA_NONE);
    EXPECT_EQ(load.progress, nullptr);
    // The arguments are format, metadata and flags in that order. All are checked as plain numbers
    // below, so a swap would be noticed.
    StImgSaveCfg gz(IMGFMT_PEXA_GZ, IMGMETA_IF_PRESENT, 5);
    EXPECT_EQ(gz.format, 51);
    EXPECT_EQ(gz.metadata, 1);
    EXPECT_EQ(gz.flags, 5);
    EXPECT_EQ(static_cast<int>(IMGFMT_PEXA), 50);
    EXPECT_EQ(static_cast<int>(IMGMETA_REQUIRED), 2);
    StImgLoadCfg copy = StImgLoadCfg(IMGMETA_REQUIRED);
    EXPECT_EQ(copy.metadata, IMGMETA_REQUIRED);
}

// Every header-reading format: a named file opened with mode 0 parses
// nothing; over a stream that holds another format IsValidType is false and
// the stream is left usable.
TEST(ImageFormatBase, ConstructionForms) {
    TempDir dir;
    const std::string f = dir.File("some.file");
    WriteFile(f, "P5\n1 1\n255\nA");
    EXPECT_FALSE(CImageFormatPxm(f.c_str(), 0, false).IsValidType());
    // The same file as in the line before, now with mode 1. It is a valid PGM, so the earlier
    // false can only come from the header not being read.
    EXPECT_TRUE(CImageFormatPxm(f.c_str(), 1, false).IsValidType());
    EXPECT_FALSE(CImageFormatBmp(f.c_str(), 0, false).IsValidType());
    EXPECT_FALSE(CImageFormatKvx(f.c_str(), 0, false).IsValidType());
    EXPECT_FALSE(CImageFormatPexa3d(f.c_str(), 0, false).IsValidType());
    // The strings with zero bytes are built by count, because a literal converted to std::string
    // would end at its first zero. The last one is only 3 bytes long, to cover input that ends
    // inside a header.
    const std::string foreign[] = {"Xelo\n# TYPE: GREY_8\n1 1 1\nA", "BM" + std::string(60, '\x01'),
                                   "TELV" + std::string(60, '\0'), std::string(3, '\0')};
    for (const std::string& bytes : foreign) {
        // Each format gets a stream of its own, since reading a header moves the position and
        // would spoil the input for the next.
        std::stringstream a(bytes), b(bytes), c(bytes);
        CImageFormatPxm pxm(a, CFileFormat::STREAM_IN);
        CImageFormatBmp bmp(b, CFileFormat::STREAM_IN);
        CImageFormatKvx kvx(c, CFileFormat::STREAM_IN);
        // The bools add up as integers, so the sum is the number of formats that claim the same
        // bytes. None may claim them, but never two.
        const int recognised = pxm.IsValidType() + bmp.IsValidType() + kvx.IsValidType();
        EXPECT_LE(recognised, 1) << formattest::Hex(bytes.substr(0, 8));
        // good() is also false after the end of the stream was hit, so a constructor that runs out
        // of bytes has to reset the stream state before it returns.
        EXPECT_TRUE(a.good() && b.good() && c.good());
    }
}

TEST(ImageIO, NodeDescription) {
    for (bool load : {true, false}) {
        SCOPED_TRACE(load ? "LoadImage" : "SaveImage");
        CImageIO node(load);
        EXPECT_EQ(node.LoadMode(), load);
        CValueMap setup;
        // Planted so that the check after the call can tell a map that is replaced from one that
        // is merely added to.
        setup.SetEntry(CValue_Key("stale"), new CValueMap());
        node.GetPluginSetup(setup);
        EXPECT_FALSE(setup.HasEntry(CValue_Key("stale")));
        EXPECT_EQ(setup.EntryString(CValue_Key("Name")), load ? "LoadImage" : "SaveImage");
        EXPECT_EQ(setup.EntryString(CValue_Key("DescShort")),
                  load ? "Load an image from hard drive." : "Save an image to hard drive.");
        EXPECT_EQ(setup.EntryString(CValue_Key("Desc")),
                  std::string(load ? "Image loader plugin.Uses the CImageIO interface to load"
                                   : "Image saver plugin.Uses the CImageIO interface to save") +
                      " all image types that are natively supported by korlib2image.");
        EXPECT_EQ(setup.EntryString(CValue_Key("Type")), "Alg");
        EXPECT_EQ(setup.EntryString(CValue_Key("SubType")), "Node");
        EXPECT_EQ(setup.EntryString(CValue_Key("NodeConnects")), load ? "1,1" : "2,0");
        const CValue* inputs = setup.Entry(CValue_Key("Inputs"));
        // These checks are fatal because the lines after them dereference the pointers and index
        // the vector.
        ASSERT_NE(inputs, nullptr);
        ASSERT_NE(inputs->Vector(), nullptr);
        ASSERT_EQ(inputs->Vector()->size(), 2u);
        const CValueVector& first = *inputs->Vector()->at(0)->Vector();
        EXPECT_EQ(first.at(0)->String(), "use_name");
        EXPECT_EQ(first.at(1)->String(), "Bool");
        EXPECT_EQ(first.at(2)->String(),
                  "Flag to decide whether to use the 'name' parameter for static filename initialization or expect "
                  "the name at 0th stack input position.");
        const CValueVector& second = *inputs->Vector()->at(1)->Vector();
        EXPECT_EQ(second.at(2)->String(),
                  load ? "Filename of the image to load." : "Filename of the image to save.");
        // The shape differs by mode. The loader has one input, so the entry is itself that
        // description and element 1 is its text. The saver has two, so the entry is a list and
        // element 1 is the whole description of the image input.
        const CValue* nodeInputs = setup.Entry(CValue_Key("NodeInputs"));
        ASSERT_NE(nodeInputs, nullptr);
        if (load) {
            EXPECT_EQ(nodeInputs->Vector()->at(1)->String(), "The filename of the input image");
            EXPECT_EQ(setup.Entry(CValue_Key("NodeOutputs"))->Vector()->at(0)->String(), "Pointer<Image>");
        } else {
            EXPECT_EQ(nodeInputs->Vector()->at(1)->Vector()->at(0)->String(), "Pointer<Image>");
        }
    }
}

namespace {

bool HaveTestPlugins() {
    const char* path = std::getenv("TELV_PLUGIN_PATH");
    // The null test must come first, since std::string must not be built from a null pointer.
    return path && std::ifstream(std::string(path) + "/libtestplugA.so").good();
}

// The graph's stack position as an image (null when it holds none).
const CImage* StackImage(CPGraph& graph, int position) {
    // The image stays with the graph's stack; callers only look at it and must not delete it.
    const CValue* v = graph.Datastack().Entry(CValue_Key(position));
    return v ? UnwrapPointer<CImage>(v) : nullptr;
}

// Creates a plug-in object by name and returns it as a graph node, or null. An object of another
// kind is deleted here, because the caller sees only the null and could not free it. If nothing
// was created, both the cast and the delete accept the null pointer.
CPNode* NodeByName(const char* name) {
    IPluginObject* object = GetPluginObject(nullptr, name, nullptr);
    auto* node = dynamic_cast<CPNode*>(object);
    if (node == nullptr) delete object;
    return node;
}

}  // namespace

// A loader plug-in (here one of the core's test plug-ins, which only adds two
// numbers) is driven with the working map; the dispatcher fills in the file
// path and the mode.
TEST(ImageIO, LoadAndSaveThroughAPlugin) {
    if (!HaveTestPlugins()) GTEST_SKIP() << "the core's test plug-ins are not built";
    CValueMap map;
    map.SetEntry(CValue_Path("parameters/a"), new CValueLong(2));
    map.SetEntry(CValue_Path("parameters/b"), new CValueLong(3));
    map.SetEntry(CValue_Key("offset"), new CValueLong(10));
    // Starts with the opposite mode so that the change to "load" can be seen afterwards.
    map.SetEntry(CValue_Key("ImageIO::mode"), new CValueString("save"));
    // The plug-in runs to its end before this failure: it leaves no "Image" entry, and only the
    // fetching of the result throws. That is why the sum can be checked next.
    EXPECT_TELV_THROW(CImageIO::Load("/x/in.pgm", "testplugA::Adder", &map), NoData,
                      "No entry found for key 'Image'.");
    // 2 + 3 from the parameters plus the offset of 10.
    EXPECT_EQ(map.EntryLong(CValue_Key("output/sum")), 15);  // UpdateParameters and GetData saw the map
    EXPECT_EQ(map.EntryString(CValue_Key("FilePath")), "/x/in.pgm");
    EXPECT_EQ(map.EntryString(CValue_Key("ImageIO::mode")), "load");

    // An image the plug-in leaves under "Image" is handed to the caller.
    auto* made = new CImage(IMAGE_GREY_8, CSize(3, 2));
    // The map owns the image at first. Load has to take that ownership away when it returns the
    // pointer, or the map and the caller would both delete it.
    map.SetEntry(CValue_Key("Image"), new CValueOwnedPointer<CImage>(made));
    // Load fills in "FilePath" only when it is absent, as in the first call, and keeps an entry
    // that is present. Save behaves differently: further down it replaces "old" with its own path.
    map.SetEntry(CValue_Key("FilePath"), new CValueString("/kept/by/the/map.pgm"));
    map.SetEntry(CValue_Key("ImageIO::mode"), new CValueLong(7));  // not a text: stays
    std::unique_ptr<CImage> got(CImageIO::Load("/x/in.pgm", "testplugA::Adder", &map));
    EXPECT_EQ(got.get(), made);
    EXPECT_EQ(map.EntryString(CValue_Key("FilePath")), "/kept/by/the/map.pgm");
    EXPECT_EQ(map.EntryLong(CValue_Key("ImageIO::mode")), 7);
    map.RemoveEntry(CValue_Key("Image"));  // no longer owns the image

    CImage image(IMAGE_GREY_16, CSize(2, 2));
    CValueMap saveMap;
    saveMap.SetEntry(CValue_Path("parameters/a"), new CValueLong(1));
    saveMap.SetEntry(CValue_Path("parameters/b"), new CValueLong(1));
    saveMap.SetEntry(CValue_Key("FilePath"), new CValueString("old"));
    CImageIO::Save("/y/out.pexa", image, "testplugA::Adder", &saveMap);
    EXPECT_EQ(saveMap.EntryString(CValue_Key("FilePath")), "/y/out.pexa");
    EXPECT_EQ(saveMap.EntryString(CValue_Key("ImageIO::mode")), "save");
    EXPECT_EQ(UnwrapPointer<CImage>(saveMap.Entry(CValue_Key("Image"))), &image);
    // The image lives on this function's stack, so the map may only borrow it. An owning entry
    // would delete it when the map is destroyed.
    EXPECT_FALSE(dynamic_cast<const CValuePointerBase*>(saveMap.Entry(CValue_Key("Image")))->IsOwned());
    // 1 + 1 with no "offset" entry in this map, so a missing offset adds nothing.
    EXPECT_EQ(saveMap.EntryLong(CValue_Key("output/sum")), 2);

    // Objects that are no CPluginBase are refused.
    EXPECT_TELV_THROW(CImageIO::Load("/x/in.pgm", "testplugA::Plain"), BadType,
                      "The object does not support the 'CPluginBase' interface!");
    EXPECT_TELV_THROW(CImageIO::Save("/x/out.pgm", image, "testplugA::Plain"), BadType,
                      "The object does not support the 'CPluginBase' interface!");
}

// "LoadImage" and "SaveImage" created by name run as nodes of a graph: the
// loader takes its file name from the stack, the saver from its parameter.
TEST(ImageIO, NodesInAGraph) {
    TempDir dir;
    auto original = Make(IMAGE_GREY_16, CSize(6, 5, 4), 12);
    CImageIO::Save(dir.File("in.pexa").c_str(), *original);
    // Sets the variable for the scope of this test. The saver's file name below refers to it
    // between percent signs and is expected to be expanded.
    telvtest::ScopedEnv env("TELV_IMAGEIO_TEST_DIR", dir.Path());

    CPGraph graph(4);
    graph.PreInit(4, 0);
    graph.Datastack().SetEntry(CValue_Key(0), new CValueString(dir.File("in.pexa")));
    CPNode* load = NodeByName("korlib2image::LoadImage");
    CPNode* save = NodeByName("korlib2image::SaveImage");
    ASSERT_NE(load, nullptr);
    ASSERT_NE(save, nullptr);
    // With use_name off, the loader reads the file name from stack position 0 and puts the image
    // at position 1, where the saver picks it up.
    CValueMap lp;
    lp.SetEntry(CValue_Key("use_name"), new CValueBool(false));
    lp.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    lp.SetEntry(CValue_Key("StackOut"), new CValueLong(1));
    graph.AddNode(0, load, &lp);
    CValueMap sp;
    sp.SetEntry(CValue_Key("name"), new CValueString("%TELV_IMAGEIO_TEST_DIR%/out.pexa.gz"));
    // Must equal the loader's "StackOut", because the stack position is the only link through
    // which the image passes.
    sp.SetEntry(CValue_Key("StackIn"), new CValueLong(1));
    graph.AddNode(1, save, &sp);
    // The edge makes the saver wait for the loader. Without it nothing here would state that
    // position 1 has to be filled first.
    graph.AddEdge(0, 1);
    CValueMap own;
    graph.PostInit(own);
    try {
        ASSERT_TRUE(graph.Run(-1));
    } catch (const CException& e) {
        // Reports the exception's own text, which would otherwise be lost in a general message
        // about an unexpected exception.
        FAIL() << e.FormattedWhat();
    }
    ASSERT_NE(StackImage(graph, 1), nullptr);
    // The image is still on the stack after the run, so saving it does not remove it.
    EXPECT_EQ(CountDifferences(*original, *StackImage(graph, 1)), 0);
    std::unique_ptr<CImage> saved(CImageIO::Load(dir.File("out.pexa.gz").c_str()));
    EXPECT_EQ(CountDifferences(*original, *saved), 0);
}

TEST(ImageIO, NodeInputsAndParameters) {
    TempDir dir;
    // The two images differ in size so that the result tells which file was loaded: 3 x 3 means
    // a.pgm, 4 x 4 means b.pgm.
    auto a = Make(IMAGE_GREY_8, CSize(3, 3), 1);
    auto b = Make(IMAGE_GREY_8, CSize(4, 4), 2);
    CImageIO::Save(dir.File("a.pgm").c_str(), *a);
    CImageIO::Save(dir.File("b.pgm").c_str(), *b);
    CPGraph graph(4);
    graph.PreInit(4, 0);
    // Serves both nodes: the loader must ignore this name, and the saver receives it as its only
    // input.
    graph.Datastack().SetEntry(CValue_Key(0), new CValueString(dir.File("b.pgm")));
    // With use_name the stack input is ignored.
    auto* load = new CImageIO(true);
    CValueMap lp;
    // use_name is not set here; the check after the run shows that it is on by default.
    lp.SetEntry(CValue_Key("name"), new CValueString(dir.File("a.pgm")));
    lp.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    lp.SetEntry(CValue_Key("StackOut"), new CValueLong(1));
    graph.AddNode(0, load, &lp);
    // A saver without use_name and with a single stack input (the file name)
    // has no image input and does nothing.
    auto* save = new CImageIO(false);
    CValueMap sp;
    sp.SetEntry(CValue_Key("use_name"), new CValueBool(false));
    sp.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    graph.AddNode(1, save, &sp);
    graph.AddEdge(0, 1);
    CValueMap own;
    graph.PostInit(own);
    ASSERT_TRUE(graph.Run(-1));
    EXPECT_EQ(StackImage(graph, 1)->Size(), CSize(3, 3));
    EXPECT_TRUE(load->UseName());
    EXPECT_FALSE(save->UseName());
    // The header takes 11 bytes and the 4 x 4 pixels 16, so 27 are expected. Had the saver written
    // the loaded 3 x 3 image there, the file would have 11 + 9 = 20.
    EXPECT_EQ(ReadFile(dir.File("b.pgm")).size(), std::string("P5\n4 4\n255\n").size() + 16);  // untouched

    // A missing "name" fails at initialisation.
    CImageIO lonely(true);
    CValueMap none;
    EXPECT_TELV_THROW(lonely.Init(&none), NoData, "No entry found for key 'name'.");
}
