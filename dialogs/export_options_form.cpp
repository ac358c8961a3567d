/*
 * Builds the export options window and carries values between its controls and a FormOptions that
 * lives elsewhere. The constructor creates, places and connects the controls; FormShow then puts
 * in the texts of the current language and the stored settings at each showing. From there a
 * setting takes one of two paths: some handlers write straight into the options, while the other
 * controls are read together by Button1Click. The flag updating_ is raised while code fills the
 * controls, and the handlers that test it then return without writing back. Options has to be set
 * before the window is shown, or the edits land in a fallback object.
 */
#include "dialogs/export_options_form.h"

#include <QKeyEvent>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "dialogs/option_rules.h"
#include "model/window_state.h"

using namespace vcl;
namespace dl = vrlp::dialogs;

namespace {

constexpr TColor kHeaderColour = RGBColor(128, 128, 128);

// The crossfade box's arrow keys, handed to the form.
class ArrowKeys : public QObject {
 public:
  // The filter is made a child of the widget passed as parent, so Qt deletes it with that widget
  // and nobody keeps a pointer to it.
  ArrowKeys(QObject* parent, TForm_Opcje2* form) : QObject(parent), form_(form) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      // Returning true swallows the key, so the edit field doesn't act on it as well; keys the
      // form declines go on to the field as usual.
      if (form_->Edit2KeyDown(k->key(), shift_state(k->modifiers()))) return true;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  TForm_Opcje2* form_;
};

// The first index is the language (0 English, 1 Polish), the second the box number. The same
// number indexes dl::kFillChars, so the two orders must agree or a box would set a character other
// than its caption says.
const char* const kFillCaptions[2][6] = {
    {"Dot '.'", "Dash '-'", "Underscore '_'", "Comma ','", "Plus '+'", "Tilde '~'"},
    {"Kropka '.'", "Kreska '-'", "Podkreśl. '_'", "Przecinek ','", "Plus '+'", "Tylda '~'"}};

}  // namespace

