/*
 * Saves feature tables held in the attributes of the focused image as a CSV file. Init chooses the
 * kind of table from the settings, and OnParameters then finds that table for the current
 * document, merging three maps into one for field features. Run asks for a file name and lets
 * WriteFile write the table and a closing line of image attributes, while a status object reports
 * progress and result. Between OnParameters and Run the saver holds pointers into the image's
 * attributes, so the image has to stay alive and its attributes unchanged.
 */
#include "algpak_xelo/CTextSaver.h"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>

#include "algpak_xelo/Savers/COverrideCursorGuard.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Io/CsvOstream.h"
#include "Xelo/Io/FeaturesToCsv.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/ValueHelper.h"

namespace Xelo {

namespace {

constexpr const char* c_sName = "TextSaverPlugin";
constexpr const char* c_sField = "Field Features";
constexpr const char* c_sSubfield = "Subfield Features";
constexpr const char* c_sProfiles = "Subfield Features Averaged Profile";

struct StKind {
    const char* type;
    const char* entry;   // under "Features/"; null for field features and image attributes
    const char* ending;
    const char* column;  // the profile's column name; null for the other writers
};

// Row order is part of the logic: Init casts the row index to EnKind, and m_eKind later indexes
// this table. A new kind has to take the same place in both.
const StKind c_kinds[] = {
    {"FieldFeatures", nullptr, "_fieldfeatures.csv", nullptr},
    {"ObjectFeatures", "Object Features", "_objectfeatures.csv", nullptr},
    {"OpenFoamFeatures", "Open Foam Features", "_openfoamfeatures.csv", nullptr},
    {"GeometricTortuosity", "Geometric Tortuosity", "_tortousity.csv", nullptr},
    {"AreaFractionProfile", "Area Fraction Profile", "_areafractionprofile.csv", "area_fraction"},
    {"GrayvalueProfile", "Grayvalue Profile", "_grayvalueprofile.csv", "mean_grayvalue"},
    {"ProfileMin", "GrayvalueMinProfile", "_profilemin.csv", "grayvalue_min"},
    {"ProfileMax", "GrayvalueMaxProfile", "_profilemax.csv", "grayvalue_max"},
    {"ProfileMean", "GrayvalueMeanProfile", "_profilemean.csv", "grayvalue_mean"},
    {"ProfileSDev", "GrayvalueVariationProfile", "_profilesdev.csv", "grayvalue_sdev"},
    {"ProfileSum", "GrayvalueSumProfile", "_profilesum.csv", "grayvalue_sum"},
    {"ProfileCount", "GrayvalueCountProfile", "_profilecount.csv", "grayvalue_count"},
    {"ImageAttributes", nullptr, "_features.csv", nullptr},
};

// The entry must not be null, as it is appended as a C string. The two kinds with a null entry are
// therefore handled by their own cases before a default branch calls this.
std::string FeaturePath(const char* entry) {
    return std::string(TELV::CZarnHeaderTools::c_sTagFeatures.c_str()) + "/" + entry;
}

// Accepts null, so the result of a lookup can be passed in directly. It has to come before Map(),
// since entries of other value types may sit beside the maps.
bool IsMap(const TELV::CValue* value) { return value != nullptr && value->Type() == typeid(TELV::CValueMap); }

// The map under a path of the attributes, or null when it is absent or no map.
const TELV::CValueMap* MapAt(const TELV::CValueMap& attributes, const std::string& path) {
    if (!attributes.HasEntry(TELV::CValue_Key(path))) return nullptr;
    const TELV::CValue* value = attributes.Entry(TELV::CValue_Key(path));
    return IsMap(value) ? value->Map() : nullptr;
}

// The map takes over the newly allocated value; nothing here deletes it.
void SetText(TELV::CValueMap& row, const char* key, const char* text) {
    row.SetEntry(TELV::CValue_Key(key), new TELV::CValueString(text));
}

// Used for field and profile rows. Subfield rows are left with whatever area they bring.
void SetAreaUnknown(TELV::CValueMap& row) {
    for (const char* corner : {"x0", "x1", "y0", "y1", "z0", "z1"})
        SetText(row, (std::string("Evaluated area/") + corner).c_str(), "n/a");
}

// Gives null when there is no main widget or it is no QMainWindow, so callers test the result
// before they use the status bar.
QMainWindow* MainWindow() { return qobject_cast<QMainWindow*>(TELV::CMainWidget::Get()); }

// A failure of the file itself, reported with its own text.
[[noreturn]] void FileFailure(const char* pattern, const std::string& path) {
    // Run catches this as a std::exception and shows its text to the user, so the pattern has to
    // be a complete sentence.
    throw std::runtime_error(TELV::CString(pattern).Arg(TELV::CString(path)).Str());
}

}  // namespace

// ---- CFileOperationStatus ----------------------------------------------------

CFileOperationStatus::CFileOperationStatus(bool saving, const char* name, const char* path) {
    // Shown without a timeout, so the message stands until the destructor or another message
    // replaces it.
    m_sText = std::string(name) + ": " + (saving ? "Saving" : "Loading") + " '" + path + "' ... ";
    if (QMainWindow* main = MainWindow()) main->statusBar()->showMessage(QString::fromStdString(m_sText));
}

// Finishes the line begun in the constructor, also when the scope is left early. The window is
// looked up again instead of being kept from the start, and the final text disappears after 5000
// ms.
CFileOperationStatus::~CFileOperationStatus() {
    m_sText += m_bSuccess ? "ok" : "failed";
    std::cout << m_sText << std::endl;
    if (QMainWindow* main = MainWindow()) main->statusBar()->showMessage(QString::fromStdString(m_sText), 5000);
}

// ---- CTextSaver ---------------------------------------------------------------

CTextSaver::CTextSaver() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CTextSaver::~CTextSaver() = default;

void CTextSaver::GetPluginSetup(TELV::CValueMap&) {}

// Begins with ImageAttributes, so that kind stays in force when the settings name no type or an
// unknown one.
void CTextSaver::Init(const void*, const TELV::CValueMap& params) {
    m_eKind = ImageAttributes;
    {
        // The frame reads the declaration from the settings; OnParameters
        // finds no "input" there and takes no document.
        struct StTaking {
            bool& flag;
            // Clears the flag on every way out of the block, including an exception from
            // UpdateParameters.
            ~StTaking() { flag = false; }
        } taking{m_bTakingSettings};
        m_bTakingSettings = true;
        UpdateParameters(params);
    }
    if (!m_type.Taken()) return;
    m_sKindName = m_type();
    for (std::size_t k = 0; k < std::size(c_kinds); ++k)
        if (m_sKindName == c_kinds[k].type) {
            m_eKind = static_cast<EnKind>(k);
            return;
        }
    // Replaces the unknown name, so that reports show the kind really in use.
    m_sKindName = "ImageAttributes";
}

std::string CTextSaver::ReportingName() const { return std::string(c_sName) + "(" + m_sKindName + ")"; }

// Swaps the last extension for the ending of the kind: for ObjectFeatures "a.b.tif" becomes
// "a.b_objectfeatures.csv", and a label without a dot just gets the ending. A label that already
// ends in ".csv" is kept whole. The test is case-sensitive, so "a.CSV" becomes
// "a_objectfeatures.csv".
std::string CTextSaver::SuggestedName(const std::string& label) const {
    const std::string csv = ".csv";
    if (label.size() >= csv.size() && label.compare(label.size() - csv.size(), csv.size(), csv) == 0) return label;
    const std::size_t dot = label.rfind('.');
    return (dot == std::string::npos ? label : label.substr(0, dot)) + c_kinds[m_eKind].ending;
}

// Tests only that an entry exists, for images of two or three dimensions. Whether it is a map
// shows up later in OnParameters, so Run can still meet a missing table. For field features one of
// the three sources is enough.
bool CTextSaver::AcceptsParameters(const TELV::CValueMap& data) {
    const TELV::CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const TELV::CValueMap& attributes = image->Attributes();
    auto has = [&](const std::string& path) { return attributes.HasEntry(TELV::CValue_Key(path)); };
    switch (m_eKind) {
        case FieldFeatures:
            return has(FeaturePath(c_sField)) || has(FeaturePath(c_sSubfield)) || has(FeaturePath(c_sProfiles));
        case ImageAttributes:
            return has(TELV::CZarnHeaderTools::c_sTagImage.c_str());
        default:
            return has(FeaturePath(c_kinds[m_eKind].entry));
    }
}

void CTextSaver::OnParameters(const TELV::CValueMap& data) {
    // Without "input" the document and tables taken earlier stay as they are.
    if (!data.HasEntry(TELV::CValue_Key("input"))) return;
    TELV::CValueMap* document =
        TELV::UnwrapPointer<TELV::CValueMap>(data.Entry(TELV::CValue_Key(c_szFocusedPath), true));
    if (document == nullptr) {
        m_pDocument = nullptr;
        return;
    }
    m_pDocument = document;
    const TELV::CValue* label = document->Entry("label");
    // A label that is missing or no text counts as empty; the suggested name is then just the
    // ending of the kind.
    m_sLabel = label != nullptr && label->Type() == typeid(TELV::CValueString) ? label->String().Str() : "";
    const TELV::CValue* content = document->Entry("content");
    const TELV::CImage* image = content ? TELV::UnwrapPointer<TELV::CImage>(content) : nullptr;
    // Cleared before m_pMerged is reset below, because m_pFeatures may point into the merged table
    // that the reset destroys.
    m_pFeatures = nullptr;
    m_pImageAttributes = nullptr;
    if (image == nullptr) {
        m_pMerged.reset();
        return;
    }
    const TELV::CValueMap& attributes = image->Attributes();
    switch (m_eKind) {
        case FieldFeatures:
            // The merge returns a table even when all three maps are absent, so for this kind
            // m_pFeatures is not null afterwards. An empty table writes no rows.
            m_pMerged.reset(MergeFieldFeatureMaps(MapAt(attributes, FeaturePath(c_sField)),
                                                  MapAt(attributes, FeaturePath(c_sSubfield)),
                                                  MapAt(attributes, FeaturePath(c_sProfiles))));
            m_pFeatures = m_pMerged.get();
            break;
        case ImageAttributes:
            m_pMerged.reset();
            break;
        default:
            m_pMerged.reset();
            // Borrowed from the image's attributes, unlike the merged table, which the saver owns.
            // Null when the entry is no map.
            m_pFeatures = MapAt(attributes, FeaturePath(c_kinds[m_eKind].entry));
            break;
    }
    // Looked up for every kind, as the other tables also end with the line of image attributes.
    m_pImageAttributes = MapAt(attributes, TELV::CZarnHeaderTools::c_sTagImage.c_str());
}

// Builds one table with a row for the field, one per subfield and one per profile. Each of the
// three maps may be null and then adds no rows. Work is done on copies because the rows get extra
// cells that do not belong in the image. The caller owns the returned map.
TELV::CValueMap* CTextSaver::MergeFieldFeatureMaps(const TELV::CValueMap* field, const TELV::CValueMap* subfields,
                                                   const TELV::CValueMap* profiles) {
    auto table = std::make_unique<TELV::CValueMap>();
    if (field != nullptr) {
        auto row = std::make_unique<TELV::CValueMap>(*field);
        // Keys are gathered before anything is removed, so the map is not changed while it is
        // being walked. A key goes if "method" occurs anywhere in it.
        std::vector<std::string> keys;
        ExtractKeys(*row, keys, 2, {});
        for (const std::string& key : keys)
            if (key.find("method") != std::string::npos) row->RemoveEntry(TELV::CValue_Path(key.c_str()));
        SetText(*row, "ID", "Field");
        SetAreaUnknown(*row);
        if (subfields != nullptr) {
            std::int32_t count = 0;
            // Counts map entries only, so other values beside the subfields do not raise the
            // number.
            for (auto it = subfields->begin(); it != subfields->end(); ++it) count += IsMap(it.Value()) ? 1 : 0;
            row->SetEntry(TELV::CValue_Key("Number of subfields"), new TELV::CValueLong(count));
        } else {
            SetText(*row, "Number of subfields", "n/a");
        }
        SetText(*row, "Slice position", "n/a");
        SetText(*row, "Status", "ok");
        SetText(*row, "type", "field");
        table->SetEntry(TELV::CValue_Key("Field"), row.release());
    }
    if (subfields != nullptr) {
        TELV::CValueMap copy(*subfields);
        for (auto it = copy.begin(); it != copy.end(); ++it) {
            if (!IsMap(it.Value())) continue;
            // Map() is used here as a const map, and the cast makes the row editable. It is
            // reached through the local copy, not through the caller's map.
            auto* row = const_cast<TELV::CValueMap*>(it.Value()->Map());
            // The key supplies the number: key 3 gives "Subfield 3". Status is not set here,
            // unlike in field and profile rows, so a subfield keeps its own.
            SetText(*row, "ID", (std::string("Subfield ") + it.Key().ToString()).c_str());
            SetText(*row, "neighborhood", "14.1-neighborhood");
            row->SetEntry(TELV::CValue_Key("Number of subfields"), new TELV::CValueLong(1));
            SetText(*row, "Slice position", "n/a");
            SetText(*row, "type", "subfield");
        }
        CopyMapEntries(*table, copy, std::string());
    }
    if (profiles != nullptr) {
        for (const char* direction : {"x-Direction", "y-Direction", "z-Direction"}) {
            const TELV::CValue* entry = profiles->Entry(TELV::CValue_Key(direction));
            // Also covers a direction that is absent, for instance z in a 2-D image, because IsMap
            // accepts null.
            if (!IsMap(entry)) continue;
            TELV::CValueMap copy(*entry->Map());
            for (auto it = copy.begin(); it != copy.end(); ++it) {
                if (!IsMap(it.Value())) continue;
                auto* row = const_cast<TELV::CValueMap*>(it.Value()->Map());
                // With a C string the second argument is a length, so this takes the first two
                // characters: "x-Direction" and key 1 give "x-Profile 1".
                SetText(*row, "ID",
                        (std::string(direction, 2) + "Profile " + it.Key().ToString()).c_str());
                SetAreaUnknown(*row);
                SetText(*row, "neighborhood", "14.1-neighborhood");
                SetText(*row, "Status", "ok");
                SetText(*row, "total volume", "n/a");
                SetText(*row, "type", "profile");
            }
            // The direction goes along as a prefix, so that profiles with the same key in x, y and
            // z stay separate rows.
            CopyMapEntries(*table, copy, std::string(direction) + " ");
        }
    }
    return table.release();
}

void CTextSaver::WriteFile(const std::string& path) const {
    // The old file stays until the new one is written whole (a device such
    // as a terminal is written as it is).
    TELV::CAtomicOStream file(path, TELV::CAtomicOStream::c_writeDevicesInPlace);
    if (!file.is_open()) FileFailure("Can't open file '%1'.", path);
    const char* writeFailure = "Error while writing file '%1'. No space left on device?";
    const StKind& kind = c_kinds[m_eKind];
    // Null when only image attributes are saved; the file then consists of the closing line.
    if (m_pFeatures != nullptr) {
        switch (m_eKind) {
            case FieldFeatures: {
                // True until a row has been written. Skipped entries do not use it up, because it
                // is cleared after the output and not at the top of the loop.
                bool first = true;
                for (auto it = m_pFeatures->begin(); it != m_pFeatures->end(); ++it) {
                    if (!IsMap(it.Value()) || std::string(it.Key().ToString()) == "statistics") continue;
                    CCsvOStreamAsTable table(file, CCsvOStream::s_cValueDelimiter, CCsvOStream::s_cStringDelimiter,
                                             1.0f, first);
                    table << *it.Value()->Map();
                    first = false;
                }
                break;
            }
            case ObjectFeatures: CFeaturesToCsv::SaveObjectFeatures(file, *m_pFeatures); break;
            case OpenFoamFeatures: CFeaturesToCsv::SaveOpenFoamFeatures(file, *m_pFeatures); break;
            case GeometricTortuosity: CFeaturesToCsv::SaveTortuosityFeatures(file, *m_pFeatures); break;
            // Serves the profile kinds, whose rows in c_kinds all name a column. ImageAttributes
            // has none but does not get here, since OnParameters leaves its m_pFeatures null.
            default: CFeaturesToCsv::SaveAxisProfiles(file, *m_pFeatures, kind.column); break;
        }
        // Flushing pushes buffered rows out, so that a full disk is noticed here and not hidden
        // until the end.
        file.flush();
        if (file.fail()) FileFailure(writeFailure, path);
    }
    // The closing line: the values of the "Image" attributes (none without them).
    if (m_pImageAttributes != nullptr) {
        file << "# ";
        CFeaturesToCsv::SaveImageFeatures(file, *m_pImageAttributes);
    }
    // The closing line may still be in the buffer, so success is known only from Close. A throw
    // before this point leaves without completing the file.
    if (!file.Close()) FileFailure(writeFailure, path);
}

void CTextSaver::Run(TELV::CValueMap&) {
    const std::string name = ReportingName();
    QWidget* main = TELV::CMainWidget::Get();
    // Image attributes alone are written as the closing line by itself.
    const bool attributesOnly = m_eKind == ImageAttributes && m_pImageAttributes != nullptr;
    // Happens when no document was taken or the entry was no map. The message box appears only if
    // there is a document; otherwise the console line is all.
    if (m_pFeatures == nullptr && !attributesOnly) {
        std::cerr << "m_pFeatures is null" << std::endl;
        if (m_pDocument != nullptr)
            TELV::CDialogHook::Message(
                main, QMessageBox::Critical, QStringLiteral("Save Error"),
                QStringLiteral("Could not save csv file.\nThe image holds no feature table of the kind '%1'.")
                    .arg(QString::fromStdString(m_sKindName)),
                QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Cancelling the dialog ends the run silently, before the cursor or status line is touched.
    TELV::CFileDialog files(main);
    if (!files.GetSaveFileName(SuggestedName(m_sLabel), "Comma Separated Values (*.csv)",
                               TELV::CFileDialog::SAVE_OVERWRITE))
        return;
    const std::string path = files.FilePath();
    // The text is only collected inside the block. Leaving the block first ends the wait cursor
    // and completes the status line, so the message box opens with a normal cursor.
    std::string failure;
    {
        COverrideCursorGuard wait;
        CFileOperationStatus status(true, name.c_str(), path.c_str());
        try {
            WriteFile(path);
            // Reached only when WriteFile has returned, that is, after a successful Close.
            status.SetSuccess();
        } catch (const TELV::CException& e) {
            failure = e.formattedWhat();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (failure.empty()) return;
    const std::string text = "Could not save csv file.\n" + failure;
    std::cerr << name << " Save Error: " << text << std::endl;
    TELV::CDialogHook::Message(main, QMessageBox::Critical, QStringLiteral("Save Error"), QString::fromStdString(text),
                               QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace Xelo
