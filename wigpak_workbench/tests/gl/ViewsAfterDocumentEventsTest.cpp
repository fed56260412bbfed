// Every view kind of the default parameter file, opened after each thing that
// can happen to a document, shows the document as it is then: the tool box
// and the repository on the synchronous bus, with the view factories and the
// tools of the default parameter file loaded by name, the savers and the
// session tools given their files instead of a dialog, on the X display
// (xcb, GLX) for the OpenGL views. The volume and surface views opened after
// a save are written as pictures into the build folder.
#include <gtest/gtest.h>

#include <QtCore/QAbstractItemModel>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTextEdit>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../../wigpak_dorv/tests/DorvTestVolumes.h"
#include "../WorkbenchBus.h"
#include "korlib2core/Value/CSerializer.h"
#include "korgui/CValueMapFileVersionHandling.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/QtApp.h"
#include "telvtest/RequireDisplay.h"
#include "telvtest/TestUtil.h"
#include "wigpak_workbench/CRepositoryPlugin.h"
#include "wigpak_workbench/CToolboxPlugin.h"

using namespace WorkbenchTests;
using TELV::Workbench::CRepositoryPlugin;
using TELV::Workbench::CToolboxPlugin;

namespace {

// The application the bus's environment made on the X display (null without one).
QApplication* App() { return telvtest::GlApp("wigpak_workbench_gl_tests"); }

std::unique_ptr<CValueMap> ReadParams(const char* path) {
    std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false), path, true));
    if (!read || !read->Map()) return nullptr;
    return std::unique_ptr<CValueMap>(static_cast<CValueMap*>(read.release()));
}

const CValueMap* MapAt(const CValue* value) { return value ? value->Map() : nullptr; }

std::string StringAt(const CValueMap& map, const char* key) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v && v->Type() == typeid(CValueString) ? std::string(v->String().Str()) : std::string();
}

// The entry of the default tool box bound to the action (a copy).
CValueMap* DefaultTool(const CValueMap& params, const std::string& action) {
    const CValueVector* daemons = AsVectorIn(params, "daemon plugins");
    for (std::size_t d = 0; daemons && d < daemons->Size(); ++d) {
        const CValueMap* daemon = MapAt(daemons->Entry(CValue_Key(static_cast<int>(d)), false));
        if (!daemon) continue;
        const CValueVector* tools = AsVectorIn(*daemon, "tool plugins");
        for (std::size_t t = 0; tools && t < tools->Size(); ++t) {
            const CValueMap* tool = MapAt(tools->Entry(CValue_Key(static_cast<int>(t)), false));
            if (tool && StringAt(*tool, "callaction") == action) return static_cast<CValueMap*>(tool->Clone());
        }
    }
    ADD_FAILURE() << "no tool for " << action << " in the default parameter file";
    return nullptr;
}

// A tool entry that is given its file instead of asking for it.
CValueMap* FileTool(const char* plugin, const char* action, const char* key, const std::filesystem::path& file) {
    auto* entry = new CValueMap();
    entry->SetEntry(CValue_Key("plugin"), new CValueString(plugin));
    entry->SetEntry(CValue_Key("callaction"), new CValueString(action));
    const std::string path = std::string("parameters/") + key;
    entry->SetEntry(CValue_Path(path.c_str()), new CValueString(file.string().c_str()));
    return entry;
}

// Remembers the document of the last NEW_DOCUMENT.
class CNewDocuments : public CPluginBase {
public:
    void UpdateParameters(const CValueMap& params) override {
        if (WB::MessageName(params) != "NEW_DOCUMENT") return;
        last = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(params.Entry(CValue_Key("data"), true)));
    }
    CValueMap* last = nullptr;
};

std::vector<CPluginBase*> Views(const CValueMap& document) {
    std::vector<CPluginBase*> views;
    for (int i = 0;; ++i) {
        const std::string path = "view_list/" + std::to_string(i);
        if (!document.HasEntry(CValue_Path(path.c_str()))) break;
        views.push_back(const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(document.Entry(CValue_Path(path.c_str()), true))));
    }
    return views;
}