TForm_Opcje2::TForm_Opcje2(QWidget* owner) : TForm(owner, "Form_Opcje2") {
  QWidget* c = Client();
  SetCaption("opcje2");
  // The top of the row being laid out. The lambdas below capture it by reference, so the order of
  // the statements is the order of the sections from top to bottom.
  int y = 8;
  // Takes the pointers by reference because it creates both controls, and moves y past the header
  // itself.
  auto header = [&](TPanel*& panel, TLabel*& label, const char* pname, const char* lname) {
    panel = new TPanel(c, pname);
    panel->SetColor(kHeaderColour);
    panel->SetBounds(8, y, 584, 20);
    label = new TLabel(panel, lname);
    label->Font.Color = clWhite;
    label->Font.Bold = true;
    label->ApplyFont();
    label->move(6, 2);
    y += 24;
  };
  // Unlike header, box and label leave y alone so that several controls can share a row; the
  // caller adds the row height afterwards.
  auto box = [&](const char* name, int x = 16, int w = 570) {
    auto* b = new TCheckBox(c, name);
    b->SetBounds(x, y, w, 20);
    return b;
  };
  auto label = [&](const char* name, int x) {
    auto* l = new TLabel(c, name);
    l->move(x, y + 2);
    return l;
  };

  header(Panel1, Label1, "Panel1", "Label1");
  // These labels get no position here: where they go depends on the width of the header's caption,
  // which FitWidth measures once the language is known.
  auto scope = [](TPanel* panel, const char* name) {
    auto* l = new TLabel(panel, name);
    l->Font.Color = clWhite;
    l->ApplyFont();
    return l;
  };
  LabelFoldersScope = scope(Panel1, "LabelFoldersScope");
  CheckBox1 = box("CheckBox1");
  y += 22;
  CheckBox2 = box("CheckBox2");
  y += 22;
  CheckBox3 = box("CheckBox3");
  y += 26;

  header(Panel2, Label2, "Panel2", "Label2");
  LabelNamesScope = scope(Panel2, "LabelNamesScope");
  Label3 = label("Label3", 16);
  ComboBox1 = new TComboBox(c, "ComboBox1");
  ComboBox1->SetBounds(130, y, 456, 22);
  y += 26;
  CheckBox4 = box("CheckBox4");
  y += 24;
  Label7 = label("Label7", 16);
  for (int i = 0; i < 6; ++i) {
    FillChar[i] = new TCheckBox(c, "FillChar" + std::to_string(i + 1));
    // Three boxes to a row: i = 4 gives column 1, row 1, so x = 260 and 22 below y. The two rows
    // are why y then grows by 48.
    FillChar[i]->SetBounds(100 + (i % 3) * 160, y + (i / 3) * 22, 156, 20);
    FillChar[i]->OnClick = [this](QObject* s) { FillCharClick(s); };
  }
  y += 48;
  Label11 = label("Label11", 16);
  // Qt makes radio buttons exclusive among the children of one parent. The layouts and the octave
  // numberings therefore get a container each; in a shared one, choosing an octave would clear the
  // layout.
  auto* layouts = new QWidget(c);
  layouts->setGeometry(130, y, 456, 44);
  for (int i = 0; i < 4; ++i) {
    MusicalLayout[i] = new TRadioButton(layouts, "MusicalLayout" + std::to_string(i + 1));
    MusicalLayout[i]->SetBounds((i % 2) * 228, (i / 2) * 22, 224, 20);
    MusicalLayout[i]->SetCaption(dl::kKeyLayoutCaptions[size_t(i)]);
    MusicalLayout[i]->OnClick = [this, i](QObject*) { MusicalLayoutClick(i); };
  }
  y += 48;
  LabelOctaveNumbers = label("LabelOctaveNumbers", 16);
  auto* octaves = new QWidget(c);
  octaves->setGeometry(130, y, 456, 22);
  const char* const kr[3] = {"C-2 .. C8", "C-1 .. C9", "C0 .. C10"};
  for (int i = 0; i < 3; ++i) {
    RadioButtonKR[i] = new TRadioButton(octaves, "RadioButtonKR" + std::to_string(i + 1));
    RadioButtonKR[i]->SetBounds(i * 150, 0, 146, 20);
    RadioButtonKR[i]->SetCaption(kr[i]);
    RadioButtonKR[i]->OnClick = [this](QObject* s) { RadioButtonKR1Click(s); };
  }
  y += 28;

  header(Panel4, Label5, "Panel4", "Label5");
  CheckBox5 = box("CheckBox5");
  y += 26;

  header(Panel3, Label4, "Panel3", "Label4");
  CheckBox6 = box("CheckBox6");
  y += 24;
  Label6 = label("Label6", 16);
  Edit1 = new TEdit(c, "Edit1");
  Edit1->SetBounds(360, y, 226, 22);
  y += 28;

  header(Panel5, Label8, "Panel5", "Label8");
  CheckBox10 = box("CheckBox10");
  y += 24;
  Image3 = new TImage(c, "Image3");
  Image3->SetBounds(16, y, 20, 20);
  Label9 = label("Label9", 40);
  Label9->SetCaption("X-Fade:");
  Edit2 = new TEdit(c, "Edit2");
  Edit2->SetBounds(100, y, 90, 22);
  UpDown1 = new TUpDown(c, "UpDown1");
  UpDown1->SetBounds(192, y, 40, 22);
  // The crossfade is given to the samples of a bank as the bank is opened.
  LabelXFadeNote = label("LabelXFadeNote", 244);
  y += 28;

  header(Panel6, Label10, "Panel6", "Label10");
  CheckBox12 = box("CheckBox12");
  y += 26;

  header(Panel7, LabelEmuX, "Panel7", "LabelEmuX");
  CheckBoxEmuX = box("CheckBoxEmuX");
  y += 30;

  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("<OK>");
  Button1->SetBounds(255, y, 90, 26);
  // Enter is OK; Escape closes as the close box does (the window has no Cancel).
  Button1->Default = true;
  KeepInView = {Button1};
  // y is still the top of the button, so 36 leaves room for its 26 pixels and a margin of 10.
  // FitWidth later changes the width and keeps this height.
  SetClientSize(600, y + 36);

  Button1->OnClick = [this](QObject*) { Button1Click(); };
  ComboBox1->OnChange = [this](QObject*) { ComboBox1Change(); };
  CheckBox10->OnClick = [this](QObject*) { CheckBox10Click(); };
  UpDown1->OnClick = [this](QObject*, TUpDown::Direction d) { UpDown1Click(d); };
  Edit2->OnChange = [this](QObject*) { Edit2Change(); };
  Edit2->installEventFilter(new ArrowKeys(Edit2, this));
  OnShow = [this](QObject*) { FormShow(); };
}

FormOptions& TForm_Opcje2::options() {
  // Spares the handlers a null test. The object is static, so values written while Options is null
  // persist for the whole run and are seen by any other form of this class in the same state.
  static FormOptions none;
  return Options ? *Options : none;
}

