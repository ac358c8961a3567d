/*
 * Connects the conversion code's interfaces to Qt widgets: the bank list, the save dialog, a
 * millisecond clock and the progress window. The save dialog carries most of the logic: it asks
 * SaveDialogRules which fields are open, builds one control for each panel text, and passes the
 * user's changes back to the rules until the dialog closes. The list and the progress window are
 * borrowed and may be null; calls on them then do nothing or return an empty value.
 */
#include "app/convert_services.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <chrono>
#include <map>

#include "app/progress_windows.h"

using vrlp::convert::SaveDialogRequest;
using vrlp::convert::SaveDialogRules;

// --- bank list

int ListBoxBankList::count() const { return list_ ? list_->Count() : 0; }

std::string ListBoxBankList::text(int i) const { return i >= 0 && i < count() ? list_->Item(i) : std::string(); }

// count() is 0 without a list, so the range check also turns down every index before list_ is
// used.
bool ListBoxBankList::selected(int i) const {
  if (i < 0 || i >= count()) return false;
  const QListWidgetItem* it = list_->item(i);
  return it && it->isSelected();
}

void ListBoxBankList::set_selected(int i, bool on) {
  if (i < 0 || i >= count()) return;
  if (QListWidgetItem* it = list_->item(i)) it->setSelected(on);
}

void ListBoxBankList::set_current(int i) {
  if (i < 0 || i >= count()) return;
  // The current row and the selection are separate in the list, so both are set.
  list_->setCurrentRow(i, QItemSelectionModel::Current);
  set_selected(i, true);
}

int ListBoxBankList::current() const { return list_ ? list_->currentRow() : -1; }

// --- save dialog

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string us(const QString& s) { return s.toUtf8().toStdString(); }

// The template panels' control kinds: two radio buttons (MPC), two check
// boxes (Tyros), two captions; the rest are number boxes.
enum class Kind { Radio, Check, Label, Edit };
// An id without a case here becomes an edit box, and its text reaches the rules through
// edit_texts, so a new caption or button id needs its own case.
Kind kind_of(int id) {
  switch (id) {
    case 1201: case 1202: return Kind::Radio;
    case 1208: case 1209: return Kind::Check;
    case 1203: case 1205: return Kind::Label;
    default: return Kind::Edit;
  }
}

}  // namespace

// chosen_path is written only when the dialog is accepted with a file; on false the caller's
// string is unchanged.
bool QtSaveDialog::run(const SaveDialogRequest& request, std::string& chosen_path) {
  vcl::FileDialog dlg(parent_, qs(request.title), qs(request.initial_folder));
  if (request.folder_only) {
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!request.overwrite_prompt) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    // Filter DLS with pattern *.dls gives "DLS (*.dls)"; with an empty pattern it gives "DLS (*)".
    // When both are empty only the entry for all files remains.
    if (!request.filter.empty() || !request.pattern.empty())
      filters << qs(request.filter + " (" + (request.pattern.empty() ? std::string("*") : request.pattern) + ")");
    filters << "All files (*)";
    dlg.setNameFilters(filters);
    if (!request.default_ext.empty()) dlg.setDefaultSuffix(qs(request.default_ext));
    dlg.selectFile(qs(request.file_name));
  }

  SaveDialogRules rules(form_, choices);
  const SaveDialogRules::Panel panel = rules.begin_init();
  // Qt's own dialog widgets are found by object name, so a missing one is skipped. Choosing a
  // folder keeps the name field open whatever the rules say.
  if (auto* name_edit = dlg.findChild<QLineEdit*>("fileNameEdit"))
    name_edit->setEnabled(panel.file_name_enabled || request.folder_only);
  if (auto* type_box = dlg.findChild<QWidget*>("fileTypeCombo")) type_box->setEnabled(panel.file_type_enabled);

  std::map<int, QLineEdit*> edits;
  std::map<int, QAbstractButton*> buttons;
  // Each event hands the rules the state of every edit box and button, read afresh, and not just
  // the control that changed.
  auto edit_texts = [&] {
    std::map<int, std::string> out;
    for (auto& [id, e] : edits) out[id] = us(e->text());
    return out;
  };
  auto check_states = [&] {
    std::map<int, bool> out;
    for (auto& [id, b] : buttons) out[id] = b->isChecked();
    return out;
  };
  if (!request.dialog_template.empty() && !panel.text.empty()) {
    auto* extra = new QWidget(&dlg);
    extra->setObjectName(qs(request.dialog_template));
    auto* row = new QHBoxLayout(extra);
    row->setContentsMargins(0, 0, 0, 0);
    for (const auto& item : panel.text) {
      // A plain copy, not a structured binding: the lambdas below capture it.
      const auto id = item.first;
      const auto& text = item.second;
      QWidget* w = nullptr;
      switch (kind_of(id)) {
        case Kind::Radio:
        case Kind::Check: {
          QAbstractButton* b = kind_of(id) == Kind::Radio ? static_cast<QAbstractButton*>(new QRadioButton(qs(text), extra))
                                                          : new QCheckBox(qs(text), extra);
          auto it = panel.checked.find(id);
          b->setChecked(it != panel.checked.end() && it->second);
          QObject::connect(b, &QAbstractButton::clicked, extra,
                           [&, id] { rules.command(id, 0, edit_texts(), check_states()); });
          buttons[id] = b;
          w = b;
          break;
        }
        case Kind::Label:
          w = new QLabel(qs(text), extra);
          break;
        case Kind::Edit: {
          auto* e = new QLineEdit(qs(text), extra);
          e->setMaximumWidth(60);
          // Connected after the box has its initial text, so filling it raises no command; later
          // changes do.
          QObject::connect(e, &QLineEdit::textChanged, extra,
                           [&, id] { rules.command(id, 0x300, edit_texts(), check_states()); });
          edits[id] = e;
          w = e;
          break;
        }
      }
      w->setObjectName(QString::number(id));
      row->addWidget(w);
    }
    row->addStretch();
    // Adds the panel as a new last row; the column span of -1 stretches it to the right edge.
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) grid->addWidget(extra, grid->rowCount(), 0, 1, -1);
  }
  rules.end_init();

  if (dlg.exec() != QDialog::Accepted) return false;
  const QString file = dlg.Chosen();
  if (file.isEmpty()) return false;
  chosen_path = us(file);
  return true;
}

// --- clock

uint32_t SteadyClock::tick_ms() {
  using namespace std::chrono;
  // The cast wraps after about 49.7 days. Unsigned subtraction still gives the right interval
  // across one wrap: from 4294967290 to 4 is 10 ms.
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// --- progress window

void ProgressFrame::start(const std::string& caption, const std::string& label1, const std::string& file_label,
                          const std::string& button) {
  // window_ refers to the owner's pointer, so a progress window made after this object is seen
  // here.
  if (!window_) return;
  window_->MainWindow = main_;
  window_->StartJob(caption);  // also clears the Cancel flag of the previous run
  window_->Label1->SetCaption(label1);
  window_->StatusBar1->SetPanelText(0, file_label);
  window_->StatusBar1->SetPanelText(1, "");
  window_->Button1->SetCaption(button);
}

void ProgressFrame::set_file_text(const std::string& text) {
  if (window_) window_->StatusBar1->SetPanelText(1, text);
}

void ProgressFrame::finish(const std::string& button) {
  if (!window_) return;
  window_->EndJob();
  window_->Button1->SetCaption(button);
}

void ProgressFrame::set_main_enabled(bool enabled) {
  if (main_) main_->setEnabled(enabled);
}
