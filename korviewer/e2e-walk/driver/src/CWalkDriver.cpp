#include "korviewer_walkdriver/CWalkDriver.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QToolBox>
#include <QToolButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace WB = TELV::Workbench;

namespace TELV::WalkTest {

namespace {

// The driver's own message: sent between two polls of a step, it comes back
// after every message that was on its way when it left.
constexpr const char* c_szFence = "walk driver fence";

// Nanoseconds this thread has spent waiting for a CPU while runnable (the
// kernel's scheduler statistics; 0 where they are missing). A pause of the
// event loop less this wait is the pause the program made itself, whatever
// else the machine runs.
std::int64_t RunQueueWaitNs() {
    std::ifstream stat("/proc/thread-self/schedstat");
    std::int64_t running = 0, waiting = 0;
    if (!(stat >> running >> waiting)) return 0;
    return waiting;
}

// Nanoseconds this thread has run and waited for a CPU.
std::pair<std::int64_t, std::int64_t> ThisThreadNs() {
    std::ifstream stat("/proc/thread-self/schedstat");
    std::int64_t running = 0, waiting = 0;
    if (!(stat >> running >> waiting)) return {0, 0};
    return {running, waiting};
}

// The same statistics of every thread of the process by thread id:
// nanoseconds running and waiting for a CPU.
void SampleThreads(std::map<long, std::pair<std::int64_t, std::int64_t>>& times) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(entry.path() / "schedstat");
        std::int64_t running = 0, waiting = 0;
        if (stat >> running >> waiting) times[std::atol(entry.path().filename().c_str())] = {running, waiting};
    }
}

volatile unsigned char g_paceKept;  // a voxel of the pace's walk, so that it is walked

// The pace of this machine and build: the CPU time in microseconds of a
// fixed voxel walk as the algorithms make them (the least of three 3 x 3 x 3
// minima over 96^3 bytes). A sanitizer build or a slow machine walks more
// slowly, a loaded machine's waits for a CPU are not in it.
long PaceUs() {
    constexpr int n = 96;
    std::vector<unsigned char> in(static_cast<std::size_t>(n) * n * n), out(in.size(), 0);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    long best = -1;
    for (int round = 0; round < 3; ++round) {
        timespec from{}, to{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
        for (int z = 1; z < n - 1; ++z)
            for (int y = 1; y < n - 1; ++y)
                for (int x = 1; x < n - 1; ++x) {
                    unsigned char least = 255;
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                least = std::min(least, in[(static_cast<std::size_t>(z + dz) * n + (y + dy)) * n + (x + dx)]);
                    out[(static_cast<std::size_t>(z) * n + y) * n + x] = least;
                }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &to);
        const long us = (to.tv_sec - from.tv_sec) * 1000000L + (to.tv_nsec - from.tv_nsec) / 1000;
        if (best < 0 || us < best) best = us;
        // The next round walks this one's result: none can be left out.
        in.swap(out);
    }
    g_paceKept = in[static_cast<std::size_t>(n + 1) * n + 1];
    return best;
}

// The thread that ran the most between two samples (one that came after
// the first counts from its start): its tid, ns running and ns waiting for
// a CPU in between.
struct StBusiest {
    long tid = 0;
    std::int64_t running = 0, waiting = 0;
};
StBusiest Busiest(const std::map<long, std::pair<std::int64_t, std::int64_t>>& from,
                  const std::map<long, std::pair<std::int64_t, std::int64_t>>& to) {
    StBusiest out;
    for (const auto& [tid, times] : to) {
        const auto at = from.find(tid);
        const std::pair<std::int64_t, std::int64_t> start = at != from.end() ? at->second : std::make_pair(std::int64_t(0), std::int64_t(0));
        if (times.first - start.first >= out.running) out = {tid, times.first - start.first, times.second - start.second};
    }
    return out;
}

std::string Text(const CValueMap& map, const char* key) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v && v->Type() == typeid(CValueString) ? std::string(v->String().Str()) : std::string();
}

std::deque<std::string> Texts(const CValueMap& map, const char* key) {
    std::deque<std::string> out;
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (!v || v->GenericType() != CValue::VALTYPE_VECTOR) return out;
    const CValueVector* list = const_cast<CValue*>(v)->Vector();
    for (std::size_t i = 0; i < list->Size(); ++i)
        out.push_back(list->Entry(static_cast<int>(i))->String().Str());
    return out;
}

QAction* ItemOf(QWidget* window, const std::string& action) {
    if (!window) return nullptr;
    for (QAction* item : window->findChildren<QAction*>())
        if (item->objectName().toStdString() == action && item->data().isValid()) return item;
    return nullptr;
}

std::string OneLine(QString text) {
    text.replace('\n', QStringLiteral("\\n"));
    return text.toStdString();
}

QString Plain(QString text) {
    text.remove('&');
    return text;
}

}  // namespace

void CWalkDriver::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("WalkDriver"));
}

void CWalkDriver::Record(const std::string& line) { std::ofstream(m_trace, std::ios::app) << line << std::endl; }