void TForm_Opcje2::FormShow() {
  FormOptions& o = options();
  // Keeps the setters below from being taken for user input and written back into the options half
  // way through the filling.
  updating_ = 1;
  // Set at each showing, so the red of an earlier showing goes away once FHighlight is cleared.
  Panel3->SetColor(FHighlight ? clRed : kHeaderColour);
  // Any value but 1 counts as English, which also keeps the index into kFillCaptions within its
  // two rows.
  const int32_t language = o.FLanguage == 1 ? 1 : 0;
  const bool pl = language == 1;

  // The item texts depend on the language and the middle C setting, so the list is rebuilt. This
  // must come before the style is checked against Count() below.
  ComboBox1->Clear();
  for (const std::string& item : dl::wave_name_styles(language, o.settings.MiddleC)) ComboBox1->Add(item);
  CheckBox4->SetCaption(pl ? "Dodaj do oryginalnej nazwy pliku." : "Add to original Filename.");
  Label7->SetCaption("Separator:");
  Label11->SetCaption(pl ? "Układ muzyczny:" : "Musicial layout:");
  for (int i = 0; i < 6; ++i) FillChar[i]->SetCaption(kFillCaptions[language][i]);

  SetCaption(pl ? "Opcje eksportu" : "Export options");
  Label1->SetCaption(pl ? "AUTOMATYCZNE TWORZENIE KATALOGÓW:" : "AUTO CREATING DIRECTORIES:");
  CheckBox1->SetCaption(pl ? "Nazwa PARTITION X (tylko przy konwersji z Akai)."
                           : "1st Level: Name of PARTITION X (used when convert from AKAI)");
  CheckBox2->SetCaption(pl ? "Nazwa VOLUME, BANK, FILE." : "2nd Level: Name of VOLUME or FILE");
  CheckBox3->SetCaption(pl ? "Nazwa PROGRAM, PRESET, PATCH." : "3rd Level: Name of PROGRAM or PATCH");
  Label2->SetCaption(pl ? "EKSPORTOWANA/NAGRYWANA NAZWA PLIKU AUDIO:" : "EXPORTED/RECORDED NAME OF SAMPLE:");
  // The sample list's Convert items and the program writers' own sample
  // files are named and placed by their own rules.
  LabelFoldersScope->SetCaption(pl ? "KONWERTUJ i konwersja presetów; nie dla wpisanej nazwy pliku"
                                   : "CONVERT and presets' Convert; not to a typed file name");
  LabelNamesScope->SetCaption(pl ? "pliki sampli z KONWERTUJ i konwersji presetów"
                                 : "sample files of CONVERT and presets' Convert");
  Label3->SetCaption(pl ? "Styl nazwy pliku:" : "Filename style:");
  Label5->SetCaption(pl ? "STS PULSAR ANTI-POP ZABEZPIECZENIE:" : "STS PULSAR ANTI-POP PROTECTION:");
  CheckBox5->SetCaption(pl ? "Zastosuj przed nagłym startem sygnału próbki (0.5 ms cisza + 0.2 ms liniowe wzmacnianie)."
                           : "Apply FadeIn to samples to avoid clicks (0.5 ms Silent + 0.2 ms Linear Fade-In).");
  Label4->SetCaption(pl ? "USTAWIENIE KONWERSJI DO WUSIKSTATION:" : "WUSIKSTATION SETTINGS:");
  CheckBox6->SetCaption(pl ? "Automatycznie zapisuj pliki do katalogu Wusikstation."
                           : "Copy converted files automatically into Wusikstation DATA folder.");
  Label6->SetCaption(pl ? "Nazwa kategorii eksportowanych próbek (Folder):"
                        : "Category name for exported soundsets (Folder):");
  Label8->SetCaption(pl ? "GLOBALNE OPCJE PRZETWARZANIA SAMPLI:" : "GLOBAL SAMPLE DATA PROCESSING:");
  CheckBox10->SetCaption(pl ? "Użyj globalnego X-Fade (uwzględniane podczas podglądu sampla i jego zapisu)."
                            : "Automatically apply X-FADE to all looped samples");
  LabelXFadeNote->SetCaption(pl ? "Dotyczy banków otwieranych od teraz; otwarty bank bez zmian."
                                : "Acts on banks opened from now on; the open bank is left as it is.");
  LabelOctaveNumbers->SetCaption(pl ? "Numeracja oktaw" : "Octave numbering");
  Label10->SetCaption(pl ? "ZAPIS DO GIGASTUDIO:" : "GIGASTUDIO 1.0, 2.0 COMPATIBILITY:");
  CheckBox12->SetCaption(pl ? "Twórz zerowe sample dla pustych regionów."
                            : " Create empty samples for unmapped zones (to avoid crashes of GigaStudio) ");
  LabelEmuX->SetCaption(pl ? "OPCJE EMULATORX:" : "EMULATORX OPTIONS:");
  CheckBoxEmuX->SetCaption(pl ? "Twórz katalog nadrzędny EXB" : "Create parent EXB folder");
  Edit1->SetText(get_text(o.FWusikCategory));

  CheckBox1->SetChecked(o.FCreatePartition != 0);
  CheckBox2->SetChecked(o.FCreateVolume != 0);
  CheckBox3->SetChecked(o.FCreateProgram != 0);
  // A stored style outside the list shows as item 0: with 5 items, both 7 and -1 give 0. The
  // option itself keeps its value until OK.
  const int32_t style = o.FWaveNameStyle >= 0 && o.FWaveNameStyle < ComboBox1->Count() ? o.FWaveNameStyle : 0;
  ComboBox1->SetItemIndex(style);
  // Starts from greyed and unticked, so with style 0 the box stays off even if FWaveNameStyleAdd
  // is 1.
  CheckBox4->setEnabled(false);
  CheckBox4->SetChecked(false);
  if (style > 0) {
    CheckBox4->setEnabled(true);
    CheckBox4->SetChecked(o.FWaveNameStyleAdd == 1);
  }
  CheckBox5->SetChecked(o.FAntiPop != 0);
  CheckBox6->SetChecked(o.FCopyIntoWusik != 0);
  ShowXFadeLength();
  RefreshFillChars();
  for (int i = 0; i < 4; ++i) MusicalLayout[i]->SetChecked(o.FKeyLayout == i);
  for (int i = 0; i < 3; ++i) RadioButtonKR[i]->SetChecked(o.FOctaveNumbers == i);
  CheckBox10->SetChecked(o.FGlobalXFade != 0);
  CheckBox12->SetChecked(o.FGigaZero != 0);
  CheckBoxEmuX->SetChecked(o.FCreateEXBFolder != 0);
  updating_ = 0;
  // Called directly so that the crossfade controls are enabled or greyed to match the box, whether
  // or not setting the tick ran the handler.
  CheckBox10Click();
  // Comes last because it measures the captions set above.
  FitWidth();
}

