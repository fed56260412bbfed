// The form of the generated parameter dialog: one row (caption label and
// input) per parameter of a dialog description, rows enabled and shown by the
// description's conditions, image and feature lists filled from the
// workbench's documents, pixel-value fields checked against the focused
// image's pixel type, and the inputs turned into a result map keyed by each
// parameter's "entry".
//
// The description is not copied: the widget keeps its parameter maps and
// writes the last result of each into its "current" entry, so the
// description must outlive the widget. Faulty rows are reported on the
// standard error or log stream and left out; no exception leaves the widget
// for a faulty description.
//
//   CParamAutoWidget form(&description, parent);
//   form.updateDocuments(documents.release(), focusedImage);   // takes the list
//   form.adjustPixelValueInputs(focusedImage);
//   std::string message;
//   if (form.validateInput(message)) { form.createResultMap(); use(*form.resultMap()); }
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QtWidgets/QWidget>

class QComboBox;
class QGridLayout;
class QLabel;

namespace TELV {
class CValue;
class CValueContainerBase;
class CValueMap;
class CValueVector;
class IImage;
}  // namespace TELV

namespace zarn {

class CParamAutoWidget : public QWidget {
    Q_OBJECT
public:
    // Most parameters a description may have. Every row is two sibling
    // widgets, and painting recurses once per sibling: a description longer
    // than this is refused (a message instead of the rows) rather than
    // exhausting the stack.
    static constexpr unsigned int MAX_ROWS = 2000;

    explicit CParamAutoWidget(TELV::CValueContainerBase* description, QWidget* parent = nullptr,
                              const char* name = nullptr, Qt::WindowFlags flags = {});
    ~CParamAutoWidget() override;

    // True when every plain text field holds text its check fully accepts;
    // otherwise message names the first field that does not.
    bool validateInput(std::string& message);
    // Rebuilds the result map from the inputs and writes "current".
    void createResultMap();
    // Null before the first createResultMap.
    TELV::CValueMap* resultMap() const { return m_pResult.get(); }
    // Every input from its "current", else its "default".
    void restoreCurrentValues();
    // Every input that has a "default" from it.
    void applyDefaults();
    // Every input named in the map (image and feature selections excepted).
    void applyParameters(const TELV::CValueMap& parameters);
    // Installs the pixel-value checks for the image's pixel type (nothing
    // without an image).
    void adjustPixelValueInputs(const TELV::IImage* image);
    // Takes the document list (owned from now on) and refills the image and
    // feature selections and the image-dependent enabling.
    void updateDocuments(TELV::CValueVector* documents, const TELV::IImage* focused);

    // The input of an entry name and the caption label of an input (null
    // when there is none); for the dialog and its tests.
    QWidget* inputOf(const std::string& entry) const;
    QLabel* labelOf(const QWidget* input) const;
    // The inputs in row order.
    std::vector<QWidget*> inputs() const;

signals:
    void sizeChanged();

public slots:
    void SlotConditionChanged();

protected:
    void showEvent(QShowEvent* event) override;
    QWidget* createWidget(TELV::CValueMap& entry);
    void setWidgetValue(QWidget* input, const TELV::CValue* value);

private:
    enum class EnReq { None, Yes, No };
    struct StCondition {
        std::vector<QString> values;
        EnReq enabled = EnReq::None;
        EnReq visible = EnReq::None;
    };
    // Source input -> (target widget, record); sources and targets in the
    // order they were first connected (the row order of the targets), so
    // that evaluating every source lets the last connected source decide.
    using Records = std::vector<std::pair<QWidget*, StCondition>>;
    using ConditionTable = std::vector<std::pair<QWidget*, Records>>;
    static Records& RecordsOf(ConditionTable& table, QWidget* source);
    static const Records* FindRecords(const ConditionTable& table, QWidget* source);

    void BuildRows(TELV::CValueContainerBase& description);
    void AddRow(TELV::CValueMap& entry);
    void ConnectConditions(const std::string& target, const TELV::CValueMap& conditions, ConditionTable& table);
    void Evaluate(QWidget* source, const ConditionTable& table, bool active);
    void EvaluateAll();
    QString ValueText(QWidget* source) const;
    QString InputText(QWidget* input) const;
    TELV::CValueMap* EntryOf(const QWidget* input) const;
    void FillImageSelection(QComboBox* combo, const TELV::CValueMap& entry, const TELV::IImage* focused);
    void FillFeatureSelection(QComboBox* combo, const TELV::CValueMap& entry, const TELV::IImage* focused);

    std::unique_ptr<TELV::CValueMap> m_pResult;
    std::vector<std::pair<QWidget*, TELV::CValueMap*>> m_inputs;
    std::map<const QWidget*, QLabel*> m_labels;
    std::unique_ptr<TELV::CValueVector> m_pDocuments;
    QGridLayout* m_pGrid = nullptr;
    int m_nRow = 0;
    // For each drop-down of a "string" with "selection": shown text -> key text.
    std::map<const QComboBox*, std::map<QString, QString>> m_selections;
    std::map<std::string, QWidget*> m_names;
    ConditionTable m_activeIf;
    ConditionTable m_visibleIf;
};

// The validation message of a field (the layout of the dialog description):
// the bounds of its description, else those of the field's own check (a
// 32-bit "long", a grey value of the focused image's type), and the step of
// a spin box that steps by more than 1.
std::string InvalidValueMessage(const TELV::CValueMap& entry, const QString& text, const QWidget* input);

}  // namespace zarn