void CWalkDriver::Init(const void*, const CValueMap& params) {
    m_trace = Text(params, "trace");
    if (m_trace.empty()) m_trace = "/dev/null";
    m_shot = Text(params, "screenshot");
    if (const CValue* v = params.Entry(CValue_Key("steps"), false); v && v->GenericType() == CValue::VALTYPE_VECTOR) {
        const CValueVector* list = const_cast<CValue*>(v)->Vector();
        for (std::size_t i = 0; i < list->Size(); ++i) {
            const CValueMap* entry = list->Entry(static_cast<int>(i))->Map();
            const CValue* look = entry->Entry(CValue_Key("look"), false);
            const CValue* cancel = entry->Entry(CValue_Key("cancel"), false);
            const CValue* cancelAt = entry->Entry(CValue_Key("cancel at ms"), false);
            const CValue* cancelPercent = entry->Entry(CValue_Key("cancel at percent"), false);
            const CValue* unless = entry->Entry(CValue_Key("unless documents"), false);
            m_steps.push_back({Text(*entry, "action"), Texts(*entry, "files"), Texts(*entry, "answers"),
                               look && look->Type() == typeid(CValueBool) && look->Bool(),
                               cancel && cancel->Type() == typeid(CValueBool) && cancel->Bool(),
                               Text(*entry, "cancel with"),
                               cancelAt && cancelAt->GenericType() == CValue::VALTYPE_LONG ? long(cancelAt->Long()) : 0L,
                               cancelPercent && cancelPercent->GenericType() == CValue::VALTYPE_LONG
                                   ? int(cancelPercent->Long())
                                   : 0,
                               unless && unless->GenericType() == CValue::VALTYPE_LONG ? int(unless->Long()) : -1});
        }
    }
    CDialogHook::SetHandler([this](QDialog& dialog) { return Answer(dialog); });
    CFileDialog::SetChooser([this](const CFileDialog::StRequest& request) {
        const char* kind = request.kind == CFileDialog::StRequest::SAVE       ? "save"
                           : request.kind == CFileDialog::StRequest::OPEN_MANY ? "open-many"
                                                                              : "open";
        QStringList answer;
        std::string given;
        if (m_current < m_steps.size() && !m_steps[m_current].files.empty()) {
            // Several files for one question are separated by '|'.
            given = m_steps[m_current].files.front();
            answer = QString::fromStdString(given).split('|', Qt::SkipEmptyParts);
            m_steps[m_current].files.pop_front();
        }
        Record("CHOOSE " + std::to_string(m_current + 1) + " " + kind + " [" + OneLine(request.filter) + "] from " +
               OneLine(QFileInfo(request.start).fileName()) + " -> " +
               (answer.isEmpty() ? std::string("cancel") : given));
        m_lastMessage = Clock::now();
        return answer;
    });
    Record("PACE us=" + std::to_string(PaceUs()));
    const CValue* timeout = params.Entry(CValue_Key("timeout ms"), false);
    QTimer::singleShot(timeout ? static_cast<int>(timeout->Long()) : 55000, qApp, [this] {
        Record("TIMEOUT at step " + std::to_string(m_current + 1));
        QCoreApplication::exit(3);
    });
}

int CWalkDriver::Answer(QDialog& dialog) {
    m_lastMessage = Clock::now();
    QString text;
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (box) text = box->text();
    Record("DIALOG " + std::to_string(m_current + 1) + " " + OneLine(dialog.windowTitle()) + " | " + OneLine(text));
    // A message box that a sweep's Ok brought up: kept for the sweep's line
    // and answered with its default button, past the step's answers.
    if (m_sweeping && box) {
        m_sweepMessage = text;
        if (!m_sweepShot.empty()) {  // the sweep's first refusal in this step
            box->grab().save(QString::fromStdString(m_sweepShot + "-refusal.png"));
            m_sweepShot.clear();
        }
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().front();
        return button ? static_cast<int>(box->standardButton(button)) : 0;
    }
    std::string wanted;
    while (m_current < m_steps.size() && !m_steps[m_current].answers.empty()) {
        wanted = m_steps[m_current].answers.front();
        m_steps[m_current].answers.pop_front();
        // "check:<name>" ticks a check box, "click:<name>" clicks a button and
        // stays in the dialog, "text:<name>=<value>" fills a line edit as if
        // typed; the answer after them presses the button.
        const QString fill = QString::fromStdString(wanted);
        if (fill.startsWith("check:")) {
            if (auto* box = dialog.findChild<QAbstractButton*>(fill.mid(6))) box->setChecked(true);
            else Record("FILL missing " + wanted);
        } else if (fill.startsWith("click:")) {
            if (auto* button = dialog.findChild<QAbstractButton*>(fill.mid(6))) button->click();
            else Record("FILL missing " + wanted);
        } else if (fill.startsWith("combo:")) {
            const QString name = fill.mid(6).section('=', 0, 0), value = fill.section('=', 1);
            auto* combo = dialog.findChild<QComboBox*>(name);
            const int index = combo ? combo->findText(value) : -1;
            if (index >= 0) {
                combo->setCurrentIndex(index);
                emit combo->activated(index);
            } else {
                Record("FILL missing " + wanted);
            }
        } else if (fill.startsWith("spin:")) {
            const QString name = fill.mid(5).section('=', 0, 0), value = fill.section('=', 1);
            if (auto* spin = dialog.findChild<QSpinBox*>(name)) spin->setValue(value.toInt());
            else Record("FILL missing " + wanted);
        } else if (fill.startsWith("label:")) {
            // What a label of the dialog says now ("LABEL n <name>=<text>").
            if (auto* label = dialog.findChild<QLabel*>(fill.mid(6)))
                Record("LABEL " + std::to_string(m_current + 1) + " " + fill.mid(6).toStdString() + "=" +
                       OneLine(label->text()));
            else Record("FILL missing " + wanted);
        } else if (fill.startsWith("shot:")) {
            // A picture of the dialog as it is now.
            const std::string path = m_shot + "-" + std::to_string(m_current + 1) + "-" + fill.mid(5).toStdString() + ".png";
            Record(std::string(dialog.grab().save(QString::fromStdString(path)) ? "SHOT " : "SHOT failed ") +
                   std::to_string(m_current + 1) + " " + path);
        } else if (fill.startsWith("keys:")) {
            // "keys:<name>=<value>" types the value over the field's text key
            // by key, as a user does, so that the field's own checks see every
            // keystroke; "KEYS n <name>=<text>" records what the field shows then.
            const QString name = fill.mid(5).section('=', 0, 0), value = fill.section('=', 1);
            QWidget* field = dialog.findChild<QLineEdit*>(name);
            if (!field) field = dialog.findChild<QAbstractSpinBox*>(name);
            if (field) {
                if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
                else static_cast<QAbstractSpinBox*>(field)->selectAll();
                auto press = [field](int key, const QString& text) {
                    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
                    QCoreApplication::sendEvent(field, &down);
                    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
                    QCoreApplication::sendEvent(field, &up);
                };
                press(Qt::Key_Backspace, QString());
                for (const QChar c : value) press(c.toUpper().unicode(), QString(c));
                const QString shown = qobject_cast<QLineEdit*>(field) ? qobject_cast<QLineEdit*>(field)->text()
                                                                      : static_cast<QAbstractSpinBox*>(field)->text();
                Record("KEYS " + std::to_string(m_current + 1) + " " + name.toStdString() + "=" + OneLine(shown));
            } else {
                Record("FILL missing " + wanted);
            }
        } else if (fill.startsWith("sweep:")) {
            // A text the dialog took closed it: the tool runs with it, and the
            // step runs again for the rest of the sweep.
            if (Sweep(dialog, fill.mid(6).split('|'))) {
                m_again.assign(1, wanted);
                for (const std::string& a : m_steps[m_current].answers) m_again.push_back(a);
                return dialog.result();
            }
        } else if (fill.startsWith("text:")) {
            const QString name = fill.mid(5).section('=', 0, 0), value = fill.section('=', 1);
            if (auto* edit = dialog.findChild<QLineEdit*>(name)) {
                edit->setText(value);
                emit edit->textEdited(value);
                emit edit->editingFinished();
                emit edit->returnPressed();
            } else {
                Record("FILL missing " + wanted);
            }
        } else {
            break;
        }
        wanted.clear();
    }
    if (!wanted.empty()) {
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            if (Plain(button->text()) == Plain(QString::fromStdString(wanted))) {
                Record("ANSWER " + wanted);
                if (box) return static_cast<int>(box->standardButton(button));
                button->click();
                return dialog.result();
            }
        Record("ANSWER missing button " + wanted);
        return 0;
    }
    // The same question a third time in one step (a Retry that cannot
    // succeed): give up as a user would.
    const std::string asked = OneLine(dialog.windowTitle()) + "|" + OneLine(text);
    if (++m_asked[asked] >= 3 && box) {
        QAbstractButton* escape = box->escapeButton();
        for (QAbstractButton* b : box->buttons())
            if (!escape && (box->buttonRole(b) == QMessageBox::RejectRole || box->buttonRole(b) == QMessageBox::NoRole))
                escape = b;
        if (escape) {
            Record("ANSWER " + Plain(escape->text()).toStdString() + " (asked again)");
            return static_cast<int>(box->standardButton(escape));
        }
    }
    if (box) {
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().front();
        Record("ANSWER " + (button ? Plain(button->text()).toStdString() : std::string("none")));
        return button ? static_cast<int>(box->standardButton(button)) : 0;
    }
    Record("ANSWER accept");
    return QDialog::Accepted;
}