// Whether any item of an item view inside the widget reads the text.
bool ItemShows(QWidget& widget, const QString& text) {
    std::vector<QAbstractItemView*> views = {qobject_cast<QAbstractItemView*>(&widget)};
    for (QAbstractItemView* child : widget.findChildren<QAbstractItemView*>()) views.push_back(child);
    for (QAbstractItemView* view : views) {
        if (!view || !view->model()) continue;
        const QAbstractItemModel& model = *view->model();
        std::function<bool(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < model.rowCount(parent); ++r)
                for (int c = 0; c < model.columnCount(parent); ++c) {
                    const QModelIndex index = model.index(r, c, parent);
                    if (model.data(index).toString().contains(text)) return true;
                    if (c == 0 && walk(index)) return true;
                }
            return false;
        };
        if (walk(QModelIndex())) return true;
    }
    return false;
}

// The tool box and the repository of the default parameter file.
struct StWorkbench {
    Bus bus;
    CNewDocuments added;
    CToolboxPlugin toolbox;
    CRepositoryPlugin repository;
    std::vector<std::string> boxes;  // message boxes that came up

    explicit StWorkbench(const std::filesystem::path& dir) {
        bus.Add(&added);
        bus.Add(&toolbox);
        bus.Add(&repository);
        const std::unique_ptr<CValueMap> params = ReadParams(TELV_DEFAULT_PARAMS_SOURCE);
        if (!params) {
            ADD_FAILURE() << "cannot read " << TELV_DEFAULT_PARAMS_SOURCE;
            return;
        }
        auto* tools = new CValueVector();
        for (const char* action : {"surface_view", "volume_view", "tool_edit_header"})
            if (CValueMap* tool = DefaultTool(*params, action)) tools->PushBack(tool);
        tools->PushBack(FileTool("wigpak_files::PexaSaver", "sweep_save", "filepath", dir / "vol.pexa"));
        tools->PushBack(FileTool("wigpak_files::PexaSaver", "sweep_save_as", "filepath", dir / "copy.pexa"));
        CValueMap* import = FileTool("wigpak_files::ImportImageAttributes", "sweep_import_attributes", "filename",
                                     dir / "attributes.xml");
        import->SetEntry(CValue_Path("parameters/method"), new CValueString("replace"));
        tools->PushBack(import);
        tools->PushBack(FileTool("wigpak_files::SessionSaver", "sweep_save_session", "filename", dir / "sweep.session"));
        tools->PushBack(FileTool("wigpak_files::SessionLoader", "sweep_open_session", "filename", dir / "sweep.session"));
        CValueMap box;
        box.SetEntry(CValue_Key("tool plugins"), tools);
        toolbox.Init(nullptr, box);
        // The repository as the default file sets it up; the slice view's
        // factory also answers a type, so that a slice view can be asked for
        // after the document's first one.
        std::unique_ptr<CValueMap> janitor(static_cast<CValueMap*>(params->Entry(CValue_Key("janitor plugin"), true)->Clone()));
        if (CValueVector* views = const_cast<CValueVector*>(AsVectorIn(*janitor, "views")))
            for (std::size_t v = 0; v < views->Size(); ++v) {
                CValueMap* entry = views->Entry(CValue_Key(static_cast<int>(v)), true)->Map();
                if (StringAt(*entry, "factory") == "wigpak_sections::Factory")
                    entry->SetEntry(CValue_Key("type"), new CValueString("Sliceview"));
            }
        repository.Init(nullptr, *janitor);
        bus.Pump();
        // Edit header: the creator changed, the spacing stated, Ok.
        CDialogHook::SetHandler([this](QDialog& dialog) {
            if (auto* message = qobject_cast<QMessageBox*>(&dialog)) {
                boxes.push_back(dialog.windowTitle().toStdString() + ": " + message->text().toStdString());
                return static_cast<int>(QMessageBox::Ok);
            }
            auto* creator = dialog.findChild<QLineEdit*>(QStringLiteral("creatorLine"));
            if (!creator) {
                boxes.push_back("unexpected dialog " + dialog.windowTitle().toStdString());
                return static_cast<int>(QDialog::Rejected);
            }
            creator->setText(QStringLiteral("sweep creator"));
            for (const char* name : {"xSpacingLine", "ySpacingLine", "zSpacingLine"})
                if (auto* line = dialog.findChild<QLineEdit*>(QString::fromLatin1(name))) line->setText(QStringLiteral("1"));
            return static_cast<int>(QDialog::Accepted);
        });
    }
    ~StWorkbench() {
        toolbox.DeleteData();
        repository.DeleteData();
        telvtest::PumpEvents(20);
    }
    void Action(const char* action) {
        bus.Send(WB::ON_ACTION, new CValueString(action));
        bus.Pump();
    }
    // Adopts the document, as a loader's answer is adopted.
    CValueMap* Add(CValueMap* document) {
        bus.Send(WB::ADD_DOCUMENT, WB::DocumentPayload(document));
        bus.Pump();
        return document;
    }
    // Opens a view of the kind on the document (focused first, as the user
    // selects its window) and answers it.
    CPluginBase* Open(const std::string& kind, CValueMap* document) {
        const std::size_t before = Views(*document).size();
        if (!Views(*document).empty()) {
            bus.Send(WB::FOCUS_VIEW, WB::ViewPayload(Views(*document).back()));
            bus.Pump();
        }
        if (kind == "volume view") Action("volume_view");
        else if (kind == "surface view") Action("surface_view");
        else if (kind == "attribute view") Action("view_attributes");
        else {
            const char* type = kind == "slice view" ? "Sliceview" : kind == "value view" ? "ValueView" : "TextView";
            auto* request = new CValueMap();
            request->SetEntry(CValue_Key("type"), new CValueString(type));
            request->SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
            bus.Send(WB::CREATE_VIEW, request);
            bus.Pump();
        }
        const std::vector<CPluginBase*> views = Views(*document);
        return views.size() == before + 1 ? views.back() : nullptr;
    }
};

