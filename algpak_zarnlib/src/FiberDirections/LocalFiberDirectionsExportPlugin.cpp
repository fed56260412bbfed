/*
 * Writes the fibre-direction results stored in an image's attributes to a CSV file: a comment
 * line, a header and one row for each chosen entry that holds an orientation tensor. OnParameters
 * notes label, results and size of the focused image; Run asks for the path, has
 * FiberDirectionsCsv build the whole text in memory and commits it through an atomic file. The
 * text is built from copies whose strings are cleared of line ends, so the results in the image
 * stay as they are. The field entry is needed even when only subfields or profiles are exported,
 * because the header comes from it.
 */
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsExportPlugin.h"

#include <fstream>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include "ZarnFilterOrientations/SubfieldFiberDirections.h"
#include "ZarnIo/CCsvOStream.h"
#include "ZarnIo/CCsvOStreamValueMapLineariser.h"
#include "ZarnUtils/ValueHelper.h"
#include "algpak_zarnlib/FiberDirections/FileStatusLine.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/Values.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace zarn {

using namespace TELV;

namespace {

// Serves as the plug-in's name, as the prefix of its error lines and as the source of its
// exceptions.
const char* const c_szPlugin = "LocalFiberDirectionsExportPlugin";
const char* const c_szEntryType = "Entry type";
const char* const c_szKeyColumn = "ID";
const char* const c_szNoDataWritten =
    "No data written to file. Please pick some results (field, subfields) and make\nsure they have been computed in "
    "(Sub-)field fibre directions";

// Checks the pointer as well as the type tag, so callers may use Map() without a further test.
bool IsMap(const CValue* v) { return v != nullptr && v->GenericType() == CValue::VALTYPE_MAP && v->Map() != nullptr; }

// Returns a pointer into the given map, valid only as long as that entry lives, or null when the
// key is missing or holds something other than a map.
const CValueMap* SubMap(const CValueMap& map, const char* key) {
    const CValue* v = map.Entry(CValue_Key(key, false, true), false);
    return IsMap(v) ? v->Map() : nullptr;
}

// A text that stays on its line: line ends as blanks. (The cell writer
// doubles the quotes inside a cell.)
std::string CellText(const std::string& text) {
    std::string out(text);
    // Replaces character by character, so the length stays the same: "a\r\nb" becomes "a", two
    // blanks and "b". A line end inside a cell would otherwise split a row for readers that go
    // line by line.
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

// A copy of the value whose texts and text keys hold no line ends.
CValue* CellSafeCopy(const CValue& value) {
    // Works recursively through maps and vectors; the caller owns the returned value. Strings are
    // rebuilt, containers are rebuilt entry by entry, and anything else is cloned.
    if (value.GenericType() == CValue::VALTYPE_STRING)
        return new CValueString(CellText(value.String().c_str()).c_str());
    if (value.GenericType() == CValue::VALTYPE_MAP) {
        auto copy = std::make_unique<CValueMap>();
        for (auto it = value.Map()->begin(); it != value.Map()->end(); ++it) {
            const CValue_Key& key = it.Key();
            CValue* entry = CellSafeCopy(*it.Value());
            // Numeric keys can't hold a line end and are taken over as they are. Text keys are
            // cleaned, so two keys that differ only in the kind of line end, such as "a\nb" and
            // "a\rb", become the same key.
            if (key.IsNumeric()) {
                copy->SetEntry(key, entry);
            } else {
                const std::string safe = CellText(key.ToString());
                copy->SetEntry(CValue_Key(safe.c_str(), true, true), entry);
            }
        }
        return copy.release();
    }
    if (value.GenericType() == CValue::VALTYPE_VECTOR) {
        auto copy = std::make_unique<CValueVector>();
        const CValueVector& v = *value.Vector();
        for (unsigned int i = 0; i < v.Size(); ++i) {
            const CValue* e = v.Entry(CValue_Key(i), false);
            // An empty slot is skipped, but the later entries keep their index.
            if (e != nullptr) copy->SetEntry(CValue_Key(i), CellSafeCopy(*e));
        }
        return copy.release();
    }
    return value.Clone(CValue::TF_REFERENCE);
}

std::unique_ptr<CValueMap> CellSafeMap(const CValueMap& map) {
    // The cast holds because the copy of a map value is built as a CValueMap in CellSafeCopy.
    return std::unique_ptr<CValueMap>(static_cast<CValueMap*>(CellSafeCopy(map)));
}

void SetText(CValueMap& map, const char* key, const char* text) {
    map.SetEntry(CValue_Key(key), new CValueString(text));
}

// Marks every map entry of the map by the given function.
template <class F>
void ForEachEntryMap(CValueMap& map, F mark) {
    // Entries that are not maps are passed over; the subfield results, for instance, also hold
    // plain numbers such as "Subfield size". The const is cast away to change entries in place, so
    // callers hand in their own copy, not the results of the image.
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* v = it.Value();
        if (IsMap(v)) mark(*const_cast<CValue*>(v)->Map());
    }
}

void ErrorLine(const std::string& text) { std::cerr << c_szPlugin << " Export Error: " << text << std::endl; }

void Box(QMessageBox::Icon icon, const std::string& text) {
    CDialogHook::Message(CMainWidget::Get(), icon, "Export Error", QString::fromStdString(text), QMessageBox::Ok,
                         QMessageBox::Ok);
}

// The wait cursor for the lifetime of the object.
class CWaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The flag sees
    // to that when Restore is called by hand and the destructor follows; copying is disabled for
    // the same reason.
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { Restore(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore() {
        if (m_bSet) QApplication::restoreOverrideCursor();
        m_bSet = false;
    }

private:
    bool m_bSet = true;
};

// The comment line: the subfield size and step (with subfields), the fiber
// radius, the Otsu factor, the border and the image size.
std::string CommentLine(const CValueMap& features, const CValueMap* subfields, const StFiberExportChoice& choice,
                        const CSize& imageSize) {
    // Collects the items first and joins them at the end, so a missing value leaves no stray
    // separator. A result without subfields may read "# Fiber radius: 3, Border: 2, Image size:
    // (100,80,60)".
    std::vector<std::string> items;
    auto number = [](const CValue& v) {
        std::ostringstream s;
        // The classic locale keeps the point as decimal sign and adds no digit grouping, whatever
        // the global locale is; a decimal comma would be hard to tell from a separator.
        s.imbue(std::locale::classic());
        if (v.GenericType() == CValue::VALTYPE_LONG)
            s << v.Long();
        else
            s << v.Double();
        return s.str();
    };
    auto entry = [](const CValueMap& map, const char* key, const std::type_info& type) -> const CValue* {
        const CValue* v = map.Entry(CValue_Key(key), false);
        // The type has to match exactly: a whole number stored where a double is expected is
        // treated as missing.
        return v != nullptr && AreTypesEqual(v->Type(), type) ? v : nullptr;
    };
    if (choice.subfields && subfields != nullptr) {
        if (const CValue* v = entry(*subfields, "Subfield size", typeid(CValueDouble)))
            items.push_back("Subfield size: " + number(*v));
        if (const CValue* v = entry(*subfields, "Subfield step", typeid(CValueDouble)))
            items.push_back("Subfield step: " + number(*v));
    }
    if (const CValue* v = entry(features, "Fiber radius", typeid(CValueDouble)))
        items.push_back("Fiber radius: " + number(*v));
    // Looked up without the type filter because the factor may be stored as a number or as a text,
    // and both are printed.
    if (const CValue* otsu = features.Entry(CValue_Key("Otsu factor"), false)) {
        if (AreTypesEqual(otsu->Type(), typeid(CValueDouble)))
            items.push_back("Otsu factor: " + number(*otsu));
        else if (AreTypesEqual(otsu->Type(), typeid(CValueString)))
            items.push_back("Otsu factor: " + CellText(otsu->String().c_str()));
        else
            items.emplace_back();
    }
    if (const CValue* v = entry(features, "Border", typeid(CValueLong))) items.push_back("Border: " + number(*v));
    {
        std::ostringstream s;
        s.imbue(std::locale::classic());
        // Missing dimensions count as 1, so a planar image of 100 by 80 gives (100,80,1).
        s << "Image size: (" << imageSize[0] << "," << (imageSize.Dim() > 1 ? imageSize[1] : 1) << ","
          << (imageSize.Dim() > 2 ? imageSize[2] : 1) << ")";
        items.push_back(s.str());
    }
    std::string line = "# ";
    for (std::size_t i = 0; i < items.size(); ++i) line += (i ? ", " : "") + items[i];
    return line + "\n";
}

// The field entry prepared for the table, its header (naming every column)
// written to text.
std::unique_ptr<CValueMap> PreparedField(const CValueMap& field, const CValueMap* subfields, std::ostringstream& text) {
    // All changes below go to this copy. The extra entries have to be set before the header is
    // written, because the columns are taken from the keys of this map.
    std::unique_ptr<CValueMap> prepared = CellSafeMap(field);
    SetText(*prepared, c_szKeyColumn, CSubfieldFiberDirections::sFieldFiberDirectionsId);
    SetText(*prepared, c_szEntryType, "field");
    // The field is the global direction itself, so its difference is 0.
    prepared->SetEntry(CValue_Key("Difference to global direction"), new CValueDouble(0.0));
    SetText(*prepared, "Slice position", "n/a");
    if (subfields != nullptr) {
        // Counts only the entries that are maps: with 8 subfields plus the size and step numbers
        // in the same map the result is 8.
        std::int32_t count = 0;
        for (auto it = subfields->begin(); it != subfields->end(); ++it)
            if (IsMap(it.Value())) ++count;
        prepared->SetEntry(CValue_Key("Number of subfields"), new CValueLong(count));
    } else {
        // The key is set in this case too, so the column exists with and without subfields.
        SetText(*prepared, "Number of subfields", "n/a");
    }
    {
        // The lineariser lives only in this block and is gone before the caller starts writing
        // rows to the same stream.
        CCsvOStreamValueMapLineariser header(*prepared, text, c_szKeyColumn, CCsvOStream::s_cValueDelimiter,
                                             CCsvOStream::s_cStringDelimiter);
    }
    // The ID entry is there only for the header. In the rows the caller writes the entry's key
    // into that column itself, ahead of the map.
    prepared->RemoveEntry(CValue_Key(c_szKeyColumn));
    return prepared;
}

// The subfield entries and the profiles the choice asks for, into collected.
void CollectSubfieldsAndProfiles(CValueMap& collected, const CValueMap* subfields, const CValueMap* profiles,
                                 const StFiberExportChoice& choice) {
    // A choice without matching results is passed over silently; whether anything remains to be
    // written is decided by the caller.
    if (choice.subfields && subfields != nullptr) {
        std::unique_ptr<CValueMap> copy = CellSafeMap(*subfields);
        // The texts set here fill columns that the header has from the field entry but that mean
        // nothing for a single subfield.
        ForEachEntryMap(*copy, [](CValueMap& m) {
            SetText(m, c_szEntryType, "subfield");
            m.SetEntry(CValue_Key("Number pf subfields"), new CValueLong(1));
            SetText(m, "Slice position", "n/a");
        });
        CopyMapEntries(collected, *copy, "");
    }
    if (choice.profiles && profiles != nullptr) {
        // Each pair holds the key of a direction in the results and the text passed along when its
        // entries are copied, which tells the profiles of the three directions apart in the one
        // collected map.
        const char* directions[3][2] = {
            {"x-Direction", "X-Profile "}, {"y-Direction", "Y-Profile "}, {"z-Direction", "Z-Profile "}};
        for (const auto& d : directions) {
            const CValueMap* profile = SubMap(*profiles, d[0]);
            // A direction without a profile is skipped and the others are still exported.
            if (profile == nullptr) continue;
            std::unique_ptr<CValueMap> copy = CellSafeMap(*profile);
            ForEachEntryMap(*copy, [](CValueMap& m) {
                SetText(m, c_szEntryType, "profile");
                // A profile entry has no evaluated area of its own to report, so all six bounds
                // are overwritten with a text.
                for (const char* key : {"Evaluated area/x0", "Evaluated area/x1", "Evaluated area/y0",
                                        "Evaluated area/y1", "Evaluated area/z0", "Evaluated area/z1"})
                    SetText(m, key, "n/a");
            });
            CopyMapEntries(collected, *copy, d[1]);
        }
    }
}

}  // namespace

// A label that already ends in ".csv" is kept. Otherwise the part from the last dot on is
// replaced: "scan.v2.tif" gives "scan.v2_fiberdirections.csv", and "scan" gives
// "scan_fiberdirections.csv". The comparison is case-sensitive, so "A.CSV" becomes
// "A_fiberdirections.csv".
std::string FiberDirectionsFileName(const std::string& label) {
    if (label.size() >= 4 && label.compare(label.size() - 4, 4, ".csv") == 0) return label;
    const std::size_t dot = label.rfind('.');
    return (dot == std::string::npos ? label : label.substr(0, dot)) + "_fiberdirections.csv";
}

// Returns the complete file text, or an empty string when no row came out. Throws when the results
// hold no field entry, whatever the choice is; subfields and profiles may be missing.
std::string FiberDirectionsCsv(const CValueMap& features, const StFiberExportChoice& choice, const CSize& imageSize) {
    const CValueMap* field = SubMap(features, CSubfieldFiberDirections::sFieldFiberDirectionsId);
    if (field == nullptr)
        throw CException(c_szPlugin, CString("No entry found for key '%1'.").Arg(
                                         CSubfieldFiberDirections::sFieldFiberDirectionsId), nullptr);
    const CValueMap* subfields = SubMap(features, CSubfieldFiberDirections::sSubfieldFiberDirectionsId);
    const CValueMap* profiles = SubMap(features, CSubfieldFiberDirections::sSubfieldProfiles);

    std::ostringstream text;
    // Set before anything is written, so that numbers in the rows follow the same format as those
    // in the comment line.
    text.imbue(std::locale::classic());

    text << CommentLine(features, subfields, choice, imageSize);

    // The field entry prepared for the table; its header names every column.
    CValueMap collected;
    // Runs even when the field is not chosen, because it writes the header; the prepared entry is
    // then dropped and only the columns remain.
    std::unique_ptr<CValueMap> prepared = PreparedField(*field, subfields, text);
    if (choice.field) collected.SetEntry(CValue_Key(CSubfieldFiberDirections::sFieldFiberDirectionsId), prepared.release());

    CollectSubfieldsAndProfiles(collected, subfields, profiles, choice);

    // The rows: every collected entry that holds an orientation tensor.
    bool any = false;
    CCsvOStream csv(text, CCsvOStream::s_cValueDelimiter, CCsvOStream::s_cStringDelimiter);
    // The tensor decides what becomes a row. Plain numbers that came along with the subfields, and
    // maps without a tensor, are left out.
    for (auto it = collected.begin(); it != collected.end(); ++it) {
        const CValue* v = it.Value();
        if (!IsMap(v) || !v->Map()->HasEntry(CValue_Key("Orientation tensor"))) continue;
        csv << std::string(it.Key().ToString()) << *v->Map() << std::endl;
        any = true;
    }
    // Comment line and header are already in the text at this point, so the flag is what tells a
    // table without rows from a real one.
    return any ? text.str() : std::string();
}

// ---------------------------------------------------------------------------
CLocalFiberDirectionsExportPlugin::CLocalFiberDirectionsExportPlugin() : CZarnToolPlugin(c_szPlugin) {}
CLocalFiberDirectionsExportPlugin::~CLocalFiberDirectionsExportPlugin() = default;

namespace {

// The fibre-direction results of the document's image when they hold a field.
const CValueMap* FiberFeaturesOf(const CImage* image) {
    // Walks from the image attributes to the features, then to the fibre results, and gives null
    // as soon as one level is missing. The field entry is required here because FiberDirectionsCsv
    // would throw without it.
    if (image == nullptr) return nullptr;
    const CValueMap* features = SubMap(image->Attributes(), CZarnHeaderTools::c_sTagFeatures.c_str());
    const CValueMap* fibre = features ? SubMap(*features, CSubfieldFiberDirections::sFiberDirectionsId) : nullptr;
    return fibre != nullptr && SubMap(*fibre, CSubfieldFiberDirections::sFieldFiberDirectionsId) != nullptr ? fibre
                                                                                                           : nullptr;
}

}  // namespace

bool CLocalFiberDirectionsExportPlugin::AcceptsImage(const CImage& image) { return FiberFeaturesOf(&image) != nullptr; }

// After the frame took the focused document and the export flags: its label,
// its results and its image size.
void CLocalFiberDirectionsExportPlugin::OnParameters(const CValueMap& data) {
    // Data without an input entry leaves the label, results and size of the previous call in
    // place.
    if (!data.HasEntry(CValue_Key("input"))) return;
    data.Entry(CValue_Key(c_szFocusedPath), true);
    // Label and results are reset before the document is examined, so an early return below can't
    // leave those of another document behind; Run does nothing while the results are null.
    m_sLabel.clear();
    m_pFeatures = nullptr;
    const CValueMap* document = FocusedDocument();
    if (document == nullptr) return;
    const CValue* label = document->Entry(CValue_Key("label"), false);
    if (label != nullptr && label->GenericType() == CValue::VALTYPE_STRING) m_sLabel = label->String().c_str();
    const CValue* content = document->Entry(CValue_Key("content"), false);
    const CImage* image = content != nullptr ? UnwrapPointer<CImage>(content) : nullptr;
    if (image == nullptr) return;
    m_pFeatures = FiberFeaturesOf(image);
    m_size = image->Size();
}

void CLocalFiberDirectionsExportPlugin::Run(CValueMap&) {
    // Used only as a sign that results were found; the pointer itself may be outdated by now and
    // is not followed.
    if (m_pFeatures == nullptr) return;
    // The results are looked up again: a run of the tool since UpdateParameters
    // may have replaced them.
    const CValueMap* features = FiberFeaturesOf(FocusedImage());
    if (features == nullptr) return;
    const StFiberExportChoice choice = Choice();
    if (!choice.field && !choice.subfields && !choice.profiles) {
        ErrorLine("No data selected for export.");
        CDialogHook::Message(CMainWidget::Get(), QMessageBox::Warning, "Export Error", "No data selected for export.",
                             QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    const std::string proposed = FiberDirectionsFileName(m_sLabel);
    // Stays empty until a file has been chosen; the handler at the end relies on that to pick the
    // name for its message.
    std::string path;
    try {
        CFileDialog dialog(proposed, "Comma Separated Values (*.csv)", CFileDialog::SAVE_OVERWRITE, CMainWidget::Get());
        if (!dialog.WasFileSelected()) return;
        path = dialog.FilePath();
        // Set only after the file dialog has closed. When an exception leaves the try block, the
        // cursor is restored before the handler shows its message box.
        CWaitCursor cursor;
        // With field and profiles chosen, the text reads "LocalFiberDirectionsExportPlugin( field
        // profiles )".
        std::string action = std::string(c_szPlugin) + "(";
        if (choice.field) action += " field";
        if (choice.subfields) action += " subfields";
        if (choice.profiles) action += " profiles";
        action += " )";
        CFileStatusLine status(true, action, path);

        // Opened before the table is built, so a path that can't be written fails before that work
        // is done.
        std::unique_ptr<CAtomicFile> file;
        try {
            file = std::make_unique<CAtomicFile>(path.c_str(), 0666, CAtomicFile::c_keepNameAsSuffix);
        } catch (const CException&) {
            const std::string text = CString("Can't open file '%1' for writing.").Arg(path).c_str();
            ErrorLine(text);
            // Replaces the original error by one that names the path; the outer handler catches it
            // and shows it below its own first line.
            throw CException(c_szPlugin, text.c_str(), nullptr);
        }
        const std::string content = FiberDirectionsCsv(*features, choice, m_size);
        if (content.empty()) {
            // Nothing to write: an existing file keeps its content.
            file->Discard();
            ErrorLine(c_szNoDataWritten);
            // Restored by hand because the object lives until the return, and the message box
            // would otherwise appear under the wait cursor.
            cursor.Restore();
            Box(QMessageBox::Warning, c_szNoDataWritten);
            return;
        }
        file->Write(content.data(), content.size());
        file->Commit();
        // Reached only after the commit has gone through; every earlier return or exception leaves
        // the status without success.
        status.SetSuccess();
    } catch (const CException& e) {
        // The message names the file that was chosen (or, before the choice,
        // the proposed one).
        const std::string text = CString("Could not save csv file '%1'.").Arg(path.empty() ? proposed : path).c_str() +
                                 std::string("\n") + e.FormattedWhat();
        ErrorLine(text);
        Box(QMessageBox::Critical, text);
    }
}

}  // namespace zarn
