// The tool "PexaHeader": the header dialog around the header-fields widget,
// OK and Cancel, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include "SaverFixture.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CPexaHeaderPlugin.h"
#include "korgui/CHeaderFieldsWidget.h"
#include "korgui/CNoNewLinesTextEdit.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/StreamCapture.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;

// The dialogs here are driven by the fixture: its handler takes the front entry of answers for
// each dialog and returns that entry's result, or Rejected when the queue is empty. An answer
// therefore has to be queued before the GetData call that opens the dialog.
class PexaHeaderTest : public xelogui::SaverFixture {
protected:
    CPluginRunner Editor() { return CPluginRunner(std::make_unique<Xelo::CPexaHeaderPlugin>()); }
    // The description is the field the tests edit and "before" the text that must survive a
    // Cancel; the creator stands for a field the edit has to leave alone.
    static std::unique_ptr<CImage> Image() {
        auto img = std::make_unique<CImage>(IMAGE_GREY_16, CSize(8, 6, 4), CSize(0, 0, 0));
        CZarnHeaderTools::SetDescription(*img, "before");
        CZarnHeaderTools::SetCreator(*img, "lab");
        return img;
    }
};

TEST_F(PexaHeaderTest, OkWritesTheHeaderAndAnswersTheDocument) {
    auto run = Editor();
    run.SetImage(Image(), "scan");
    answers.push_back([](QDialog& dlg) {
        EXPECT_EQ(dlg.objectName(), "PexaHeaderDialog");
        EXPECT_EQ(dlg.windowTitle(), "Header Fields");
        EXPECT_GE(dlg.width(), 577);
        EXPECT_GE(dlg.height(), 579);
        // The checks in this answer are EXPECT, not ASSERT, because ASSERT returns without a value
        // and the lambda must return an int. Null guards before the pointers are used take the
        // place of the early exit.
        auto* fields = dlg.findChild<TELV::CHeaderFieldsWidget*>("headerFieldsWidget");
        EXPECT_TRUE(fields != nullptr);
        auto* ok = dlg.findChild<QPushButton*>("okButton");
        auto* cancel = dlg.findChild<QPushButton*>("cancelButton");
        EXPECT_TRUE(ok && cancel && ok->isDefault());
        if (ok) {
            EXPECT_EQ(ok->text(), "OK");
        }
        if (cancel) {
            EXPECT_EQ(cancel->text(), "Cancel");
        }
        if (fields) fields->descriptionText->setPlainText("after");
        dlg.show();
        dlg.grab().save(QStringLiteral("pexa_header_dialog.png"));
        EXPECT_TRUE(TELV::CDialogHook::PressButton(dlg, QStringLiteral("OK")));
        // PressButton has closed the dialog through its own slots by now, so result() holds the
        // code that OK set.
        return dlg.result();
    });
    ASSERT_TRUE(run.Test());
    run.Update();
    CValueMap result;
    run.Plugin().GetData(result);
    std::string description;
    // The edit is read from the image the runner holds: the tool changes that image's header in
    // place.
    ASSERT_TRUE(CZarnHeaderTools::GetDescription(*run.Image(), description));
    EXPECT_EQ(description, "after");
    // The edited header travels in the PEXA file.
    const std::string pexa = Path("edited.pexa");
    CImageIO::Save(pexa.c_str(), *run.Image());
    std::unique_ptr<CImage> reloaded(CImageIO::Load(pexa.c_str()));
    ASSERT_TRUE(reloaded != nullptr);
    std::string stored, creator;
    ASSERT_TRUE(CZarnHeaderTools::GetDescription(*reloaded, stored));
    EXPECT_EQ(stored, "after");
    ASSERT_TRUE(CZarnHeaderTools::GetCreator(*reloaded, creator));
    EXPECT_EQ(creator, "lab");
    const CValue* update = result.Entry("output/documents/update");
    ASSERT_TRUE(update != nullptr);
    const CValue* first = update->Vector()->Entry(0, true);
    // The typeid comparison is exact, so an owning wrapper such as the CValueOwnedPointer used in
    // TestsAndRefusals would not pass.
    EXPECT_TRUE(first->Type() == typeid(CValuePointer<CValueMap>));
    EXPECT_EQ(UnwrapPointer<CValueMap>(first),
              UnwrapPointer<CValueMap>(run.Data().Entry("input/documents/focused", true)));
}

TEST_F(PexaHeaderTest, CancelAndNoDocument) {
    auto run = Editor();
    run.SetImage(Image(), "scan");
    answers.push_back([](QDialog& dlg) {
        auto* fields = dlg.findChild<TELV::CHeaderFieldsWidget*>("headerFieldsWidget");
        if (fields) fields->descriptionText->setPlainText("after");
        EXPECT_TRUE(TELV::CDialogHook::PressButton(dlg, QStringLiteral("Cancel")));
        return dlg.result();
    });
    ASSERT_TRUE(run.Test());
    run.Update();
    CValueMap result0;
    run.Plugin().GetData(result0);
    std::string description;
    ASSERT_TRUE(CZarnHeaderTools::GetDescription(*run.Image(), description));
    EXPECT_EQ(description, "before");
    // A cancelled dialog leaves out the whole "output" branch, rather than answering an empty
    // update list.
    EXPECT_FALSE(result0.HasEntry("output"));

    // GetData without a document: no dialog, no entry.
    Xelo::CPexaHeaderPlugin fresh;
    CValueMap result;
    fresh.GetData(result);
    // The one title is that of the cancelled dialog above; a second would mean that the plugin
    // without a document had opened one too.
    EXPECT_TRUE(seen.size() == 1u);
    EXPECT_FALSE(result.HasEntry("output"));
}