void CWalkDriver::RunAgain() {
    QAction* item = ItemOf(CMainWidget::Get(), m_steps[m_current].action);
    if (item && !item->isEnabled() && Clock::now() - m_againAt < std::chrono::seconds(5)) {
        QTimer::singleShot(100, qApp, [this] { RunAgain(); });
        return;
    }
    RunStep();
}

bool CWalkDriver::Sweep(QDialog& dialog, const QStringList& texts) {
    // The numeric fields: every line edit with a check, shown and enabled,
    // in the order of creation; keys go to the spin box around one.
    std::vector<QLineEdit*> fields;
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        if (edit->validator() && edit->isEnabled() && edit->isVisibleTo(&dialog)) fields.push_back(edit);
    QAbstractButton* ok = nullptr;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        const QString plain = Plain(button->text());
        if (plain.compare("ok", Qt::CaseInsensitive) == 0 || plain == "Okay") ok = button;
    }
    const std::string n = std::to_string(m_current + 1), title = OneLine(dialog.windowTitle());
    std::size_t& next = m_swept[title];
    bool shotTaken = false;
    // The window the tool runs on: the step's runs again start from it.
    if (m_sweepWindow.empty())
        if (auto* area = CMainWidget::Get() ? CMainWidget::Get()->findChild<QMdiArea*>() : nullptr)
            if (QMdiSubWindow* active = area->activeSubWindow()) m_sweepWindow = active->windowTitle().toStdString();
    auto typeOver = [](QWidget* target, QLineEdit* edit, const QString& text) {
        edit->selectAll();
        auto press = [target](int key, const QString& t) {
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, t);
            QCoreApplication::sendEvent(target, &down);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, t);
            QCoreApplication::sendEvent(target, &up);
        };
        press(Qt::Key_Backspace, QString());
        for (const QChar c : text) press(c.toUpper().unicode(), QString(c));
    };
    // Once per dialog, before the sweep: a text a field cannot hold stays
    // while another field takes a new value (a dialog that refreshes all
    // its fields from one's change would rewrite it).
    if (ok && fields.size() >= 2 && m_crossed.insert(title).second) {
        auto targetOf = [](QLineEdit* edit) {
            auto* spin = qobject_cast<QAbstractSpinBox*>(edit->parentWidget());
            return spin ? static_cast<QWidget*>(spin) : static_cast<QWidget*>(edit);
        };
        // Another number the field takes: its lower bound, or the one above.
        auto otherValue = [](QLineEdit* edit) -> QString {
            auto* spin = qobject_cast<QAbstractSpinBox*>(edit->parentWidget());
            if (auto* ints = qobject_cast<QSpinBox*>(spin); ints && ints->maximum() > ints->minimum())
                return QString::number(ints->value() == ints->minimum() ? ints->minimum() + 1 : ints->minimum());
            if (auto* reals = qobject_cast<QDoubleSpinBox*>(spin); reals && reals->maximum() > reals->minimum())
                return QString::number(reals->value() == reals->minimum() ? reals->minimum() + 1 : reals->minimum());
            if (auto* intCheck = qobject_cast<const QIntValidator*>(edit->validator()); intCheck && !spin &&
                                                                                         intCheck->top() > intCheck->bottom())
                return QString::number(edit->text() == QString::number(intCheck->bottom()) ? intCheck->bottom() + 1
                                                                                           : intCheck->bottom());
            return QString();
        };
        std::vector<QString> originals;
        for (QLineEdit* edit : fields) originals.push_back(edit->text());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            for (std::size_t j = 0; j < fields.size(); ++j) {
                const QString value = j == i ? QString() : otherValue(fields[j]);
                if (value.isEmpty()) continue;
                typeOver(targetOf(fields[i]), fields[i], "abc");
                const QString kept = fields[i]->text();
                typeOver(targetOf(fields[j]), fields[j], value);
                // The field's own name, else its box's, and its place.
                auto nameOf = [&](std::size_t k) {
                    QWidget* w = targetOf(fields[k]);
                    QString name = w->objectName();
                    if ((name.isEmpty() || name.startsWith("LineEdit_")) && w->parentWidget())
                        name = w->parentWidget()->objectName();
                    return QStringLiteral("#%1 %2").arg(k + 1).arg(name.trimmed());
                };
                const QString name = nameOf(i), other = nameOf(j);
                Record("CROSS " + n + " " + title + " | " + name.toStdString() + "=" + OneLine(kept) + " after " +
                       other.toStdString() + "=" + value.toStdString() + ": " + OneLine(fields[i]->text()));
                typeOver(targetOf(fields[j]), fields[j], originals[j]);
            }
            typeOver(targetOf(fields[i]), fields[i], originals[i]);
        }
    }
    const std::size_t pairs = fields.size() * static_cast<std::size_t>(texts.size());
    while (ok && next < pairs) {
        QLineEdit* edit = fields[next / texts.size()];
        QString text = texts[static_cast<int>(next % texts.size())];
        auto* spin = qobject_cast<QAbstractSpinBox*>(edit->parentWidget());
        QWidget* target = spin ? static_cast<QWidget*>(spin) : edit;
        // A field's own text before its first text, and back after its last
        // one, so that the next field is refused for itself.
        const std::string key = title + "#" + std::to_string(next / texts.size());
        if (next % texts.size() == 0) m_sweepOriginal[key] = edit->text();
        ++next;
        struct Restore {
            std::function<void()> run;
            ~Restore() { run(); }
        } restore{[&, edit, target, key, last = next % texts.size() == 0] {
            if (last && dialog.result() != QDialog::Accepted) typeOver(target, edit, m_sweepOriginal[key]);
        }};
        if (text == "max+1") {
            // One past the field's upper bound.
            if (auto* ints = qobject_cast<QSpinBox*>(spin)) text = QString::number(qint64(ints->maximum()) + 1);
            else if (auto* intCheck = qobject_cast<const QIntValidator*>(edit->validator()))
                text = QString::number(qint64(intCheck->top()) + 1);
            else if (auto* reals = qobject_cast<const QDoubleValidator*>(edit->validator()); reals && reals->top() < 1e300)
                text = QString::number(reals->top() + 1, 'g', 12);
            else continue;  // no upper bound to pass
        }
        typeOver(target, edit, text);
        const QString shown = edit->text();
        QString name = target->objectName();
        if (name.isEmpty() && target->parentWidget()) name = target->parentWidget()->objectName();
        m_sweepMessage.clear();
        dialog.setResult(0);
        m_sweeping = true;
        // A picture of the dialog with the first text typed, and of its refusal.
        if (!m_shot.empty() && !shotTaken) {
            shotTaken = true;
            m_sweepShot = m_shot + "-" + n + "-sweep";
            dialog.grab().save(QString::fromStdString(m_sweepShot + "-typed.png"));
        }
        ok->click();
        m_sweepShot.clear();
        m_sweeping = false;
        const bool accepted = dialog.result() == QDialog::Accepted;
        Record("SWEEP " + n + " " + title + " | " + name.toStdString() + "=" + text.toStdString() +
               " shown=" + OneLine(shown) + " after=" + OneLine(edit->text()) + " accepted=" + (accepted ? "1" : "0") +
               " refusal=" + OneLine(m_sweepMessage));
        if (accepted) return next < pairs;
    }
    Record("SWEEP " + n + " " + title + " | done fields=" + std::to_string(fields.size()) + (ok ? "" : " no Ok"));
    return false;
}

