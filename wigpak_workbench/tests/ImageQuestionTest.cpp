// The image question of the two-image tools: it offers, under each key,
// the open images the tool takes there (all of them for a tool without a
// rule), says so when none fits, and answers the chosen image.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <QComboBox>
#include <QMessageBox>

#include "WorkbenchBus.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageToolPlugin.h"
#include "wigpak_workbench/CImageQuestionPlugin.h"

using namespace WorkbenchTests;
using TELV::Workbench::CImageQuestionPlugin;

namespace {

// Takes under "Image2" only an image of the focused image's type, and under
// "mask" only a binary one.
class CSameTypeTool : public CImageToolPlugin {
public:
    CSameTypeTool() : CImageToolPlugin("SameTypeTool") {}
    // An empty answer means the image is taken; a non-empty one is the reason the question can
    // show to the user. Keys other than "Image2" and "mask" are not restricted.
    std::string ImageRefusal(const std::string& key, const CImage& focused, const CImage& candidate) const override {
        if (key == "Image2" && !(candidate.Type() == focused.Type())) return "Images must be of the same type";
        if (key == "mask" && !(candidate.Type() == IMAGE_BINARY_FG)) return "The mask must be binary";
        return {};
    }

private:
    void Run(CValueMap&) override {}
};

// map points at the image member of the same object, so a StDocument must not be copied or moved:
// the pointer would still lead to the old object. The tests keep them as named locals and pass
// their addresses.
struct StDocument {
    CImage image;
    CValueMap map;
    StDocument(const IImage::CType& type, const char* label) : image(type, CSize(4, 4)) {
        map.SetEntry(CValue_Key("label"), new CValueString(label));
        map.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&image));
    }
};

// The context lends the maps by plain pointers. The available list includes the focused document,
// as the tests pass it in, and leaving it out of the offer is the question's task.
CValueMap Context(const std::vector<StDocument*>& documents, StDocument& focused) {
    CValueMap context;
    auto* available = new CValueVector();
    for (StDocument* d : documents) available->PushBack(new CValuePointer<CValueMap>(&d->map));
    context.SetEntry(CValue_Path("input/documents/available"), available);
    context.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&focused.map));
    return context;
}

CValueMap Settings(const std::vector<std::pair<std::string, std::string>>& images) {
    CValueMap settings;
    auto* vector = new CValueVector();
    for (const auto& [key, text] : images) {
        auto* image = new CValueMap();
        image->SetEntry(CValue_Key("key"), new CValueString(key.c_str()));
        image->SetEntry(CValue_Key("text"), new CValueString(text.c_str()));
        vector->PushBack(image);
    }
    settings.SetEntry(CValue_Key("images"), vector);
    return settings;
}

// What one question showed: the boxes' titles and texts, each list's items.
struct StAsked {
    std::vector<std::string> boxes;
    // Keyed by the combo box's object name, which the tests expect to equal the key from the
    // settings.
    std::map<std::string, std::vector<std::string>> lists;
};

StAsked Ask(CImageQuestionPlugin& question, CValueMap& data, int pick = 0) {
    StAsked asked;
    // GetData opens its dialogs through this hook, and the returned value stands in for the user's
    // button. The handler holds asked by reference, so it has to be cleared before this function
    // returns.
    CDialogHook::SetHandler([&](QDialog& dialog) {
        // A QMessageBox is a QDialog too, so it has to be picked out first; otherwise a message
        // would be handled as an empty question.
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            asked.boxes.push_back(box->windowTitle().toStdString() + " | " + box->text().toStdString());
            return static_cast<int>(QMessageBox::Ok);
        }
        for (QComboBox* combo : dialog.findChildren<QComboBox*>()) {
            auto& items = asked.lists[combo->objectName().toStdString()];
            for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
            // Set after the items are read. pick may lie beyond a short list: with pick 1 the
            // "mask" list has a single entry, and the test still expects that entry as the answer.
            combo->setCurrentIndex(pick);
        }
        return static_cast<int>(QDialog::Accepted);
    });
    question.GetData(data);
    CDialogHook::ClearHandler();
    return asked;
}

// Null means that no answer was written under "parameters". The bare pointer lets the tests
// compare which image was chosen, not its pixels.
const CImage* Answered(const CValueMap& data, const char* key) {
    const CValue* entry = data.Entry(CValue_Path((std::string("parameters/") + key).c_str()), false);
    return entry ? UnwrapPointer<CImage>(entry) : nullptr;
}

}  // namespace