// A spacing the image cannot have, 0 or an empty field where one was shown,
// is refused on OK with its range and the text kept; the user's Cancel then
// leaves the spacing as it was and answers no update.
TEST_F(PexaHeaderTest, ASpacingOfZeroOrNothingIsRefusedAndNothingIsWritten) {
    for (const char* text : {"0", ""}) {
        // The angle brackets keep the empty case visible in a failure message, as "<>".
        SCOPED_TRACE(std::string("<") + text + ">");
        auto run = Editor();
        auto img = Image();
        // Three different spacings, so that a y value written to or read from the wrong axis would
        // show up in the check for 3e-6.
        CZarnHeaderTools::SetSpacing(*img, 2e-6, 3e-6, 4e-6);
        run.SetImage(std::move(img), "scan");
        std::string shown;
        bool open = false;
        // Capturing by reference works because the answer runs inside GetData in this same pass,
        // while text, shown and open are still alive.
        answers.push_back([&](QDialog& dlg) {
            auto* fields = dlg.findChild<TELV::CHeaderFieldsWidget*>("headerFieldsWidget");
            if (fields == nullptr) return int(QDialog::Rejected);
            fields->ySpacingLine->setText(QString::fromLatin1(text));
            // -1 is neither Accepted (1) nor Rejected (0). An OK that gets through would turn it
            // into 1, so anything else after the press means the dialog was not accepted.
            dlg.setResult(-1);
            EXPECT_TRUE(TELV::CDialogHook::PressButton(dlg, QStringLiteral("OK")));
            open = dlg.result() != QDialog::Accepted;
            shown = fields->ySpacingLine->text().toStdString();
            EXPECT_TRUE(TELV::CDialogHook::PressButton(dlg, QStringLiteral("Cancel")));
            return dlg.result();
        });
        // The refusal box opens while the first answer is still running. The handler removes an
        // answer from the queue before calling it, so this second one is already at the front when
        // the box asks.
        answers.push_back([](QDialog&) { return int(QDialog::Accepted); });  // the refusal's Ok
        ASSERT_TRUE(run.Test());
        run.Update();
        CValueMap result;
        run.Plugin().GetData(result);
        EXPECT_TRUE(open);
        EXPECT_EQ(shown, text);
        // Only message boxes add to texts, so the header dialog itself does not count. For "0" the
        // sentence ends in "invalid value 0.", for the empty field in "invalid value ." with
        // nothing before the full stop.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], std::string("Parameter \"Spacing y\" has invalid value ") + text +
                                ".\nLower boundary is 0 (not included).");
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*run.Image(), x, y, z));
        EXPECT_DOUBLE_EQ(y, 3e-6);
        EXPECT_FALSE(result.HasEntry("output"));
        // Both passes share one fixture, and the size check on texts would fail in the second pass
        // if the first message stayed.
        texts.clear();
        answers.clear();
    }
}

TEST_F(PexaHeaderTest, TestsAndRefusals) {
    for (auto* type : {&IMAGE_GREY_8, &IMAGE_GREY_F, &IMAGE_BINARY_FG, &IMAGE_RGB_8I}) {
        auto run = Editor();
        run.SetImage(std::make_unique<CImage>(*type, CSize(3), CSize(0, 0, 0)));
        EXPECT_TRUE(run.Test()) << type->ToString();
    }
    auto none = Editor();
    none.ClearInput();
    std::string out;
    {
        // The text is taken inside the block, while the capture still exists. A missing document
        // has to be a quiet false: nothing on standard output and nothing in the error log.
        telvtest::StreamCapture capture(std::cout);
        EXPECT_FALSE(none.Test());
        out = capture.Text();
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(none.Errors(), "");

    // A focused entry of another kind leaves the earlier document.
    auto keep = Editor();
    keep.SetImage(Image(), "scan");
    keep.Update();
    // The first Update took in the image document; the second meets a string in its place. That a
    // dialog still opens in GetData shows that the earlier document is in use.
    keep.Data().SetEntry("input/documents/focused", new CValueString("not a document"));
    keep.Update();
    Press("Cancel");
    keep.GetData();
    EXPECT_EQ(seen.size(), 1u);
    // Emptied so that the final check on seen speaks for the document without an image alone.
    seen.clear();

    // A document whose "content" holds no image.
    auto empty = Editor();
    auto* doc = new CValueMap();
    doc->SetEntry("label", new CValueString("x"));
    empty.Data().SetEntry("input/documents/focused", new CValueOwnedPointer<CValueMap>(doc));
    empty.Update();
    // The error is both logged and passed on to the caller, and it comes before any dialog.
    EXPECT_TELV_THROW(empty.GetData(), Generic, "Document contained no image.");
    EXPECT_NE(empty.Errors().find("HeaderEditPlugin catches an TELV::CException \""), std::string::npos)
        << empty.Errors();
    EXPECT_TRUE(seen.empty());
}

}  // namespace