void CWalkDriver::RunStep() {
    if (m_current >= m_steps.size()) {
        const std::pair<std::int64_t, std::int64_t> now = ThisThreadNs();
        Record("DONE ran=" + std::to_string((now.first - m_walkStartNs.first) / 1000000) +
               " waited=" + std::to_string((now.second - m_walkStartNs.second) / 1000000));
        ShutDown();
        return;
    }
    const StStep& step = m_steps[m_current];
    // A step for a count of documents that is there already is left out.
    if (step.unlessDocuments >= 0 && m_documents == step.unlessDocuments) {
        Record("STEP " + std::to_string(m_current + 1) + " " + step.action + " skipped");
        ++m_current;
        QTimer::singleShot(0, qApp, [this] { RunStep(); });
        return;
    }
    QWidget* main = CMainWidget::Get();
    QAction* item = ItemOf(main, step.action);
    m_inStep = true;
    m_triggered = false;
    m_cancelAsked = m_cancelDone = false;
    m_nLastPercent = -1;
    m_asked.clear();
    // A fence still on its way left before this step began: it proves nothing.
    m_busDrained = m_fenceClean = false;
    m_stepStart = m_lastMessage = m_lastPoll = Clock::now();
    if (Gesture(step.action)) {
        m_triggered = true;
    } else if (!item) {
        Record("STEP " + std::to_string(m_current + 1) + " " + step.action + " no menu item");
    } else {
        Record("STEP " + std::to_string(m_current + 1) + " " + step.action + " '" +
               Plain(item->text().section('\t', 0, 0)).toStdString() + "' enabled=" + (item->isEnabled() ? "1" : "0"));
        // An entry's own tooltip (Qt answers the text when there is none).
        if (!item->toolTip().isEmpty() && item->toolTip() != Plain(item->text().section('\t', 0, 0)))
            Record("TIP " + std::to_string(m_current + 1) + " " + OneLine(item->toolTip()));
        m_triggered = item->isEnabled();
        if (m_triggered) item->trigger();
        // A disabled entry starts nothing: the step is over at once.
        if (!m_triggered) {
            Finish();
            return;
        }
    }
    QTimer::singleShot(50, qApp, [this] { Poll(); });
}