TEST(ImageQuestion, OffersOnlyTheImagesTheToolTakesUnderEachKey) {
    StDocument focused(IMAGE_GREY_8, "focused"), wide(IMAGE_GREY_16, "wide"), grey(IMAGE_GREY_8, "grey"),
        mask(IMAGE_BINARY_FG, "mask"), other(IMAGE_GREY_8, "other");
    // The order here is the order in the lists and decides what "first" means. For "Image2" wide
    // is refused as 16-bit, so grey is the first fit; focused would match the type but is not
    // offered beside itself.
    const std::vector<StDocument*> all = {&focused, &wide, &grey, &mask, &other};
    CSameTypeTool tool;
    struct StCase {
        const char* what;
        CPluginBase* tool;
        bool user;
        int pick;
        std::map<std::string, std::vector<std::string>> lists;  // empty without a user
        const CImage* image2;
        const CImage* maskImage;
    } cases[] = {
        {"with the tool: by its rule per key", &tool, true, 1,
         {{"Image2", {"grey", "other"}}, {"mask", {"mask"}}}, &other.image, &mask.image},
        {"without the user: the first that fits", &tool, false, 0, {}, &grey.image, &mask.image},
        {"without a tool: every other image", nullptr, true, 0,
         {{"Image2", {"wide", "grey", "mask", "other"}}, {"mask", {"wide", "grey", "mask", "other"}}}, &wide.image,
         &wide.image},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        CImageQuestionPlugin question;
        question.Init(nullptr, Settings({{"Image2", "Second image:"}, {"mask", "Mask:"}}));
        // The context is a temporary that is gone before GetData runs; the documents behind its
        // pointers live on.
        question.UpdateParameters(Context(all, focused));
        CValueMap data;
        data.SetEntry(CValue_Key("config user"), new CValueBool(c.user));
        if (c.tool) data.SetEntry(CValue_Key("tool"), new CValuePointer<CPluginBase>(c.tool));
        const StAsked asked = Ask(question, data, c.pick);
        EXPECT_TRUE(asked.boxes.empty());
        EXPECT_EQ(asked.lists, c.lists);
        EXPECT_EQ(Answered(data, "Image2"), c.image2);
        EXPECT_EQ(Answered(data, "mask"), c.maskImage);
    }
}

TEST(ImageQuestion, SaysSoWhenNoOpenImageFitsAndAnswersNothing) {
    StDocument focused(IMAGE_GREY_8, "focused"), wide(IMAGE_GREY_16, "wide"), mask(IMAGE_BINARY_FG, "mask");
    CSameTypeTool tool;
    for (const bool user : {true, false}) {
        SCOPED_TRACE(user);
        CImageQuestionPlugin question;
        question.Init(nullptr, Settings({{"Image2", "Second image:"}}));
        question.UpdateParameters(Context({&focused, &wide, &mask}, focused));
        CValueMap data;
        data.SetEntry(CValue_Key("config user"), new CValueBool(user));
        data.SetEntry(CValue_Key("tool"), new CValuePointer<CPluginBase>(&tool));
        const StAsked asked = Ask(question, data);
        // Both other images are refused for the same reason, which the box names once. The
        // settings' "Second image:" appears without its colon. The box comes with and without the
        // user.
        EXPECT_EQ(asked.boxes, std::vector<std::string>{"No Fitting Image | No open image fits as \"Second image\" beside "
                                                        "the focused image focused:\nImages must be of the same type"});
        EXPECT_TRUE(asked.lists.empty());
        // No empty "parameters" map is left behind, so its absence tells the caller that there is
        // no answer.
        EXPECT_FALSE(data.HasEntry(CValue_Key("parameters")));
    }
    // No other image at all: the question of before.
    CImageQuestionPlugin question;
    question.Init(nullptr, Settings({{"Image2", "Second image:"}}));
    question.UpdateParameters(Context({&focused}, focused));
    CValueMap data;
    // There is no candidate to test, so the tool's rule plays no part and the box has another
    // title.
    data.SetEntry(CValue_Key("tool"), new CValuePointer<CPluginBase>(&tool));
    const StAsked asked = Ask(question, data);
    ASSERT_EQ(asked.boxes.size(), 1u);
    EXPECT_EQ(asked.boxes[0].rfind("Second Image Needed | ", 0), 0u);
    EXPECT_FALSE(data.HasEntry(CValue_Key("parameters")));
}