CValueMap Data(CPluginBase& view) {
    CValueMap data;
    view.GetData(data);
    return data;
}

QWidget* WidgetOf(CPluginBase& view) {
    CValueMap setup;
    view.GetPluginSetup(setup);
    return const_cast<QWidget*>(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)));
}

// The view's widget (or the one of another setup entry) shown on its own,
// and its picture.
QImage Picture(CPluginBase& view, const char* entry = "WidgetPtr") {
    CValueMap setup;
    view.GetPluginSetup(setup);
    if (!setup.HasEntry(CValue_Path(entry))) return QImage();
    QWidget* widget = const_cast<QWidget*>(UnwrapPointer<QWidget>(setup.Entry(CValue_Path(entry), true)));
    if (!widget) return QImage();
    widget->setParent(nullptr);
    widget->resize(480, 400);
    widget->show();
    telvtest::PumpEvents(300);
    return widget->grab().toImage();
}

std::string CaptionOf(const std::string& label, bool saved, const std::string& title) {
    return label + " - " + title + (saved ? "" : "*");
}

class ViewsAfterDocumentEvents : public ::testing::Test {
protected:
    void SetUp() override { TELV_REQUIRE_DISPLAY(App() != nullptr); }
    std::filesystem::path Dir() const { return m_dir.Path(); }
    telvtest::TempDir m_dir;
};

// A binary volume that every image view takes, described "a ball".
std::unique_ptr<CImage> Ball() {
    std::unique_ptr<CImage> ball = dorvtest::Volume(IMAGE_BINARY_FG, 96, 80, 64, 255);
    CZarnHeaderTools::SetDescription(*ball, "a ball");
    return ball;
}

// An attributes file as the export writes it: those of the ball, with
// another creator.
void WriteAttributes(const std::filesystem::path& file) {
    std::unique_ptr<CImage> ball = Ball();
    CZarnHeaderTools::SetCreator(*ball, "imported creator");
    CValueMap attributes;
    attributes.Copy(ball->Attributes(), CValue::TF_NONE, true);
    CValueMapFileVersionHandling("image:attributes", "1.0").AddIdVersion(attributes);
    std::ofstream out(file);
    SerializeStream(new CXmlSerializer2(false, false), &attributes, out, true);
}