void CWalkDriver::Poll() {
    const auto now = Clock::now();
    using std::chrono::milliseconds;
    // A poll that comes late found the GUI thread busy (a tool that runs in
    // it): its results are still on their way, so that counts as activity.
    if (now - m_lastPoll > milliseconds(150)) m_lastMessage = now;
    m_lastPoll = now;
    // The bus is drained when a fence sent by a poll came back with no other
    // message before it: whatever the step's action sent (the start of a
    // tool run, its documents) has then been seen, however late the bus
    // delivers on a loaded machine.
    if (!m_fenceOut) {
        m_fenceOut = true;
        m_fenceClean = true;
        WB::SendMessage(c_szFence, nullptr);
    }
    const bool quiet = m_busDrained && now - m_lastMessage > milliseconds(250) &&
                       now - m_stepStart > milliseconds(200) && now - m_stepStart > m_minStep;
    // Stuck: nothing came for 15 s. A long run that keeps reporting its
    // progress is not stuck, however slow the machine makes it.
    const bool stuck = now - m_stepStart > std::chrono::seconds(15) && now - m_lastMessage > std::chrono::seconds(15);
    if ((quiet && m_running <= 0 && !QApplication::activeModalWidget()) || stuck) {
        if (stuck) Record("STUCK " + std::to_string(m_current + 1));
        Finish();
        return;
    }
    QTimer::singleShot(50, qApp, [this] { Poll(); });
}

void CWalkDriver::Finish() {
    QWidget* main = CMainWidget::Get();
    const std::string n = std::to_string(m_current + 1);
    std::string line = "STATE " + n + " documents=" + std::to_string(m_documents);
    if (auto* area = main ? main->findChild<QMdiArea*>() : nullptr) {
        line += " windows=" + std::to_string(area->subWindowList().size());
        if (QMdiSubWindow* active = area->activeSubWindow()) line += " active=" + active->windowTitle().toStdString();
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_stepStart);
    line += " after=" + std::to_string(spent.count()) + "ms";
    Record(line);
    if (auto* list = main ? main->findChild<QListWidget*>() : nullptr)
        if (QListWidgetItem* item = list->currentItem())
            // The navigator keeps the view's description beside its caption.
            Record("ENTRY " + n + " " + OneLine(item->text()) + " | " +
                   OneLine(item->data(Qt::UserRole + 2).toString()));
    if (main) Record("MAIN " + n + " " + std::to_string(main->width()) + "x" + std::to_string(main->height()));
    // Windows of their own that the step opened (a non-modal dialog).
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != main && top->isVisible() && top->isWindow() && !top->windowTitle().isEmpty())
            Record("WINDOW " + n + " " + OneLine(top->windowTitle()));
    // The slice viewer of the active window: its slice and zoom.
    if (auto* area = main ? main->findChild<QMdiArea*>() : nullptr)
        if (QMdiSubWindow* active = area->activeSubWindow())
            for (QWidget* w : active->findChildren<QWidget*>())
                if (QString(w->metaObject()->className()) == "SectionKit::CVodovOzeridWidget") {
                    auto* slider = w->findChild<QSlider*>();
                    auto* zoom = w->findChild<QSpinBox*>();
                    Record("SLICES " + n + " slice=" + std::to_string(slider ? slider->value() : -1) + "/" +
                           std::to_string(slider ? slider->maximum() : -1) +
                           " zoom=" + std::to_string(zoom ? zoom->value() : -1) + " size=" +
                           std::to_string(w->width()) + "x" + std::to_string(w->height()));
                    break;
                }
    if (m_steps[m_current].look) Look(n);
    // A sweep's step has its pictures of the dialog: none of the window.
    if (!m_shot.empty() && main && m_triggered && m_sweepWindow.empty()) {
        const std::string file = m_shot + "-" + (m_current + 1 < 10 ? "0" : "") + n + "-" + m_steps[m_current].action;
        // Light compression: the pictures are mostly flat and the walk is long.
        main->grab().save(QString::fromStdString(file + ".png"), "PNG", 75);
    }
    // Programs that the workbench started (the help viewer).
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        long parent = 0;
        if (!(stat >> pid >> name >> state >> parent) || parent != static_cast<long>(getpid())) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string all, part;
        while (std::getline(cmdline, part, '\0')) all += (all.empty() ? "" : " ") + part;
        Record("CHILD " + n + " " + all);
    }
    m_minStep = std::chrono::milliseconds(0);
    m_inStep = false;
    // The window the sweep's tool ran on is active again; the workbench's
    // focus and its menus follow it once the bus has carried that.
    int delay = 50;
    if (!m_sweepWindow.empty())
        if (auto* area = main ? main->findChild<QMdiArea*>() : nullptr)
            for (QMdiSubWindow* w : area->subWindowList())
                if (w->windowTitle().toStdString() == m_sweepWindow && w != area->activeSubWindow()) {
                    area->setActiveSubWindow(w);
                    delay = 300;
                }
    // A sweep that a text ended goes on in the same step, a few times at most.
    if (!m_again.empty() && ++m_nAgain <= 12) {
        m_steps[m_current].answers.assign(m_again.begin(), m_again.end());
        m_again.clear();
        Record("AGAIN " + n);
        // The menus follow the active document over the bus: the run again
        // starts once its entry is enabled (or after 5 s, to record it disabled).
        m_againAt = Clock::now();
        QTimer::singleShot(delay, qApp, [this] { RunAgain(); });
        return;
    }
    m_again.clear();
    m_nAgain = 0;
    m_sweepWindow.clear();
    ++m_current;
    QTimer::singleShot(delay, qApp, [this] { RunStep(); });
}

