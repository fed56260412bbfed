// One image file through both loaders: when the load dispatcher may try a
// file after the FreeImage loader failed on it (a name that leads nowhere,
// a format FreeImage does not read), and what a caller then hears.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>

#include "../FormatTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/LoadImageFile.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

// Only where FreeImage reads nothing of the file, or no file of the name
// exists (a missing name, or a path through a regular file), may the
// dispatcher try it; a file FreeImage reads, a PEXA name, a folder or a FIFO
// stays the FreeImage loader's.
TEST(LoadImageFile, TheDispatcherMayTryOnlyWhatTheFreeImageLoaderCannotRead) {
    telvtest::TempDir dir;
    CImageIo2::Save(dir.File("grey.png").c_str(), *formattest::Make(IMAGE_GREY_8, CSize(3, 2), 4));
    telvtest::WriteFile(dir.File("text.bmp"), "no image of any format");
    ASSERT_EQ(::mkdir(dir.File("folder.png").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo.bmp").c_str(), 0600), 0);
    const struct {
        std::string path;
        bool may;
    } cases[] = {
        {dir.File("missing.bmp"), true},
        {dir.File("missing.png"), true},
        {dir.File("missing-folder/missing.bmp"), true},
        {dir.File("text.bmp/missing.bmp"), true},
        {dir.File("text.bmp"), true},
        {dir.File("grey.png"), false},
        {dir.File("missing.pexa"), false},
        {dir.File("missing.pexa.gz"), false},
        {dir.File("folder.png"), false},
        {dir.File("fifo.bmp"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(FallbackMayLoad(c.path.c_str()), c.may) << c.path;
    EXPECT_FALSE(FallbackMayLoad(nullptr));
}

// A missing file is refused by both loaders, each in its words, joined; a
// file the FreeImage loader refuses gets its refusal alone.
TEST(LoadImageFile, AMissingFileGetsBothLoadersMessages) {
    telvtest::TempDir dir;
    const std::string missing = dir.File("missing.bmp");
    std::ostringstream notes;
    std::string what, first;
    try {
        std::unique_ptr<CImage>(CImageIo2::Load(missing.c_str()));
    } catch (const CException& e) {
        first = e.FormattedWhat();
    }
    EXPECT_EQ(first, "TELV::CImageIo2::Load: Could not determine image type! (Is the path correct?)");
    try {
        std::unique_ptr<CImage>(LoadImageFile(missing.c_str(), StImgLoadCfg(), "ImageLoad", &notes));
    } catch (const CException& e) {
        what = e.what();
    }
    EXPECT_EQ(what, first + " // TELV::CImageIO::Load: Could not access file '" + missing + "'!");
    EXPECT_EQ(notes.str(), "ImageIo2 failed... ImageIO failed... ");

    const std::string cut = dir.File("cut.bmp");
    CImageIo2::Save(cut.c_str(), *formattest::Make(IMAGE_GREY_8, CSize(16, 16), 2));
    const std::string bmp = telvtest::ReadFile(cut);
    telvtest::WriteFile(cut, bmp.substr(0, bmp.size() - 10));
    std::ostringstream cutNotes;
    what.clear();
    try {
        std::unique_ptr<CImage>(LoadImageFile(cut.c_str(), StImgLoadCfg(), "ImageLoad", &cutNotes));
    } catch (const CException& e) {
        what = e.what();
    }
    EXPECT_EQ(what, "The image size in the header exceeds the data in the file! (the header and pixels: " +
                        std::to_string(bmp.size()) + " bytes needed, the file holds " + std::to_string(bmp.size() - 10) +
                        ")");
    EXPECT_EQ(cutNotes.str(), "ImageIo2 failed... ");
}