CValueMap* ImageDocument(const char* label) {
    auto* document = new CValueMap();
    document->SetEntry(CValue_Key("label"), new CValueString(label));
    document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(Ball().release()));
    document->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    return document;
}

}  // namespace

// The image views (slice, volume, surface, attributes) over the events that
// reach an image document: a save, a save under a new name, a tool that
// changes the document in place, Edit header (both after a save) and a
// session loaded. Each view opened afterwards holds the image (its
// description names the extents; the surface has the triangles of the same
// image in a fresh document), its caption names the document's label and
// index now and marks it unsaved when it is, and the attribute view lists
// what the event wrote.
TEST_F(ViewsAfterDocumentEvents, EveryImageViewOpenedAfterAnEventShowsTheDocumentAsItIsNow) {
    // What a surface view of a fresh document of the same image counts.
    std::string trianglesText;
    {
        StWorkbench w(Dir());
        CValueMap* fresh = w.Add(ImageDocument("fresh"));
        CPluginBase* surface = w.Open("surface view", fresh);
        ASSERT_NE(surface, nullptr);
        trianglesText = StringAt(Data(*surface), "description");
        ASSERT_TRUE(trianglesText.rfind("96x80x64 ", 0) == 0 && trianglesText != "96x80x64 0 trgls") << trianglesText;
    }
    struct StEvent {
        const char* name;
        std::vector<const char*> actions;
        bool newDocument;     // the event gives a new document (the session's)
        const char* label;    // the document's label and index afterwards
        bool saved;
        const char* attribute;  // a text the attribute view shows afterwards
    };
    const std::vector<StEvent> events = {
        {"save", {"sweep_save"}, false, "vol.pexa", true, "a ball"},
        {"save under a new name", {"sweep_save_as"}, false, "copy.pexa", true, "a ball"},
        {"save, then a tool in place", {"sweep_save", "sweep_import_attributes"}, false, "vol.pexa 2", false,
         "imported creator"},
        {"save, then Edit header", {"sweep_save", "tool_edit_header"}, false, "vol.pexa 2", false, "sweep creator"},
        {"session loaded", {"sweep_save_session", "sweep_open_session"}, true, "vol.pexa 2", true, "a ball"},
    };
    struct StKind {
        const char* name;
        const char* title;
        // The description of a view that took the image.
        std::function<bool(const std::string&)> holdsImage;
    };
    const auto extents = [](const std::string& d) { return d.rfind("96x80x64", 0) == 0; };
    const std::vector<StKind> kinds = {
        {"slice view", "Sliceview 2", extents},
        {"volume view", "Volumerendering", extents},
        {"surface view", "Surfacerendering", [&](const std::string& d) { return d == trianglesText; }},
        {"attribute view", nullptr, nullptr},
    };
    WriteAttributes(Dir() / "attributes.xml");
    for (const StEvent& e : events) {
        for (const StKind& k : kinds) {
            SCOPED_TRACE(std::string(k.name) + " opened after " + e.name);
            std::filesystem::remove_all(Dir() / "sweep");
            StWorkbench w(Dir());
            CValueMap* document = w.Add(ImageDocument("vol.pexa"));
            ASSERT_EQ(Views(*document).size(), 1u) << "the slice view made for a new document";
            for (const char* action : e.actions) w.Action(action);
            EXPECT_EQ(w.boxes, std::vector<std::string>());
            EXPECT_EQ(w.bus.failures, std::vector<std::string>());
            if (e.newDocument) {
                ASSERT_NE(w.added.last, document) << "the session gave no document";
                document = w.added.last;
            }
            const long index = document->GetLong(CValue_Key("index"), 0);
            const std::string label = StringAt(*document, "label") + (index > 1 ? " " + std::to_string(index) : "");
            EXPECT_EQ(label, e.label);
            CPluginBase* view = w.Open(k.name, document);
            ASSERT_NE(view, nullptr);
            const CValueMap data = Data(*view);
            const std::string caption = StringAt(data, "caption");
            const std::string description = StringAt(data, "description");
            if (k.title) {
                EXPECT_EQ(caption, CaptionOf(e.label, e.saved, k.title));
                EXPECT_TRUE(k.holdsImage(description)) << description;
            } else {
                EXPECT_EQ(caption.rfind(e.label, 0), 0u) << caption;
                QWidget* widget = WidgetOf(*view);
                ASSERT_NE(widget, nullptr);
                EXPECT_TRUE(ItemShows(*widget, QString::fromLatin1(e.attribute))) << e.attribute;
            }
            if (std::string(e.name) == "save" && (std::string(k.name) == "volume view" || std::string(k.name) == "surface view")) {
                const QImage picture = Picture(*view);
                const std::string file = std::string(TELV_TEST_BINARY_DIR) + "/views_after_save_" +
                                         (std::string(k.name) == "volume view" ? "volume" : "surface") + ".png";
                EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
                // The volume view's controls: the histogram of the transfer function.
                if (std::string(k.name) == "volume view") {
                    const QImage controls = Picture(*view, "widgets/control");
                    const std::string at = std::string(TELV_TEST_BINARY_DIR) + "/views_after_save_volume_controls.png";
                    EXPECT_TRUE(controls.save(QString::fromStdString(at))) << at;
                }
            }
        }
    }
}