bool CWalkDriver::Gesture(const std::string& action) {
    const QString a = QString::fromStdString(action);
    const std::string n = std::to_string(m_current + 1);
    QWidget* main = CMainWidget::Get();
    if (a.startsWith("key:") && a.size() == 5) {
        KeyGesture(a, action, n, main);
        return true;
    }
    if (a.startsWith("menu:")) {
        MenuGesture(a, action, n, main);
        return true;
    }
    if (a.startsWith("post:")) {
        Record("STEP " + n + " " + action + " enabled=1");
        WB::SendMessage(WB::ON_ACTION, new CValueString(a.mid(5).toStdString().c_str()));
        return true;
    }
    if (a == "close-main") {
        Record("STEP " + n + " " + action + " enabled=1");
        // Deferred: a question asked inside this call would be answered
        // before the step's bookkeeping is done.
        QTimer::singleShot(0, qApp, [this, n] {
            QWidget* window = CMainWidget::Get();
            const bool closed = window && window->close();
            Record("CLOSEMAIN " + n + (closed ? " closed" : " kept open"));
        });
        return true;
    }
    if (a.startsWith("viewer:")) {
        ViewerGesture(a, action, n, main);
        return true;
    }
    if (a.startsWith("item:")) {
        // A menu entry that carries no action of its own ("help assistant").
        QAction* found = nullptr;
        if (main)
            for (QAction* item : main->findChildren<QAction*>())
                if (item->objectName() == a.mid(5)) found = item;
        Record("STEP " + n + " " + action + " enabled=" + (found && found->isEnabled() ? "1" : "0"));
        if (found) found->trigger();
        return true;
    }
    if (a.startsWith("wait:")) {
        Record("STEP " + n + " " + action + " enabled=1");
        m_minStep = std::chrono::milliseconds(a.mid(5).toInt());
        return true;
    }
    if (a.startsWith("page:")) {
        PageGesture(a, action, n, main);
        return true;
    }
    if (a.startsWith("radio:")) {
        RadioGesture(a, action, n, main);
        return true;
    }
    return false;
}

// Control and a letter ("key:o"), to the focused widget of the main window
// (else the main window).
void CWalkDriver::KeyGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main) {
    const int key = a.at(4).toUpper().unicode();
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != main) target = main;
    Record("STEP " + n + " " + action + " enabled=1");
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(a.at(4)));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, QString(a.at(4)));
    QApplication::sendEvent(target, &release);
}

// Opens a menu of the menu bar and a submenu of it by their titles
// ("menu:Tools/Distances"), lists the submenu's entries ("MENUITEM n
// <text> enabled=<0|1>"), saves a screenshot ("...-menu.png") and
// closes them again.
void CWalkDriver::MenuGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main) {
    Record("STEP " + n + " " + action + " enabled=1");
    const QStringList path = a.mid(5).split('/');
    QMenuBar* bar = main ? main->findChild<QMenuBar*>() : nullptr;
    QMenu* top = nullptr;
    for (QAction* item : bar ? bar->actions() : QList<QAction*>())
        if (item->menu() && Plain(item->text()) == path.value(0)) top = item->menu();
    if (!top) {
        Record("MENUITEM " + n + " no menu " + path.value(0).toStdString());
        return;
    }
    top->popup(main->mapToGlobal(QPoint(0, bar->height())));
    QMenu* shown = top;
    if (path.size() > 1) {
        for (QAction* item : top->actions())
            if (item->menu() && Plain(item->text()) == path.value(1)) {
                top->setActiveAction(item);
                const QRect r = top->actionGeometry(item);
                item->menu()->popup(top->mapToGlobal(QPoint(r.right(), r.top())));
                shown = item->menu();
            }
    }
    for (QAction* item : shown->actions())
        if (!item->isSeparator())
            Record("MENUITEM " + n + " " + Plain(item->text().section('\t', 0, 0)).toStdString() +
                   " enabled=" + (item->isEnabled() ? "1" : "0"));
    QTimer::singleShot(300, qApp, [this, top, shown] {
        ScreenShot("menu");
        shown->hide();
        top->hide();
    });
    m_minStep = std::chrono::milliseconds(500);
}

// A button of the slice viewer of the active window, by its tooltip
// ("viewer:Zoom in").
void CWalkDriver::ViewerGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main) {
    Record("STEP " + n + " " + action + " enabled=1");
    QWidget* viewer = nullptr;
    if (auto* area = main ? main->findChild<QMdiArea*>() : nullptr)
        if (QMdiSubWindow* active = area->activeSubWindow())
            for (QWidget* w : active->findChildren<QWidget*>())
                if (QString(w->metaObject()->className()) == "SectionKit::CVodovOzeridWidget") viewer = w;
    QToolButton* button = nullptr;
    if (viewer)
        for (QToolButton* b : viewer->findChildren<QToolButton*>())
            if (b->toolTip().contains(a.mid(7))) button = b;
    if (!button) {
        Record("VIEWER " + n + " no button");
        return;
    }
    button->click();
}

// Opens the page of that title in a visible tool box (the view controls).
void CWalkDriver::PageGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main) {
    Record("STEP " + n + " " + action + " enabled=1");
    bool found = false;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QToolBox*>(w); box && box->isVisible())
            for (int i = 0; i < box->count() && !found; ++i)
                if (Plain(box->itemText(i)) == a.mid(5)) {
                    box->setCurrentIndex(i);
                    found = true;
                }
    Record("PAGE " + n + (found ? " found" : " missing"));
}

// A visible radio button by its text ("radio:Mean"), clicked.
void CWalkDriver::RadioGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main) {
    Record("STEP " + n + " " + action + " enabled=1");
    QRadioButton* found = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* r = qobject_cast<QRadioButton*>(w); r && Plain(r->text()) == a.mid(6) && r->isVisible()) found = r;
    Record("RADIO " + n + (found ? std::string(" found enabled=") + (found->isEnabled() ? "1" : "0") : std::string(" missing")));
    if (found) found->click();
}