void TForm_Opcje2::FitWidth() {
  // The Polish captions run longer than the English ones: the window grows
  // until every check box shows its whole caption.
  int need = 600;
  for (TCheckBox* b : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox10, CheckBox12,
                       CheckBoxEmuX}) {
    // A box grows but is not shrunk again, so after a showing with long captions the window stays
    // wide. At the built size 16 + 570 + 14 gives just the minimum of 600; a caption needing 700
    // gives 730.
    const int w = std::max(b->Width(), b->sizeHint().width());
    b->resize(w, b->Height());
    need = std::max(need, b->Left() + w + 14);
  }
  need = std::max(need, LabelXFadeNote->Left() + LabelXFadeNote->sizeHint().width() + 14);
  for (auto [header, scope] : {std::pair{Label1, LabelFoldersScope}, std::pair{Label2, LabelNamesScope}}) {
    scope->resize(scope->sizeHint());
    // The position is relative to the panel, which itself starts at x = 8; hence the extra 8 when
    // the needed width is worked out.
    scope->move(header->Left() + header->sizeHint().width() + 12, header->Top());
    need = std::max(need, 8 + scope->Left() + scope->Width() + 14);
  }
  // Leaves 8 pixels on both sides: a width of 600 gives the 584 the headers were built with.
  for (TPanel* p : {Panel1, Panel2, Panel3, Panel4, Panel5, Panel6, Panel7}) p->resize(need - 16, p->Height());
  Button1->move((need - Button1->Width()) / 2, Button1->Top());
  SetClientSize(need, ClientHeight());
}

void TForm_Opcje2::RefreshFillChars() {
  // The fill character is kept whatever the style: with the sample's own
  // name its box stays ticked, greyed, and shows what a style will use.
  const bool on = ComboBox1->ItemIndex() > 0;
  const char fill = options().FNameFillChar;
  for (int i = 0; i < 6; ++i) {
    FillChar[i]->setEnabled(on);
    // The ticks are derived from the one stored character, so at most one box is ticked if the
    // characters differ, and none if the stored one is not in the table.
    FillChar[i]->SetChecked(fill == dl::kFillChars[size_t(i)]);
  }
}

void TForm_Opcje2::ShowXFadeLength() {
  // The old value is restored instead of 0 because FormShow calls this while its own guard is up;
  // clearing it would let the rest of the filling reach the handlers.
  const uint8_t was = updating_;
  updating_ = 1;
  Edit2->SetText(std::to_string(options().FGlobalXFadeValue));
  updating_ = was;
}

