// The conversion services of convert/interfaces.h over the real window:
// the bank list, the save dialog with its extra option panel, the clock,
// and the progress window's frame.
#pragma once
#include <cstdint>
#include <string>

#include "app/convert/dest_keys.h"
#include "app/convert/interfaces.h"
#include "app/convert/names.h"
#include "app/form_state.h"
#include "formats/dls_giga/giga.h"
#include "platform/vcl/vcl.h"

class TForm4;

// ListBox1 as the driver sees it.
class ListBoxBankList : public vrlp::convert::IBankList {
 public:
  explicit ListBoxBankList(vcl::TListBox* list) : list_(list) {}
  int count() const override;
  std::string text(int i) const override;
  bool selected(int i) const override;
  void set_selected(int i, bool on) override;
  void set_current(int i) override;
  int current() const override;

 private:
  vcl::TListBox* list_;
};

// A non-native file dialog; the templates' extra controls sit in a panel
// below it and follow the value rules of SaveDialogRules.
class QtSaveDialog : public vrlp::convert::ISaveDialog {
 public:
  QtSaveDialog(TForm1State& form, QWidget* parent) : form_(form), parent_(parent) {}
  bool run(const vrlp::convert::SaveDialogRequest& request, std::string& chosen_path) override;
  vrlp::formats::DialogChoices choices;  // kept from one dialog to the next

 private:
  TForm1State& form_;
  QWidget* parent_;
};

class SteadyClock : public vrlp::convert::IClock {
 public:
  uint32_t tick_ms() override;
};

// The progress window's captions and end state, and the main window's
// input while a run goes on.
class ProgressFrame : public vrlp::convert::IProgressFrame {
 public:
  ProgressFrame(TForm4*& window, QWidget* main) : window_(window), main_(main) {}
  void start(const std::string& caption, const std::string& label1, const std::string& file_label,
             const std::string& button) override;
  void set_file_text(const std::string& text) override;
  void finish(const std::string& button) override;
  void set_main_enabled(bool enabled) override;

 private:
  TForm4*& window_;
  QWidget* main_;
};

// What the main window keeps for conversions.
struct ConvertBinding {
  ConvertBinding(TForm1State& form, vcl::TListBox* list, TForm4*& progress, QWidget* main)
      : banks(list), dialog(form, main), frame(progress, main) {}
  ListBoxBankList banks;
  QtSaveDialog dialog;
  SteadyClock clock;
  ProgressFrame frame;
  vrlp::convert::DestMenus menus;
  // The running ids of written DLS and GigaStudio files (drawn when the
  // window is made): lent to every conversion run and to the audition.
  GIGA ids;
};