void CWalkDriver::Look(const std::string& n) {
    QWidget* main = CMainWidget::Get();
    QWidget* viewer = nullptr;
    if (auto* area = main ? main->findChild<QMdiArea*>() : nullptr)
        if (QMdiSubWindow* active = area->activeSubWindow())
            for (QWidget* w : active->findChildren<QWidget*>())
                if (QString(w->metaObject()->className()) == "SectionKit::CVodovOzeridWidget") viewer = w;
    if (!viewer) {
        Record("DRAWER " + n + " no viewer");
        ScreenShot("screen");
        return;
    }
    // Paints that are still pending (a loaded machine draws slowly) first.
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QThread::msleep(40);
    }
    QApplication::processEvents();
    // What the screen shows, not what the widget would draw when asked.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage all = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    int index = 0;
    for (QWidget* w : viewer->findChildren<QWidget*>()) {
        const QString kind = w->metaObject()->className();
        if (kind != "SectionKit::CSliceDrawerWidget" && kind != "SectionKit::CNavigator3dWidget") continue;
        const QString name = w->objectName().isEmpty() ? QString::number(index) : w->objectName();
        ++index;
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        int maxGrey = 0;
        double sum = 0;
        long count = 0;
        if (w->isVisible())
            for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), all.height() - 1); ++y)
                for (int x = std::max(r.left(), 0); x <= std::min(r.right(), all.width() - 1); ++x) {
                    const QRgb p = all.pixel(x, y);
                    const int grey = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
                    maxGrey = std::max(maxGrey, grey);
                    sum += grey;
                    ++count;
                }
        Record("DRAWER " + n + " " + name.toStdString() + " visible=" + (w->isVisible() ? "1" : "0") + " size=" +
               std::to_string(w->width()) + "x" + std::to_string(w->height()) + " max=" + std::to_string(maxGrey) +
               " mean=" + std::to_string(count ? static_cast<int>(sum / count) : 0));
    }
    ScreenShot("screen");
}

void CWalkDriver::ScreenShot(const std::string& suffix) {
    if (m_shot.empty()) return;
    const std::string n = std::to_string(m_current + 1);
    const std::string file = m_shot + "-" + (m_current + 1 < 10 ? "0" : "") + n + "-" + suffix + ".png";
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file), "PNG", 75);
}

void CWalkDriver::RunStarted() {
    if (m_watching) return;
    m_watching = true;
    m_runLooked = false;
    m_longestGap = 0;
    m_waitedInRun = 0;
    m_nRunPercent = -1;
    m_nBackwards = 0;
    m_runStart = m_lastTick = Clock::now();
    m_lastWaitNs = RunQueueWaitNs();
    m_threadsAtRunStart.clear();
    SampleThreads(m_threadsAtRunStart);
    m_threadsLast = m_threadsAtRunStart;
    QTimer::singleShot(20, qApp, [this] { RunTick(); });
}

void CWalkDriver::RunTick() {
    if (!m_watching) return;
    const auto now = Clock::now();
    using std::chrono::milliseconds;
    TickGap(now);
    // A tool thread is gone when its run's end is seen: its last sample is
    // at most a tick old.
    SampleThreads(m_threadsLast);
    if (m_inStep && m_running > 0 && !m_cancelAsked && m_current < m_steps.size() && m_steps[m_current].cancel &&
        m_steps[m_current].cancelAtMs > 0 && now - m_runStart >= milliseconds(m_steps[m_current].cancelAtMs)) {
        m_cancelAsked = true;
        CancelRun();
    }
    if (!m_runLooked && now - m_runStart > milliseconds(500)) {
        m_runLooked = true;
        const std::string n = std::to_string(m_current + 1);
        QDialog* activity = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowTitle() == "Working..." && qobject_cast<QDialog*>(top)) activity = qobject_cast<QDialog*>(top);
        QString text;
        if (activity)
            if (auto* label = activity->findChild<QLabel*>("message")) text = label->text();
        Record("ACTIVITY " + n + " visible=" + (activity && activity->isVisible() ? "1" : "0") +
               " text=" + OneLine(text));
        ScreenShot("running");
        // Writing the picture is the driver's own pause, not the workbench's.
        m_lastTick = Clock::now();
        m_lastWaitNs = RunQueueWaitNs();
        // A menu asked for now opens with the next turn of the event loop.
        const auto asked = Clock::now();
        const std::int64_t waitAsked = m_lastWaitNs;
        QTimer::singleShot(0, qApp, [this, n, asked, waitAsked] {
            QWidget* main = CMainWidget::Get();
            QMenuBar* bar = main ? main->findChild<QMenuBar*>() : nullptr;
            QMenu* file = bar && !bar->actions().isEmpty() ? bar->actions().front()->menu() : nullptr;
            if (!file) {
                Record("MENU " + n + " none");
                return;
            }
            file->popup(main->mapToGlobal(QPoint(0, bar->height())));
            const auto shown = Clock::now();
            // As for the pauses: the time the thread waited for a CPU is not
            // the workbench's.
            const long waited = static_cast<long>((RunQueueWaitNs() - waitAsked) / 1000000);
            const long wall = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(shown - asked).count());
            Record("MENU " + n + " shown=" + (file->isVisible() ? "1" : "0") + " after " +
                   std::to_string(std::max(0L, wall - waited)) + "ms waited=" + std::to_string(waited) + "ms");
            QTimer::singleShot(150, file, [file] { file->hide(); });
        });
    }
    QTimer::singleShot(20, qApp, [this] { RunTick(); });
}

void CWalkDriver::TickGap(Clock::time_point now) {
    const std::int64_t wait = RunQueueWaitNs();
    const long waited = static_cast<long>((wait - m_lastWaitNs) / 1000000);
    const long wall = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastTick).count());
    m_longestGap = std::max(m_longestGap, std::max(0L, wall - waited));
    m_waitedInRun += waited;
    m_lastTick = now;
    m_lastWaitNs = wait;
}

