/*
 * Turns an image choice into the parameters of a tool that works on several images. Init reads the
 * image questions and fixed settings, UpdateParameters notes the open documents and the focused
 * one, and GetData combines both into the answer, so it depends on the two having run before it.
 * GetData first narrows the documents down to a list per question, then picks one from each list,
 * by dialog or by default. The answer is written in its last statement, so each early return
 * leaves the data map without new parameters.
 */
#include "wigpak_workbench/CImageQuestionPlugin.h"

#include <typeinfo>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageToolPlugin.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

namespace {

// Returns the image a document holds under "content", or null for a null document, a missing entry
// or content that is not a pointer value. GetData uses it both as a filter and to fetch the image,
// so a document that passes the filter can be dereferenced later.
CImage* ImageOf(CValueMap* document) {
    const CValue* content = document ? document->Entry(CValue_Key("content"), false) : nullptr;
    if (!content || content->GenericType() != CValue::VALTYPE_POINTER) return nullptr;
    try {
        // An exception while unwrapping counts as "no image", so a document with unsuitable
        // pointer content is left out of the choice instead of ending the whole question.
        return const_cast<CImage*>(UnwrapPointer<CImage>(content));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

CImageQuestionPlugin::CImageQuestionPlugin() = default;
CImageQuestionPlugin::~CImageQuestionPlugin() = default;

void CImageQuestionPlugin::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("ImageQuestion"));
}

// Rebuilds questions, title and fixed settings from scratch, so a repeated call carries nothing
// over from the previous settings.
void CImageQuestionPlugin::Init(const void*, const CValueMap& params) {
    m_images.clear();
    if (CValueVector* images = AsVector(params.Entry(CValue_Key("images"), false)))
        for (std::size_t i = 0; i < images->Size(); ++i)
            if (const CValueMap* image = AsMap(images->Entry(static_cast<int>(i)))) {
                // An entry without a key is dropped, because the key is the parameter name the
                // chosen image is stored under. A missing text falls back to the key: {"key":
                // "Mask"} is asked as "Mask".
                const std::string key = StringEntry(*image, "key", "");
                if (!key.empty()) m_images.push_back({key, StringEntry(*image, "text", key)});
            }
    // Also reached when "images" exists but none of its entries had a key, so GetData can count on
    // at least one question.
    if (m_images.empty()) m_images.push_back({"Image2", "Second image:"});
    m_title = StringEntry(params, "title", "Choose Images");
    m_parameters.Clear();
    if (const CValueMap* parameters = AsMap(params.Entry(CValue_Key("parameters"), false)))
        for (auto it = parameters->begin(); it != parameters->end(); ++it)
            if (it->second) m_parameters.SetEntry(it.Key(), it->second->Clone(CValue::TF_NONE));
}

// Without "input" the documents noted earlier stay in place. With it both members are reset first,
// so a missing list or focus ends up empty or null rather than stale.
void CImageQuestionPlugin::UpdateParameters(const CValueMap& params) {
    if (!params.HasEntry(CValue_Key("input"))) return;
    m_available.clear();
    m_pFocused = nullptr;
    if (CValueVector* available = AsVector(FindPath(params, "input/documents/available")))
        for (std::size_t i = 0; i < available->Size(); ++i) {
            // Entries of another value type and null pointers are skipped, so m_available holds no
            // null documents.
            const CValue* entry = available->Entry(static_cast<int>(i));
            if (entry && entry->Type() == typeid(CValuePointer<CValueMap>))
                if (auto* document = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(entry))) m_available.push_back(document);
        }
    if (const CValue* focused = FindPath(params, "input/documents/focused");
        focused && focused->Type() == typeid(CValuePointer<CValueMap>))
        m_pFocused = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(focused));
}