// Adjusts the dependent boxes to the style picked but doesn't store it. Picking item 0 drops the
// tick of CheckBox4, and going back to another style doesn't bring it back.
void TForm_Opcje2::ComboBox1Change() {
  if (updating_) return;
  const bool on = ComboBox1->ItemIndex() > 0;
  CheckBox4->setEnabled(on);
  if (!on) CheckBox4->SetChecked(false);
  RefreshFillChars();
}

void TForm_Opcje2::FillCharClick(QObject* sender) {
  if (updating_) return;
  for (int i = 0; i < 6; ++i)
    if (sender == FillChar[i])
      options().FNameFillChar = dl::toggle_fill_char(options().FNameFillChar, dl::kFillChars[size_t(i)]);
  // The click has already changed the box on screen, so all six are set again from the option;
  // this also unticks the box of the previous character.
  RefreshFillChars();
}

void TForm_Opcje2::MusicalLayoutClick(int layout) {
  if (updating_) return;
  options().FKeyLayout = layout;
  // The note names are derived from the layout, so they are refilled along with it; otherwise the
  // two options would disagree.
  fill_note_names(options().FNoteNames, layout);
}

void TForm_Opcje2::RadioButtonKR1Click(QObject* sender) {
  if (updating_) return;
  for (int i = 0; i < 3; ++i)
    if (sender == RadioButtonKR[i]) options().FOctaveNumbers = i;
}

// Changes what is enabled and stores nothing, which is why it needs no updating_ test and FormShow
// can call it.
void TForm_Opcje2::CheckBox10Click() {
  const bool on = CheckBox10->Checked();
  for (QWidget* w : std::initializer_list<QWidget*>{Image3, Label9, Edit2, UpDown1}) w->setEnabled(on);
}

void TForm_Opcje2::UpDown1Click(TUpDown::Direction button) {
  // A reference into the options, so the step is stored at once; the field is then rewritten from
  // the stored value.
  int32_t& v = options().FGlobalXFadeValue;
  v = dl::step_xfade_length(v, button == TUpDown::btNext ? 1 : -1);
  ShowXFadeLength();
}

// Runs as the user types and leaves the text alone, so the field can show something other than the
// stored length until the next step or showing rewrites it.
void TForm_Opcje2::Edit2Change() {
  if (updating_) return;
  int32_t v = 0;
  // A text that is no number leaves the length as it was.
  if (dl::parse_xfade_length(Edit2->Text(), v)) options().FGlobalXFadeValue = v;
}

// False hands the key back to the edit field, so typing and moving the caret still work. Alt with
// Down, for instance, passes a step of -100.
bool TForm_Opcje2::Edit2KeyDown(int key, int shift) {
  if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
  const int32_t step = (shift & ssAlt) ? 100 : 1;
  int32_t& v = options().FGlobalXFadeValue;
  v = dl::step_xfade_length(v, key == Qt::Key_Up ? step : -step);
  ShowXFadeLength();
  return true;
}

// Collects the settings that wait for OK. The crossfade length, fill character, layout and octave
// numbering are not read here, as their handlers have stored them already.
void TForm_Opcje2::Button1Click() {
  FormOptions& o = options();
  Screen()->SetCursor(crHourGlass);
  o.FCreatePartition = CheckBox1->Checked() ? 1 : 0;
  o.FCreateVolume = CheckBox2->Checked() ? 1 : 0;
  o.FCreateProgram = CheckBox3->Checked() ? 1 : 0;
  // With nothing selected the index is -1, which is stored as style 0. The style has to be stored
  // before the next line, which passes it on.
  o.FWaveNameStyle = std::max(ComboBox1->ItemIndex(), 0);
  o.FWaveNameStyleAdd = dl::wave_name_style_add(o.FWaveNameStyle, CheckBox4->Checked());
  o.FAntiPop = CheckBox5->Checked() ? 1 : 0;
  o.FCopyIntoWusik = CheckBox6->Checked() ? 1 : 0;
  // Clears the whole array first, so no tail of a longer earlier name is left behind a shorter
  // one.
  std::memset(o.FWusikCategory, 0, sizeof o.FWusikCategory);
  set_text(o.FWusikCategory, dl::category_name(Edit1->Text()));
  o.FGlobalXFade = CheckBox10->Checked() ? 1 : 0;
  o.FGigaZero = CheckBox12->Checked() ? 1 : 0;
  o.FCreateEXBFolder = CheckBoxEmuX->Checked() ? 1 : 0;
  Screen()->SetCursor(crDefault);
  Close();
}