void CWalkDriver::CancelRun() {
    const std::string n = std::to_string(m_current + 1);
    QDialog* activity = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == "Working..." && qobject_cast<QDialog*>(top)) activity = qobject_cast<QDialog*>(top);
    auto* tool = activity ? activity->findChild<QLabel*>("tool") : nullptr;
    auto* bar = activity ? activity->findChild<QProgressBar*>("progress") : nullptr;
    auto* button = activity ? activity->findChild<QPushButton*>("cancel") : nullptr;
    Record("PROGRESS " + n + " tool=" + (tool && tool->isVisible() ? OneLine(tool->text()) : std::string()) +
           " bar=" + (bar && bar->isVisible() ? "1" : "0") + " value=" + std::to_string(bar ? bar->value() : -1));
    m_cancelAt = Clock::now();
    m_cancelDone = true;
    m_nClickedPercent = m_nLastPercent;
    m_nUpdatesAfterCancel = 0;
    // Threads that ended before keep their last sample: nothing since.
    SampleThreads(m_threadsLast);
    m_threadsAtCancel = m_threadsLast;
    const std::string with = m_current < m_steps.size() ? m_steps[m_current].cancelWith : std::string();
    if (with == "escape" && activity) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(activity, &escape);
    } else if (with == "close" && activity) {
        activity->close();
    } else if (button) {
        button->click();
    } else {
        Record("PROGRESS " + n + " no cancel button");
    }
    if (activity)
        Record("ASKED " + n + " with=" + (with.empty() ? std::string("button") : with) +
               " visible=" + (activity->isVisible() ? "1" : "0"));
    // The picture after the click, so that the click comes at once: the
    // dialog names the tool, shows its bar and says "Cancelling...". It is
    // painted first: a report that came in this turn of the event loop would
    // otherwise show only with the next paint.
    if (activity) activity->repaint();
    ScreenShot("progress");
    // The GUI thread's own time for the click and the picture is the
    // driver's, not the run's.
    std::map<long, std::pair<std::int64_t, std::int64_t>> now;
    SampleThreads(now);
    const auto gui = now.find(static_cast<long>(getpid()));
    if (gui != now.end()) m_threadsAtCancel[gui->first] = gui->second;
}

void CWalkDriver::ShutDown() {
    Record("SENT SHUTDOWN");
    WB::SendMessage(WB::SHUTDOWN, nullptr);
}

void CWalkDriver::UpdateParameters(const CValueMap& params) {
    if (WB::IsMessage(params, c_szFence)) {
        m_fenceOut = false;
        m_busDrained = m_fenceClean;
        return;
    }
    m_busDrained = m_fenceClean = false;
    const std::string name = WB::MessageName(params);
    if (name.empty()) return;
    m_lastMessage = Clock::now();
    if (m_inStep) {
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(m_lastMessage - m_stepStart);
        Record("MSG " + std::to_string(m_current + 1) + " " + name + " +" + std::to_string(at.count()));
    }
    if (name == WB::ACTIVITY_START) {
        ++m_running;
        RunStarted();
    } else if (name == WB::ACTIVITY_UPDATE) {
        if (m_cancelDone) ++m_nUpdatesAfterCancel;
        if (const CValue* percent = params.Entry(CValue_Path("data/progress"), false)) {
            m_nLastPercent = static_cast<int>(percent->Long());
            if (m_watching && m_nLastPercent < m_nRunPercent) ++m_nBackwards;
            if (m_watching) m_nRunPercent = m_nLastPercent;
        }
        if (m_inStep && m_running > 0 && !m_cancelAsked && m_current < m_steps.size() && m_steps[m_current].cancel &&
            m_steps[m_current].cancelAtMs <= 0 && params.HasEntry(CValue_Path("data/progress")) &&
            (m_steps[m_current].cancelAtPercent <= 0 || m_nLastPercent >= m_steps[m_current].cancelAtPercent)) {
            m_cancelAsked = true;
            m_cancelAskedAt = Clock::now();
            SampleThreads(m_threadsLast);
            m_threadsAtAsk = m_threadsLast;
            // After the activity dialog has shown this report.
            QTimer::singleShot(0, qApp, [this] { CancelRun(); });
        }
    } else if (name == WB::ACTIVITY_STOP) {
        if (m_watching) SampleThreads(m_threadsLast);
        // A run that ends between the report that asks for the click and
        // the click: how long it went on after that report, and what its
        // busiest thread ran since.
        if (m_cancelAsked && !m_cancelDone && m_running == 1 && m_inStep)
            Record("ENDED " + std::to_string(m_current + 1) + " rest=" +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_cancelAskedAt).count()) +
                   " cpu=" + std::to_string(Busiest(m_threadsAtAsk, m_threadsLast).running / 1000000));
        if (m_cancelDone && m_running == 1) {
            m_cancelDone = false;
            // The time the run took to stop, less the time its thread (the
            // one that ran the most since the click) waited for a CPU; and
            // what that thread ran.
            const StBusiest since = Busiest(m_threadsAtCancel, m_threadsLast);
            const std::int64_t waited = since.waiting / 1000000;
            // And what that thread ran from the run's start to the click.
            const auto clicked = m_threadsAtCancel.find(since.tid);
            const auto began = m_threadsAtRunStart.find(since.tid);
            const std::int64_t before = (clicked != m_threadsAtCancel.end() ? clicked->second.first : 0) -
                                        (began != m_threadsAtRunStart.end() ? began->second.first : 0);
            const long wall =
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_cancelAt).count());
            Record("CANCELLED " + std::to_string(m_current + 1) + " after=" + std::to_string(std::max(0L, wall - static_cast<long>(waited))) +
                   " updates=" + std::to_string(m_nUpdatesAfterCancel) + " last=" + std::to_string(m_nLastPercent) +
                   " waited=" + std::to_string(waited) + " at=" +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(m_cancelAt - m_runStart).count()) +
                   " clicked=" + std::to_string(m_nClickedPercent) + " cpu=" + std::to_string(since.running / 1000000) +
                   " before=" + std::to_string(before / 1000000));
        }
        m_running = m_running > 0 ? m_running - 1 : 0;
        if (m_watching && m_running == 0) {
            const auto now = Clock::now();
            TickGap(now);
            m_watching = false;
            Record("RUN " + std::to_string(m_current + 1) + " gap=" + std::to_string(m_longestGap) + " took=" +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_runStart).count()) +
                   " waited=" + std::to_string(m_waitedInRun) + " back=" + std::to_string(m_nBackwards) +
                   " cpu=" + std::to_string(Busiest(m_threadsAtRunStart, m_threadsLast).running / 1000000));
        }
    }
    else if (name == WB::NEW_DOCUMENT) ++m_documents;
    else if (name == WB::INVALID_DOCUMENT) --m_documents;
    else if (name == WB::UPDATE_CONTROLS && !m_started) {
        m_started = true;
        m_walkStartNs = ThisThreadNs();
        QTimer::singleShot(300, qApp, [this] { RunStep(); });
    }
}

}  // namespace TELV::WalkTest

TELV_PLUGIN_TABLE("", TELV_PLUGIN("WalkDriver", TELV::WalkTest::CWalkDriver))