void CImageQuestionPlugin::GetData(CValueMap& data) {
    // Documents are compared by address, since the focused one may also appear in the available
    // list. Those without an image drop out here, before the tool is consulted.
    std::vector<CValueMap*> others;
    for (CValueMap* document : m_available)
        if (document != m_pFocused && ImageOf(document)) others.push_back(document);
    if (others.empty()) {
        CDialogHook::Message(CMainWidget::Get(), QMessageBox::Information, QStringLiteral("Second Image Needed"),
                             QStringLiteral("This tool combines the focused image with another open image.\n"
                                            "Open or compute the other image first."),
                             QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Each question offers the open images the tool takes there (all of
    // them for a tool without such a rule).
    const CValue* toolEntry = data.Entry(CValue_Key("tool"), false);
    // The type check comes before the unwrapping, and the dynamic_cast gives null for a plug-in
    // that is not an image tool. In that case, or when the focused document has no image, no
    // refusal is asked for and all other images are offered.
    const auto* tool = toolEntry && toolEntry->Type() == typeid(CValuePointer<CPluginBase>)
                           ? dynamic_cast<const CImageToolPlugin*>(UnwrapPointer<CPluginBase>(toolEntry))
                           : nullptr;
    const CImage* focused = ImageOf(m_pFocused);
    // One list per question, in the order of m_images. With others A, B, C and a tool that refuses
    // A under "Image2", offered[0] becomes B, C.
    std::vector<std::vector<CValueMap*>> offered(m_images.size());
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        // Keeps the first reason only, for the message shown when each candidate is refused.
        std::string refusal;
        for (CValueMap* document : others) {
            const std::string why = tool && focused ? tool->ImageRefusal(m_images[i].key, *focused, *ImageOf(document))
                                                    : std::string();
            if (why.empty()) offered[i].push_back(document);
            else if (refusal.empty()) refusal = why;
        }
        if (offered[i].empty()) {
            // Strips trailing colons and blanks so the label reads well inside quotes: "Second
            // image:" becomes "Second image".
            std::string label = m_images[i].text;
            while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
            CDialogHook::Message(CMainWidget::Get(), QMessageBox::Information, QStringLiteral("No Fitting Image"),
                                 QStringLiteral("No open image fits as \"%1\" beside the focused image %2:\n%3")
                                     .arg(QString::fromStdString(label),
                                          QString::fromStdString(m_pFocused ? CaptionLabel(*m_pFocused) : ""),
                                          QString::fromStdString(refusal)),
                                 QMessageBox::Ok, QMessageBox::Ok);
            return;
        }
    }
    // Index 0 is valid for each question because an empty list has already returned above; it is
    // the answer when no dialog is shown.
    std::vector<int> chosen(m_images.size(), 0);
    const CValue* user = data.Entry(CValue_Key("config user"), false);
    // Only a bool value of false suppresses the dialog; a missing entry or one of another type
    // still asks.
    const bool ask = !user || user->Type() != typeid(CValueBool) || user->Bool();
    if (ask) {
        QDialog dialog(CMainWidget::Get());
        dialog.setObjectName("imagequestion");
        dialog.setWindowTitle(QString::fromStdString(m_title));
        auto* layout = new QVBoxLayout(&dialog);
        auto* form = new QFormLayout();
        layout->addWidget(new QLabel(QStringLiteral("Focused image: %1")
                                         .arg(QString::fromStdString(m_pFocused ? CaptionLabel(*m_pFocused) : "")),
                                     &dialog));
        std::vector<QComboBox*> boxes;
        for (std::size_t i = 0; i < m_images.size(); ++i) {
            auto* box = new QComboBox(&dialog);
            box->setObjectName(QString::fromStdString(m_images[i].key));
            // Rows are added in the order of offered[i], so a row number is also the index into
            // that list. Sorting or filtering the box would break this match.
            for (CValueMap* document : offered[i]) box->addItem(QString::fromStdString(CaptionLabel(*document)));
            form->addRow(QString::fromStdString(m_images[i].text), box);
            boxes.push_back(box);
        }
        layout->addLayout(form);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        if (CDialogHook::Exec(dialog) != QDialog::Accepted) return;
        // currentIndex() is -1 when nothing is selected; max turns that into the first document.
        // The boxes are read while the dialog that owns them still exists.
        for (std::size_t i = 0; i < boxes.size(); ++i) chosen[i] = std::max(boxes[i]->currentIndex(), 0);
    }
    // Works on a copy, so m_parameters keeps only the configured settings and the next call does
    // not inherit this choice. The images go in after the settings. In the example above, picking
    // the second row gives chosen[0] = 1 and so the image of C.
    auto* parameters = static_cast<CValueMap*>(m_parameters.Clone(CValue::TF_NONE));
    for (std::size_t i = 0; i < m_images.size(); ++i)
        parameters->SetEntry(CValue_Key(m_images[i].key.c_str()),
                             new CValuePointer<CImage>(ImageOf(offered[i][static_cast<std::size_t>(chosen[i])])));
    data.SetEntry(CValue_Key("parameters"), parameters);
}

}  // namespace TELV::Workbench