// The value and text views: their documents meet no saver, header or
// session; what reaches them is an update that states its flags (as a
// saver's answer does: label and content unchanged) and, after it, a change
// in place announced without flags. A view opened after either shows the
// content of then.
TEST_F(ViewsAfterDocumentEvents, ValueAndTextViewsOpenedAfterAnUpdateShowTheContentOfThen) {
    struct StCase {
        const char* kind;
        bool changedInPlace;
    };
    for (const StCase& c : {StCase{"value view", false}, StCase{"value view", true}, StCase{"text view", false},
                            StCase{"text view", true}}) {
        SCOPED_TRACE(std::string(c.kind) + (c.changedInPlace ? " after a change in place" : " after a flagged update"));
        StWorkbench w(Dir());
        const bool value = std::string(c.kind) == "value view";
        CValueMap tree;
        tree.SetEntry(CValue_Key("first entry"), new CValueString("one"));
        auto* document = new CValueMap();
        document->SetEntry(CValue_Key("label"), new CValueString("doc"));
        if (value) document->SetEntry(CValue_Key("content"), new CValuePointer<CValueMap>(&tree));
        else document->SetEntry(CValue_Key("content"), new CValueString("first text"));
        w.Add(document);
        document->SetEntry(CValue_Path("update/label"), new CValueBool(false));
        document->SetEntry(CValue_Path("update/content"), new CValueBool(false));
        w.bus.Send(WB::UPDATE_DOCUMENT, WB::DocumentPayload(document));
        w.bus.Pump();
        if (c.changedInPlace) {
            if (value) tree.SetEntry(CValue_Key("second entry"), new CValueString("two"));
            else document->SetEntry(CValue_Key("content"), new CValueString("second text"));
            w.bus.Send(WB::UPDATE_DOCUMENT, WB::DocumentPayload(document));
            w.bus.Pump();
        }
        CPluginBase* view = w.Open(c.kind, document);
        ASSERT_NE(view, nullptr);
        QWidget* widget = WidgetOf(*view);
        ASSERT_NE(widget, nullptr);
        if (value) {
            EXPECT_TRUE(ItemShows(*widget, QStringLiteral("first entry")));
            EXPECT_EQ(ItemShows(*widget, QStringLiteral("second entry")), c.changedInPlace);
        } else {
            auto* text = qobject_cast<QTextEdit*>(widget);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->toPlainText().toStdString(), c.changedInPlace ? "second text" : "first text");
        }
        // The repository frees the document; the tree outlives it.
        w.bus.Send(WB::REMOVE_DOCUMENT, WB::DocumentPayload(document));
        w.bus.Pump();
    }
}
