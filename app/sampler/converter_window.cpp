#include "app/sampler/converter_window.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <cmath>
#include <cstdio>

#include "app/sampler/converter_art.h"
#include "app/vst/column_menu.h"
#include "app/vst/fx_rack_window.h"
#include "app/vst/vst_windows.h"
#include "platform/host.h"
#include "plugins/asio_engine.h"
#include "plugins/manual_event.h"
#include "plugins/sampler_plugin_host.h"
#include "plugins/vst_folders.h"

namespace vrlp::sampler {

namespace cv = vrlp::conv;

namespace {

QPointer<ConverterWindow> g_window;

struct MenuText {
  int32_t id;  // the command, or 0 for a submenu named by item
  const char* item;
  const char* english;
  const char* polish;
};
// The captions of the plug-in menus and the zone menu in both languages.
const MenuText kMenuTexts[] = {
    {1071, nullptr, "Sampling...", "Samplowanie..."},
    {1075, nullptr, "VST Load...", "Wczytaj VST..."},
    {0, "VstInstruments", "VST Instruments", "Instrumenty VST"},
    {1023, nullptr, "VST Show plugin", "Pokaż okno wtyczki VST"},
    {1024, nullptr, "VST Hide plugin", "Ukryj okno wtyczki VST"},
    {1025, nullptr, "VST Remove plugin", "Usuń wtyczkę VST"},
    {1080, nullptr, "VST Rack...", "Efekty VST..."},
    {1077, nullptr, "VST Folders...", "Katalogi VST..."},
    {0, "Normalize", "Normalize", "Normalizacja"},
    {1310, nullptr, "Off", "Wyłączona"},
    {1064, nullptr, "Patch", "Całe brzmienie"},
    {1029, nullptr, "Sample", "Każda próbka"},
    {1307, nullptr, "Sample + Volume Info", "Każda próbka + informacja o głośności"},
    {0, "Recover", "Recover Level", "Przywracanie poziomu"},
    {1028, nullptr, "Velocity", "Według dynamiki"},
    {0, "Mono", "Mono", "Eksport mono"},
    {1030, nullptr, "Left", "Lewy kanał"},
    {1073, nullptr, "Right", "Prawy kanał"},
    {0, "AutoTrim", "Auto Trim", "Automatyczne przycinanie"},
    {1311, nullptr, "On", "Włączone"},
    {1305, nullptr, "Auto Clip", "Automatyczne obcinanie"},
    {1301, nullptr, "Manual Start", "Ręczny start"},
    {1302, nullptr, "Manual Stop", "Ręczne zatrzymanie"},
    {0, "AsioDriver", "ASIO Driver", "Sterownik ASIO"},
    {1068, nullptr, "ASIO Control Panel", "Panel sterowania ASIO"},
    {0, "AsioRecord", "ASIO Record Channel", "Kanał nagrywania ASIO"},
    {0, "AsioMonitor", "ASIO Monitor Channel", "Kanał odsłuchu ASIO"},
    {0, "MidiOutput", "MIDI Output", "Wyjście MIDI"},
    {1076, nullptr, "MIDI Input...", "Wejście MIDI..."},
    {0, "MidiChannels", "MIDI Send Channels", "Kanały wysyłania MIDI"},
    {0, "MidiLatency", "MIDI Latency", "Opóźnienie MIDI"},
    {0, "TempFolder", "Temporary Folder", "Katalog tymczasowy"},
    {1062, nullptr, "Set temporary folder...", "Ustaw katalog tymczasowy..."},
    {1063, nullptr, "Use system TEMP folder", "Użyj systemowego katalogu TEMP"},
    {1351, nullptr, "Disable ASIO Latency Compensation", "Wyłącz kompensację opóźnienia ASIO"},
    {1350, nullptr, "Disable VST Plugin Delay Compensation", "Wyłącz kompensację opóźnienia wtyczek VST"},
    {1031, nullptr, "VST Wait for Disk Streaming", "VST: czekaj na strumieniowanie z dysku"},
    {1352, nullptr, "VST Offline Processing", "VST: przetwarzanie offline"},
    {1027, nullptr, "Close", "Zamknij"},
    {1303, nullptr, "Open...", "Otwórz..."},
    {1304, nullptr, "Save...", "Zapisz..."},
    {1103, nullptr, "Zone Split", "Podziel strefę"},
    {1104, nullptr, "Zone Delete", "Usuń strefę"},
    {1106, nullptr, "2 Splits", "2 podziały"},
    {1107, nullptr, "3 Splits", "3 podziały"},
    {1108, nullptr, "4 Splits", "4 podziały"},
    {1109, nullptr, "5 Splits", "5 podziałów"},
    {1110, nullptr, "6 Splits", "6 podziałów"},
    {1111, nullptr, "7 Splits", "7 podziałów"},
    {1112, nullptr, "8 Splits", "8 podziałów"},
    {1113, nullptr, "12 Splits", "12 podziałów"},
    {1114, nullptr, "16 Splits", "16 podziałów"},
    {1115, nullptr, "24 Splits", "24 podziały"},
    {1116, nullptr, "32 Splits", "32 podziały"},
    {1117, nullptr, "Select All Zones", "Zaznacz wszystkie strefy"},
    {1118, nullptr, "Deselect All Zones", "Odznacz wszystkie strefy"},
    {1119, nullptr, "Clear All Zones", "Wyczyść wszystkie strefy"},
};

// "Post Record 0.5 sec." of the auto-trim items 1320 ... 1340.
std::string post_record_caption(int32_t id, bool polish) {
  static const std::pair<int32_t, const char*> kSeconds[] = {{1320, "0"}, {1321, "0.5"}, {1322, "1"},
                                                             {1323, "1.5"}, {1324, "2"}, {1326, "3"},
                                                             {1328, "4"}, {1330, "5"}, {1340, "10"}};
  for (const auto& [tag, seconds] : kSeconds)
    if (tag == id) return polish ? std::string("Nagrywaj jeszcze ") + seconds + " s" : std::string("Post Record ") + seconds + " sec.";
  return {};
}

constexpr uint32_t kShift = 0x04, kControl = 0x08;

uint32_t key_flags(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? kShift : 0) | (m & Qt::ControlModifier ? kControl : 0);
}

QFont make_font(int pixels, bool bold, const char* face = "Tahoma") {
  QFont f(face);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}


// The client area: paints the offscreen image and hands the mouse on.
class CanvasWidget : public QWidget {
 public:
  explicit CanvasWidget(ConverterWindow* w) : QWidget(w->Client()), w_(w) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(0, 0, cv::kClientWidth, cv::kClientHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, w_->offscreen());
  }
  // The pointer stays with the canvas from a press to its release as Qt
  // keeps it with the widget pressed; no explicit grab, which would outlive
  // a press that opens a menu or a dialog (the menu takes the release) and
  // keep every later click, in the dialog or any window, for the canvas.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    w_->mouse_down(e->button() == Qt::RightButton, key_flags(e->modifiers()), int(e->position().x()),
                   int(e->position().y()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    w_->mouse_move(key_flags(e->modifiers()), int(e->position().x()), int(e->position().y()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    w_->mouse_up(e->button() == Qt::RightButton, key_flags(e->modifiers()), int(e->position().x()),
                 int(e->position().y()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (const uint32_t vk = virtual_key(e->key())) w_->key_down(vk);
  }

 private:
  ConverterWindow* w_;
};

// The messages a sampling run waits through: the window's events, with the
// keys pressed meanwhile handed to the run.
class WindowPump final : public TakePump {
 public:
  explicit WindowPump(ConverterWindow& w) : w_(w) {}
  void pump(const std::function<void(uint32_t)>& key) override {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (uint32_t vk : w_.take_run_keys()) key(vk);
  }
  bool wait(ManualResetEvent& event, uint32_t ms) override {
    QElapsedTimer t;
    t.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (event.wait_for(std::min<uint32_t>(ms, 5))) return true;
    } while (t.elapsed() < qint64(ms));
    return event.is_set();
  }
  void sleep(uint32_t ms) override {
    QElapsedTimer t;
    t.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QThread::msleep(std::min<uint32_t>(ms, 5));
    } while (t.elapsed() < qint64(ms));
  }

 private:
  ConverterWindow& w_;
};

}  // namespace

uint32_t virtual_key(int k) {
  switch (k) {
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_L: return 0x4C;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_R: return 0x52;
    case Qt::Key_N: return 0x4E;
    default: return 0;
  }
}

ConverterWindow::ConverterWindow(QWidget* owner, VSTCONVERTER& vc, MainWindowLinks links)
    : vcl::TForm(owner, "VSTConverterWindow"), vc_(vc), links_(std::move(links)),
      image_(cv::kImageWidth, cv::kImageHeight, QImage::Format_RGB32) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  Client()->setFixedSize(cv::kClientWidth, cv::kClientHeight);
  // The window cannot be resized: its client area stays 828 x 566.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  canvas_ = new CanvasWidget(this);
  image_.fill(Qt::black);
  editor_windows_ = std::make_unique<app::VstEditorWindows>(this);
  file_dialogs_ = std::make_unique<app::VstFileDialogs>(this);
  SamplerPluginHost& host = sampler_plugin_host();
  host.windows = editor_windows_.get();
  host.dialogs = file_dialogs_.get();
  host.caption = vc_.window_title;
  vc_.samplerate_changed = [](double) {
    sampler_plugin_host().samplerate_changed();
    fx_rack().UpdateSampleRate();
  };
  build_menus();
  pump_ = std::make_unique<WindowPump>(*this);
  QObject::connect(&timer11_, &QTimer::timeout, this, [this] { timer_tick(11); });
  QObject::connect(&timer33_, &QTimer::timeout, this, [this] { timer_tick(33); });
}

ConverterWindow::~ConverterWindow() {
  SamplerPluginHost& host = sampler_plugin_host();
  if (host.windows == editor_windows_.get()) host.windows = nullptr;
  if (host.dialogs == file_dialogs_.get()) host.dialogs = nullptr;
  if (vc_.view == this) vc_.view = nullptr;
  if (vc_.shell == this) vc_.shell = nullptr;
  if (vc_.take_pump == pump_.get()) vc_.take_pump = nullptr;
}

uint32_t ConverterWindow::now_ms() const {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return uint32_t(clock.elapsed()) + 1;
}

// --- opening and closing

ConverterWindow* converter_window() { return g_window.data(); }

namespace {
const char* const kTitles[3][2] = {{"VSTi Converter", "Konwerter VSTi"},
                                   {"HARDWARE Converter", "Konwerter sprzętowy"},
                                   {"VSTi Converter (Real-Time)", "Konwerter VSTi (czas rzeczywisty)"}};
}  // namespace

std::string converter_title(int mode, int32_t language) {
  if (mode < 0 || mode > 2) return {};
  return kTitles[mode][language == 1 ? 1 : 0];
}

void set_converter_language(VSTCONVERTER& vc, int32_t language) {
  vc.language = language;
  for (const auto& t : kTitles)
    if (vc.window_title == t[0] || vc.window_title == t[1]) vc.window_title = t[language == 1 ? 1 : 0];
  sampler_plugin_host().caption = vc.window_title;
  if (ConverterWindow* w = g_window.data()) {
    w->update_title();
    w->redraw();
  }
}

ConverterWindow* show_converter_window(QWidget* owner, VSTCONVERTER& vc, const MainWindowLinks& links) {
  if (ConverterWindow* w = g_window.data()) {
    w->Show();
    w->activateWindow();
    w->SetCaption(vc.window_title);
    w->compose();
    w->present();
    w->rescan_plugins();
    return w;
  }
  static bool first = true;
  if (first) {
    vc.init_window_state();
    first = false;
  }
  auto* w = new ConverterWindow(owner, vc, links);
  g_window = w;
  vc.view = w;
  vc.shell = w;
  vc.take_pump = w->pump();
  vc.window = 1;
  vc.sync_rate_buttons();
  vc.sync_knobs();
  vc.buttons[cv::kMidiIn].state = w->midi_in_open() ? 1 : 0;
  w->SetCaption(vc.window_title);
  w->setWindowIcon(QIcon(QPixmap::fromImage(converter_art().lamp)));
  w->compose();
  w->Show();
  // The place is the client area's, kept when the window closed: the frame's
  // corner would put a window that is not yet framed the title bar's height
  // higher each time it opens.
  if (vc.window_x || vc.window_y) {
    w->setGeometry(QRect(QPoint(vc.window_x, vc.window_y), w->geometry().size()));
  } else if (QScreen* s = w->screen()) {
    const QRect a = s->availableGeometry();
    w->move(a.x() + std::max(0, (a.width() - w->width()) / 2), a.y() + std::max(0, (a.height() - w->height()) / 2));
  }
  w->fit_to_screen();
  w->present();
  w->rescan_plugins();
  w->start_timers();
  if (vc.reopen_rack) w->open_rack();
  if (vc.reopen_editor && sampler_plugin_host().plugin.loaded()) sampler_plugin_host().create_window();
  return w;
}

void ConverterWindow::fit_to_screen() {
  // On a screen smaller than the window (800 x 600) the client scrolls
  // inside a window that fits, frame and all; the fixed size would keep it whole.
  // A window that lies inside the work area stays where it is.
  if (vcl::Screen()->WorkAreaOf(screen()).contains(frameGeometry())) return;
  layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
  FitToScreen();
  if (!Scrolled()) layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void ConverterWindow::closeEvent(QCloseEvent* e) {
  if (vc_.sampling_active) {
    e->ignore();
    return;
  }
  timer11_.stop();
  timer33_.stop();
  vc_.reopen_rack = rack_open() ? 1 : 0;
  vc_.window_x = geometry().x();
  vc_.window_y = geometry().y();
  // The held notes are let go while the devices still run: a note-off sent
  // to a stopped device would start it again.
  vc_.all_notes_off();
  vc_.asio_stop();
  SamplerPluginHost& host = sampler_plugin_host();
  vc_.reopen_editor = host.plugin.window ? 1 : 0;
  host.vst_close_window();
  close_rack();
  vc_.close_midi_output();
  vc_.window = 0;
  if (vc_.view == this) vc_.view = nullptr;
  if (vc_.shell == this) vc_.shell = nullptr;
  if (vc_.take_pump == pump_.get()) vc_.take_pump = nullptr;
  vcl::TForm::closeEvent(e);
  if (links_.closed) links_.closed();
}

void ConverterWindow::start_timers() {
  timer11_.start(50);
  timer33_.start(900);
}

void ConverterWindow::timer_tick(int id) {
  vc_.release_timed_notes(now_ms());
  if (id == 11 && meter_due_.exchange(false)) draw_meter_now();
  if (vc_.hardware_mode.load() || !vc_.sampling_active) {
    if (id == 11) {
      vc_.plugin_idle();
      fx_rack().idle();
      sampler_plugin_host().run_pending_close();
    } else {
      update_title();
    }
  }
}

void ConverterWindow::update_title() {
  std::string title = vc_.window_title;
  if (vc_.engine_running && vc_.buttons[cv::kAudio].state) {
    float load = 0, rate = 0;
    int32_t block = 0;
    vrasioGetCpu(&load, &rate, &block);
    if (!(rate > 0)) return;
    title = cv::title_line(vc_.window_title, vc_.driver_name, rate, block, load, vc_.status_suffix, polish());
  } else if (vc_.audio_problem != VSTCONVERTER::AudioProblem::None) {
    title += "  :  " + vc_.audio_problem_text();
  }
  SetCaption(title);
}

// --- SamplerView

void ConverterWindow::redraw() {
  compose();
  present();
}

void ConverterWindow::draw_meter() { meter_due_.store(true); }

void ConverterWindow::set_busy_cursor(bool busy) { set_cursor(busy ? HourGlass : Arrow); }

void ConverterWindow::stop_main_playback() {
  if (links_.stop_playback) links_.stop_playback();
}

void ConverterWindow::device_menus_changed() {
  // A device command runs inside a click of the items the refill replaces:
  // the refill waits until the click is over.
  if (in_command_) QTimer::singleShot(0, this, [this] { fill_device_menus(); });
  else fill_device_menus();
}

int ConverterWindow::message_box(const std::string& text, const std::string& caption, int flags) {
  return vrlp::message_box(text, caption, flags);
}

void ConverterWindow::set_cursor(Cursor c) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (c) {
    case HourGlass: shape = Qt::WaitCursor; break;
    case SizeNS: shape = Qt::SizeVerCursor; break;
    case SizeWE: shape = Qt::SizeHorCursor; break;
    case Hand: shape = Qt::PointingHandCursor; break;
    case Audition: shape = Qt::CrossCursor; break;
    default: break;
  }
  canvas_->setCursor(shape);
}

bool ConverterWindow::choose_zones_file(bool save, const std::string& folder, std::string& path) {
  if (ZonesDialogOverride) return ZonesDialogOverride(save, path);
  vcl::TFileDialog d;
  d.Title = save ? "Save Zones..." : "Open Zones...";
  d.Filter = "Zone layout|*.zon";
  d.DefaultExt = "zon";
  d.InitialDir = folder;
  if (!d.Execute(this, save) || d.FileName.empty()) return false;
  path = d.FileName;
  return true;
}

bool ConverterWindow::browse_folder(const std::string& title, std::string& target) {
  std::string chosen = target;
  bool ok = false;
  if (FolderDialogOverride) {
    ok = FolderDialogOverride(chosen);
  } else {
    const QString f = vcl::ChooseFolder(this, vcl::qs(title), vcl::qs(target));
    ok = !f.isEmpty();
    chosen = vcl::us(f);
  }
  if (ok) target = chosen;
  return ok;
}

bool ConverterWindow::rack_open() const { return app::rack_window() != nullptr; }

void ConverterWindow::open_rack() {
  // The top buttons stay in sight: the rack opened over them would hide
  // their captions, the "VST Rack" button that closes it among them.
  const QRect buttons(canvas_->mapToGlobal(QPoint(0, 0)), QSize(cv::kClientWidth, kHeaderHeight));
  app::show_rack(this, isVisible() ? buttons : QRect());
}

void ConverterWindow::close_rack() {
  if (app::FxRackWindow* r = app::rack_window()) r->close();
}

void ConverterWindow::rescan_plugins() {
  set_cursor(HourGlass);
  vc_.scan_plugin_folders(vst_folders());
  if (app::FxRackWindow* r = app::rack_window()) {
    fx_rack().enum_vst_effects();
    fx_rack().build_menus();
    r->rebuild_menus();
  }
  for (vcl::TPopupMenu* m : {menu1065_.get(), menu1066_.get()})
    if (vcl::TMenuItem* instruments = m->Find("VstInstruments"); instruments && instruments->menu())
      app::fill_plugin_menu(instruments->menu(), vc_, [this](int32_t id) { command(id); });
  set_cursor(Arrow);
}

// --- events

void ConverterWindow::mouse_down(bool right, uint32_t keys, int x, int y) {
  set_cursor(Arrow);
  if (right) vc_.on_right_down(keys, x, y);
  else vc_.on_left_down(keys, x, y);
  if (g_window == this && vc_.window) redraw();
}

void ConverterWindow::mouse_move(uint32_t keys, int x, int y) {
  vc_.on_mouse_move(keys, x, y);
  redraw();
}

void ConverterWindow::mouse_up(bool right, uint32_t keys, int x, int y) {
  if (right) vc_.on_right_up(keys, x, y);
  else vc_.on_left_up(keys, x, y);
  redraw();
}

void ConverterWindow::key_down(uint32_t vk) {
  if (vc_.sampling_active) {
    run_keys_.push_back(vk);
    return;
  }
  vc_.on_key(vk);
  redraw();
}

std::vector<uint32_t> ConverterWindow::take_run_keys() {
  std::vector<uint32_t> keys;
  keys.swap(run_keys_);
  return keys;
}

void ConverterWindow::process_messages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void ConverterWindow::command(int32_t id) {
  in_command_ = true;
  vc_.on_command(id);
  in_command_ = false;
  if (g_window == this && vc_.window) redraw();
}

// --- menus

vcl::TPopupMenu* ConverterWindow::Menu(int32_t menu) const {
  return menu == 1065 ? menu1065_.get() : menu == 1066 ? menu1066_.get() : menu == 1100 ? menu1100_.get() : nullptr;
}

vcl::TMenuItem* ConverterWindow::MenuItem(int32_t menu, int32_t id) const {
  std::function<vcl::TMenuItem*(vcl::TMenuItem*)> find = [&](vcl::TMenuItem* m) -> vcl::TMenuItem* {
    for (int i = 0; i < m->Count(); ++i) {
      vcl::TMenuItem* c = m->Item(i);
      if (!c) continue;
      if (c->Tag == id && c->Count() == 0) return c;
      if (auto* f = find(c)) return f;
    }
    return nullptr;
  };
  vcl::TPopupMenu* m = Menu(menu);
  return m ? find(m) : nullptr;
}

void ConverterWindow::build_menus() {
  auto item = [this](vcl::TMenuItem* parent, const std::string& caption, int32_t id) {
    auto* i = new vcl::TMenuItem("Item" + std::to_string(id), caption);
    i->Tag = id;
    if (id) i->OnClick = [this](vcl::TMenuItem* s) { command(s->Tag); };
    parent->Add(i);
    return i;
  };
  auto sub = [](vcl::TMenuItem* parent, const std::string& caption, const std::string& name) {
    auto* s = new vcl::TMenuItem(name, caption);
    parent->Add(s);
    return s;
  };
  auto plugin_menu = [&](int32_t number) {
    auto m = std::make_unique<vcl::TPopupMenu>("Menu" + std::to_string(number));
    vcl::TMenuItem* sampling = item(m.get(), "Sampling...", 1071);
    if (!links_.run_sampling) sampling->OnClick = nullptr;
    m->AddSeparator();
    item(m.get(), "VST Load...", 1075);
    // "VST Instruments": filled from the plug-in folders (a QMenu of its own).
    vcl::TMenuItem* instruments = sub(m.get(), "VST Instruments", "VstInstruments");
    instruments->Add(new vcl::TMenuItem("VstInstrumentsPlaceholder"));
    instruments->Clear();
    item(m.get(), "VST Show plugin", 1023);
    item(m.get(), "VST Hide plugin", 1024);
    item(m.get(), "VST Remove plugin", 1025);
    item(m.get(), "VST Rack...", 1080);
    item(m.get(), "VST Folders...", 1077);
    m->AddSeparator();
    vcl::TMenuItem* normalize = sub(m.get(), "Normalize", "Normalize");
    item(normalize, "Off", 1310);
    item(normalize, "Patch", 1064);
    item(normalize, "Sample", 1029);
    item(normalize, "Sample + Volume Info", 1307);
    vcl::TMenuItem* recover = sub(m.get(), "Recover Level", "Recover");
    item(recover, "Velocity", 1028);
    vcl::TMenuItem* mono = sub(m.get(), "Mono", "Mono");
    item(mono, "Left", 1030);
    item(mono, "Right", 1073);
    vcl::TMenuItem* trim = sub(m.get(), "Auto Trim", "AutoTrim");
    item(trim, "On", 1311);
    trim->AddSeparator();
    for (int32_t id : {1320, 1321, 1322, 1323, 1324, 1326, 1328, 1330, 1340}) item(trim, post_record_caption(id, false), id);
    item(m.get(), "Auto Clip", 1305);
    item(m.get(), "Manual Start", 1301);
    item(m.get(), "Manual Stop", 1302);
    m->AddSeparator();
    sub(m.get(), "ASIO Driver", "AsioDriver");
    item(m.get(), "ASIO Control Panel", 1068);
    sub(m.get(), "ASIO Record Channel", "AsioRecord");
    sub(m.get(), "ASIO Monitor Channel", "AsioMonitor");
    m->AddSeparator();
    sub(m.get(), "MIDI Output", "MidiOutput");
    item(m.get(), "MIDI Input...", 1076);
    vcl::TMenuItem* channels = sub(m.get(), "MIDI Send Channels", "MidiChannels");
    for (int32_t c = 0; c < 16; ++c) item(channels, std::to_string(c + 1), 6200 + c);
    vcl::TMenuItem* latency = sub(m.get(), "MIDI Latency", "MidiLatency");
    for (int32_t id = 7000; id <= 7040; ++id) {
      char text[32];
      std::snprintf(text, sizeof text, "%g [ms]", (id - 7000) * 0.5);
      item(latency, text, id);
    }
    item(latency, "25 [ms]", 7050);
    item(latency, "50 [ms]", 7100);
    item(latency, "100 [ms]", 7200);
    m->AddSeparator();
    vcl::TMenuItem* temp = sub(m.get(), "Temporary Folder", "TempFolder");
    vcl::TMenuItem* path = item(temp, vc_.TempFolder, 1061);
    path->OnClick = nullptr;
    item(temp, "Set temporary folder...", 1062);
    item(temp, "Use system TEMP folder", 1063);
    item(m.get(), "Disable ASIO Latency Compensation", 1351);
    item(m.get(), "Disable VST Plugin Delay Compensation", 1350);
    item(m.get(), "VST Wait for Disk Streaming", 1031);
    item(m.get(), "VST Offline Processing", 1352);
    m->AddSeparator();
    item(m.get(), "Close", 1027);
    m->OnPopup = [this](vcl::TPopupMenu*) {
      apply_language();
      fill_device_menus();  // the drivers and channels as they are now
      apply_menu_checks();
    };
    return m;
  };
  menu1065_ = plugin_menu(1065);
  menu1066_ = plugin_menu(1066);

  menu1100_ = std::make_unique<vcl::TPopupMenu>("Menu1100");
  vcl::TMenuItem* z = menu1100_.get();
  item(z, "Open...", 1303);
  item(z, "Save...", 1304);
  z->AddSeparator();
  item(z, "Zone Split", 1103);
  item(z, "Zone Delete", 1104);
  z->AddSeparator();
  for (int32_t n = 2; n <= 8; ++n) item(z, std::to_string(n) + " Splits", 1104 + n);
  item(z, "12 Splits", 1113);
  item(z, "16 Splits", 1114);
  item(z, "24 Splits", 1115);
  item(z, "32 Splits", 1116);
  z->AddSeparator();
  item(z, "Select All Zones", 1117);
  item(z, "Deselect All Zones", 1118);
  z->AddSeparator();
  item(z, "Clear All Zones", 1119);
  menu1100_->OnPopup = [this](vcl::TPopupMenu*) { apply_language(); };
  fill_device_menus();
  apply_language();
}

void ConverterWindow::apply_language() {
  const bool pl = polish();
  std::function<void(vcl::TMenuItem*)> walk = [&](vcl::TMenuItem* m) {
    for (int i = 0; i < m->Count(); ++i) {
      vcl::TMenuItem* c = m->Item(i);
      if (!c) continue;
      for (const MenuText& t : kMenuTexts)
        if (t.id ? c->Tag == t.id && c->Count() == 0 : t.item && c->Name == t.item) c->SetCaption(pl ? t.polish : t.english);
      if (const std::string post = post_record_caption(c->Tag, pl); !post.empty() && c->Count() == 0) c->SetCaption(post);
      walk(c);
    }
  };
  for (vcl::TPopupMenu* m : {menu1065_.get(), menu1066_.get(), menu1100_.get()})
    if (m) walk(m);
}

void ConverterWindow::fill_device_menus() {
  for (vcl::TPopupMenu* m : {menu1065_.get(), menu1066_.get()}) {
    if (!m) continue;
    auto fill = [this, m](const char* name, const std::vector<VSTCONVERTER::MENU_ITEM>& items) {
      vcl::TMenuItem* s = m->Find(name);
      if (!s) return;
      s->Clear();
      for (const auto& it : items) {
        auto* i = new vcl::TMenuItem("Item" + std::to_string(it.id), it.text);
        i->Tag = it.id;
        if (it.enabled) i->OnClick = [this](vcl::TMenuItem* x) { command(x->Tag); };
        s->Add(i);
        i->SetEnabled(it.enabled);
        if (it.checked) i->SetChecked(true);
      }
    };
    fill("AsioDriver", vc_.create_menu_asio_drivers());
    fill("AsioRecord", vc_.create_menu_asio_inputs());
    fill("AsioMonitor", vc_.create_menu_asio_outputs());
    fill("MidiOutput", vc_.create_menu_midi_outputs());
  }
}

void ConverterWindow::apply_menu_checks() {
  std::vector<int32_t> greyed;
  const std::vector<int32_t> on = vc_.update_menu_checks(&greyed);
  static const int32_t kCheckable[] = {1028, 1311, 1350, 1351, 1352, 1030, 1073, 1031, 1305, 1301, 1302,
                                       1320, 1321, 1322, 1323, 1324, 1326, 1328, 1330, 1340, 1310, 1064,
                                       1029, 1307};
  for (int32_t menu : {1065, 1066}) {
    for (int32_t id : kCheckable)
      if (vcl::TMenuItem* i = MenuItem(menu, id))
        i->SetChecked(std::find(on.begin(), on.end(), id) != on.end());
    for (int32_t id : {1023, 1024, 1025, 1061})
      if (vcl::TMenuItem* i = MenuItem(menu, id)) i->SetEnabled(std::find(greyed.begin(), greyed.end(), id) == greyed.end());
    if (vcl::TMenuItem* i = MenuItem(menu, 1061)) i->SetCaption(vc_.TempFolder);
    for (int32_t c = 0; c < 16; ++c)
      if (vcl::TMenuItem* i = MenuItem(menu, 6200 + c)) i->SetChecked(vc_.asiomidiChannels[c] != 0);
    const int32_t latency = vc_.check_menu_midi_latency();
    if (vcl::TMenuItem* s = Menu(menu)->Find("MidiLatency"))
      for (int i = 0; i < s->Count(); ++i)
        if (s->Item(i)) s->Item(i)->SetChecked(s->Item(i)->Tag == latency);
  }
}

void ConverterWindow::open_menu(int32_t menu, int32_t x, int32_t y) {
  last_menu = menu;
  vcl::TPopupMenu* m = Menu(menu);
  if (!m) return;
  const QPoint at = canvas_->mapToGlobal(QPoint(x, y));
  m->Popup(at.x(), at.y());
}

// --- drawing

void ConverterWindow::present() { canvas_->update(); }

void ConverterWindow::compose() {
  const ConverterArt& art = converter_art();
  QPainter p(&image_);
  const bool hw = vc_.hardware_mode.load() != 0;
  const int scroll = std::clamp(vc_.keyboard_scroll, 0, cv::kKeyboardWidth - cv::kStripWidth);
  // 1. Background.
  p.drawTiledPixmap(QRect(0, 0, image_.width(), image_.height()), QPixmap::fromImage(art.tile));
  // 2. Keyboard and its frame.
  p.drawImage(QPoint(cv::kStripX, cv::kStripY), art.keyboard, QRect(scroll, 0, cv::kStripWidth, cv::kKeyboardHeight));
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(6, 128, 822 - 6 - 1, cv::kStripY + cv::kKeyboardHeight - 128 - 1);
  // 3. Scroll bar: the ends (pressed while their arrow is held), the track and the thumb.
  const QRect bar(cv::kStripX, cv::kScrollY, cv::kScrollWidth, cv::kScrollHeight);
  p.fillRect(bar, QColor(34, 38, 44));
  const bool left_held = vc_.scroll_drag && vc_.scroll_arrow == 1;
  const bool right_held = vc_.scroll_drag && vc_.scroll_arrow == 2;
  p.fillRect(QRect(bar.x(), bar.y(), 16, bar.height()), left_held ? QColor(40, 44, 52) : QColor(90, 96, 108));
  p.fillRect(QRect(bar.right() - 15, bar.y(), 16, bar.height()), right_held ? QColor(40, 44, 52) : QColor(90, 96, 108));
  p.setPen(QColor(220, 220, 220));
  p.drawText(QRect(bar.x(), bar.y(), 16, bar.height()), Qt::AlignCenter, "<");
  p.drawText(QRect(bar.right() - 15, bar.y(), 16, bar.height()), Qt::AlignCenter, ">");
  const int thumb_left = (cv::kScrollWidth - 4) * scroll / cv::kKeyboardWidth;
  const int thumb_length = (cv::kScrollWidth - 4) * cv::kStripWidth / cv::kKeyboardWidth;
  p.fillRect(QRect(bar.x() + 2 + thumb_left, bar.y() + 2, thumb_length, bar.height() - 4), QColor(150, 160, 178));
  // 4. Knobs.
  const double values[cv::kKnobs] = {vc_.fHold, vc_.fRelease, hw ? double(vc_.fPause) : vc_.tempo, vc_.bank_msb,
                                     vc_.bank_lsb, vc_.program_number, vc_.HardwareGainLevel.load()};
  const std::vector<std::string> knob_texts = Captions();
  const std::vector<DrawnCaption> drawn = DrawnCaptions();
  p.setFont(make_font(11, true));
  for (int i = 0; i < cv::kKnobs; ++i) {
    const auto& k = vc_.knobs[i];
    const double pos = cv::knob_position(cv::knob_scale(i, hw), values[i]);
    const int f = std::clamp(int(std::lround(48.0 * pos)), 0, 48);
    p.drawImage(QPoint(k.x, k.y), art.knobs, QRect(42 * f + 6, 6, 38, 38));
    p.setPen(Qt::white);
    const DrawnCaption& name = drawn[size_t(4 + i)];
    p.setFont(name.font);
    p.drawText(name.box, Qt::AlignCenter, vcl::qs(name.text));
    p.setFont(make_font(11, true));
    p.drawText(QRect(k.x - 4, k.y + 40, 51, 16), Qt::AlignCenter, vcl::qs(knob_texts[size_t(4 + cv::kKnobs + i)]));
  }
  // 5. Header with the lamp on the pressed top button.
  p.drawImage(0, 0, art.header);
  p.setPen(QColor(235, 235, 235));
  for (int b = 0; b < 4; ++b) {
    p.setFont(drawn[size_t(b)].font);
    p.drawText(drawn[size_t(b)].box, Qt::AlignCenter, vcl::qs(drawn[size_t(b)].text));
  }
  p.drawImage(cv::kTopButtonX[std::clamp(vc_.pressed_button, 0, 3)] + 4, 9, art.lamp);
  // 6-8. The zone grid, its boxes and the root keys.
  p.drawImage(QPoint(cv::kGridLeft, cv::kGridTop), art.grid, QRect(scroll + 1, 14, 814, 256));
  draw_zones(p);
  for (int k = 0; k < 128; ++k) {
    if (vc_.key_map[k] != k) continue;
    const int sx = cv::kStripX + cv::key_x(k) - scroll;
    QRect src;
    p.setClipRect(QRect(cv::kStripX, cv::kStripY, cv::kStripWidth, cv::kKeyboardHeight));
    if (cv::is_black_key(k)) {
      src = QRect(cv::key_x(k), 0, 10, cv::kBlackKeyHeight);
    } else {
      // A white key: its column between the black keys, and its whole width below them.
      static constexpr int kWhiteIndex[12] = {0, 0, 1, 0, 2, 3, 0, 4, 0, 5, 0, 6};
      const int white = k / 12 * cv::kOctave + kWhiteIndex[k % 12] * 17;
      p.drawImage(QPoint(cv::kStripX + white - scroll, cv::kStripY + cv::kBlackKeyHeight), art.roots,
                  QRect(white, cv::kBlackKeyHeight, 16, cv::kKeyboardHeight - cv::kBlackKeyHeight));
      src = QRect(cv::key_x(k), 0, cv::key_width(k), cv::kBlackKeyHeight);
    }
    p.setClipRect(QRect(cv::kStripX, cv::kStripY, cv::kStripWidth, cv::kKeyboardHeight));
    p.drawImage(QPoint(sx, cv::kStripY), art.roots, src);
    p.setClipping(false);
  }
  // The C keys named as the main window names them (its middle-C setting),
  // over the marked keys too.
  p.setClipRect(QRect(cv::kStripX, cv::kStripY, cv::kStripWidth, cv::kKeyboardHeight));
  p.setFont(make_font(9, true));
  p.setPen(QColor(120, 120, 120));
  for (int k = 0; k < 128; k += 12)
    p.drawText(QRect(cv::kStripX + cv::key_x(k) - scroll - 4, cv::kStripY + cv::kKeyboardHeight - 14, 24, 12),
               Qt::AlignCenter, vcl::qs(KeyLabel(k)));
  p.setClipping(false);
  // 9. The sampling run's panel.
  if (vc_.run_panel_shown) draw_run_panel(p);
  // 10. Image buttons.
  vc_.buttons[cv::kAutoplay].state = vc_.autoplay ? 1 : 0;
  vc_.buttons[cv::kMidiIn].state = midi_in_open() ? 1 : 0;
  for (int i = 0; i < cv::kButtons; ++i) {
    const auto& b = vc_.buttons[i];
    p.drawImage(QPoint(b.x, b.y), art.buttons[i], QRect(0, b.state == 1 ? 16 : 0, 60, 15));
  }
  // 11. Audition marker.
  if (vc_.marker_key >= 0) {
    const int mx = cv::kStripX + cv::key_x(vc_.marker_key) - scroll;
    const int mw = cv::key_width(vc_.marker_key);
    const int my = 385 - 2 * vc_.marker_velocity - 2;
    if (vc_.audition.active) p.fillRect(QRect(mx, my, mw, 2), QColor(255, 0, 0));
    p.setFont(make_font(9, false));
    const QString t = QString::number(vc_.marker_velocity);
    const int tw = p.fontMetrics().horizontalAdvance(t) + 2;
    int tx = mx + mw + 1;
    if (tx + tw > 821) tx = mx - tw - 1;
    p.fillRect(QRect(tx, my - 5, tw, 11), Qt::black);
    p.setPen(Qt::white);
    p.drawText(QRect(tx, my - 5, tw, 11), Qt::AlignCenter, t);
  }
  // 12. Size bar; 13. level meter.
  draw_size_bar(p);
  draw_meter_into(p);
  // 14. The start/stop prompt.
  const std::string prompt = cv::prompt_text(vc_);
  if (!prompt.empty()) {
    p.setFont(make_font(17, true));
    const QString t = vcl::qs(prompt);
    const int w = p.fontMetrics().horizontalAdvance(t), h = p.fontMetrics().height();
    const int x = (cv::kClientWidth - w) / 2;
    p.fillRect(QRect(x - 10, 160, w + 20, 170 + h + 10 - 160), Qt::black);
    p.setPen(vc_.waiting_for_start_key ? QColor(0, 255, 0) : QColor(255, 0, 0));
    p.drawText(QRect(x, 170, w, h), Qt::AlignCenter, t);
  }
}

std::vector<std::string> ConverterWindow::Captions() const {
  const bool hw = vc_.hardware_mode.load() != 0;
  const double values[cv::kKnobs] = {vc_.fHold, vc_.fRelease, hw ? double(vc_.fPause) : vc_.tempo, vc_.bank_msb,
                                     vc_.bank_lsb, vc_.program_number, vc_.HardwareGainLevel.load()};
  std::vector<std::string> out;
  for (int b = 0; b < 4; ++b) out.push_back(cv::top_button_caption(b, polish()));
  for (int i = 0; i < cv::kKnobs; ++i) out.push_back(cv::knob_name(i, hw, polish()));
  for (int i = 0; i < cv::kKnobs; ++i) out.push_back(cv::knob_text(i, hw, values[i], polish()));
  return out;
}

std::vector<ConverterWindow::DrawnCaption> ConverterWindow::DrawnCaptions() const {
  const bool hw = vc_.hardware_mode.load() != 0;
  std::vector<DrawnCaption> out;
  // A top button's caption keeps 3 pixels from each of its edges.
  for (int b = 0; b < 4; ++b) {
    const std::string text = cv::top_button_caption(b, polish());
    out.push_back({text, CaptionFont(text, 79 - 6, 11, true), QRect(cv::kTopButtonX[b], 14, 79, 33 - 8)});
  }
  // A knob's name is centred over the knob and keeps clear of its
  // neighbours' names: its box is as wide as the knobs' pitch less a gap.
  constexpr int kPitch = cv::kKnobX[1] - cv::kKnobX[0], kBox = kPitch - 4;
  for (int i = 0; i < cv::kKnobs; ++i) {
    const std::string text = cv::knob_name(i, hw, polish());
    const int centre = vc_.knobs[i].x + cv::kKnobSize / 2;
    out.push_back({text, CaptionFont(text, kBox, 9, true), QRect(centre - kBox / 2, vc_.knobs[i].y - 13, kBox, 16)});
  }
  return out;
}

// A longer Polish word is drawn smaller rather than cut.
QFont ConverterWindow::CaptionFont(const std::string& text, int width, int pixels, bool bold) {
  QFont f = make_font(pixels, bold);
  while (pixels > 8 && QFontMetrics(f).horizontalAdvance(vcl::qs(text)) > width) f = make_font(--pixels, bold);
  return f;
}

std::string ConverterWindow::KeyLabel(int key) const {
  return links_.note_name ? links_.note_name(key) : std::to_string(key);
}

void ConverterWindow::draw_zones(QPainter& p) {
  if (vc_.region_count <= 0) return;
  const ConverterArt& art = converter_art();
  const int scroll = std::clamp(vc_.keyboard_scroll, 0, cv::kKeyboardWidth - cv::kStripWidth);
  p.setClipRect(QRect(cv::kGridLeft, cv::kGridTop, cv::kGridRight - cv::kGridLeft + 1, cv::kGridBottom - cv::kGridTop + 1));
  struct Box {
    QRect r;
    bool selected;
    int arrow_y;
  };
  std::vector<Box> boxes;
  for (int32_t i = 0; i < std::min(vc_.region_count, VSTCONVERTER::kRegions); ++i) {
    auto& r = vc_.regions[size_t(i)];
    for (int32_t j = 0; j < std::clamp(r.layer_count, 0, 128); ++j) {
      auto& l = r.layers[size_t(j)];
      const int kl = std::clamp<int>(r.key_low, 0, 127), kh = std::clamp<int>(r.key_high, 0, 127);
      const int vh = std::clamp<int>(l.vel_high, 0, 127), vl = std::clamp<int>(l.vel_low, 0, 127);
      const int left = cv::kStripX + cv::key_x(kl) - scroll;
      const int right = cv::kStripX + cv::key_x(kh) + cv::key_width(kh) - scroll;
      const int top = 385 - 2 * vh - 2, bottom = 385 - 2 * vl;
      l.grid_rect[0] = left;
      l.grid_rect[1] = top;
      l.grid_rect[2] = right;
      l.grid_rect[3] = bottom;
      if (right > left && bottom > top) {
        p.drawImage(QPoint(left, top), art.fill, QRect(cv::key_x(kl), 268 - 2 * vh, right - left, bottom - top));
        boxes.push_back({QRect(left, top, right - left, bottom - top), l.selected != 0,
                         385 - 2 * std::clamp<int>(l.play_velocity, 0, 127) - 2});
      }
    }
  }
  for (const Box& b : boxes) {
    const QRect o = b.r.adjusted(0, 0, -1, -1);
    p.setPen(b.selected ? QColor(0, 0, 0) : kZoneOutline);
    p.setBrush(Qt::NoBrush);
    p.drawRect(o);
    if (b.selected) {
      p.setPen(QColor(255, 0, 0));
      p.drawRect(o.adjusted(1, 1, -1, -1));
    } else {
      p.setPen(Qt::black);
      for (QPoint c : {o.topLeft(), o.topRight(), o.bottomLeft(), o.bottomRight()}) p.drawPoint(c);
    }
    // The play velocity's arrow at the right edge.
    const QColor arrow = b.selected ? QColor(255, 0, 0) : QColor(255, 255, 255);
    const int ax = b.r.right() - 1, ay = b.arrow_y + 1;
    p.setPen(arrow);
    for (int d = 0; d < 3; ++d) p.drawLine(ax - 3 + d, ay - (2 - d), ax - 3 + d, ay + (2 - d));
  }
  if (vc_.rubber_band) {
    QPen pen(QColor(212, 212, 212));
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(QRect(QPoint(vc_.rubber_x0, vc_.rubber_y0), QPoint(vc_.rubber_x1, vc_.rubber_y1)).normalized());
  }
  p.setClipping(false);
}

void ConverterWindow::draw_size_bar(QPainter& p) {
  const double mb = cv::estimate_megabytes(vc_);
  const QRect box(6, cv::kSizeBarTop, 113 - 6, cv::kSizeBarBottom - cv::kSizeBarTop);
  p.fillRect(box, QColor(20, 20, 24));
  char text[64];
  if (vc_.sampling_active) {
    // The take in progress: its note over a fill of the take recorded so far.
    const double length = double(vc_.take_hold_progress) + vc_.take_release_progress;
    const double done = length > 0 ? std::clamp(double(vc_.take_position) / length, 0.0, 1.0) : 0.0;
    p.fillRect(QRect(box.x(), box.y(), int(box.width() * done), box.height()), QColor(40, 120, 60));
    const std::string name = links_.note_name ? links_.note_name(vc_.take_note) : std::to_string(vc_.take_note);
    std::snprintf(text, sizeof text, "%s %03i %03i", name.c_str(), vc_.take_note, vc_.take_velocity);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", mb);
  }
  p.setPen(QColor(160, 160, 160));
  p.drawRect(box.adjusted(0, 0, -1, -1));
  p.setFont(make_font(11, true));
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, text);

  const QRect bar(120, cv::kSizeBarTop, 821 - 120, cv::kSizeBarBottom - cv::kSizeBarTop);
  p.fillRect(bar, QColor(212, 208, 200));
  p.setPen(QColor(128, 128, 128));
  p.drawRect(bar.adjusted(0, 0, -1, -1));
  const int inner = bar.width() - 4;
  const int filled = int(std::min(double(inner), inner * (mb * 0.001) / std::max(vc_.size_scale_gb, 1)));
  if (filled > 0) p.fillRect(QRect(bar.x() + 2, bar.y() + 2, filled, bar.height() - 4), QColor(150, 220, 255));
  p.setFont(make_font(9, false));
  const int scale = std::max(vc_.size_scale_gb, 1);
  for (int g = 1; g <= scale; ++g) {
    const int x = bar.x() + 2 + inner * g / scale;
    if (scale < 20)
      for (int s = 1; s < 10; ++s) {
        const int sx = bar.x() + 2 + inner * (10 * (g - 1) + s) / (10 * scale);
        p.setPen(QColor(90, 90, 90));
        p.drawLine(sx, bar.bottom() - 4, sx, bar.bottom() - 1);
      }
    p.setPen(QColor(40, 40, 40));
    p.drawLine(x - 1, bar.y() + 1, x - 1, bar.bottom() - 1);
    p.drawText(QRect(x - 40, bar.y() + 2, 36, 12), Qt::AlignRight | Qt::AlignVCenter, QString("%1GB").arg(g));
  }
}

void ConverterWindow::draw_run_panel(QPainter& p) {
  const int cx = ClientWidth() / 2, cy = ClientHeight() / 2;
  const QRect frame(QPoint(cx - 202, cy - 62), QPoint(cx + 201, cy - 32));
  p.fillRect(frame.adjusted(-8, -8, 8, 70), QColor(30, 30, 34));
  p.fillRect(frame, Qt::black);
  p.setPen(Qt::white);
  p.drawRect(frame);
  const int segment = std::max(vc_.run_progress_segment(), 1);
  const int width = std::clamp(vc_.run_progress, 0, 1000) * 400 / 1000;
  for (int x = 0; x < width; x += segment)
    p.fillRect(QRect(frame.x() + 2 + x, frame.y() + 3, std::max(std::min(segment, width - x) - 1, 1), frame.height() - 5),
               QColor(0, 200, 60));
  p.setFont(make_font(11, true));
  for (int b = 0; b < 4; ++b) {
    const auto& button = vc_.run_buttons[b];
    if (!button.visible) continue;
    const QRect r(button.x, button.y, button.width, button.height);
    const bool red = button.highlighted || vc_.run_button_active(b);
    p.fillRect(r, red ? QColor(220, 0, 0) : QColor(190, 255, 170));
    p.setPen(Qt::white);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(red ? Qt::white : Qt::black);
    p.drawText(r, Qt::AlignCenter, vcl::qs(vc_.run_button_caption(b)));
  }
}

void ConverterWindow::draw_meter_into(QPainter& p) {
  const ConverterArt& art = converter_art();
  const PEAKMETER& m = peak_meter();
  const bool running = vc_.engine_running != 0;
  const float levels[2] = {m.level_left.load(), m.level_right.load()};
  const float holds[2] = {m.hold_left_db.load(), m.hold_right_db.load()};
  const float maxima[2] = {m.max_left_db.load(), m.max_right_db.load()};
  p.setFont(make_font(9, true));
  for (int c = 0; c < 2; ++c) {
    const int y = cv::kMeterY + 15 * c;
    p.drawImage(QPoint(cv::kMeterX, y), art.meter, QRect(0, 15 * c, 817, 15));
    if (running) {
      const int lit = cv::meter_pixels(cv::level_db(levels[c]));
      p.drawImage(QPoint(cv::kMeterX, y), art.meter, QRect(0, 30 + 15 * c, lit, 15));
      if (holds[c] > -144.0f) {
        const int end = cv::meter_pixels(holds[c]);
        p.fillRect(QRect(cv::kMeterX + end - 3, y, 3, 14),
                   holds[c] >= -0.001f ? QColor(255, 0, 0) : QColor(255, 128, 0));
      }
    }
    const float db = running ? maxima[c] : -144.0f;
    const QRect readout(785, y, 37, 14);
    const bool clip = db >= -0.001f;
    p.fillRect(readout, clip ? QColor(255, 0, 0) : QColor(200, 200, 200));
    p.setPen(clip ? Qt::white : Qt::black);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(db));
    p.drawText(readout, Qt::AlignCenter, text);
  }
}

void ConverterWindow::draw_meter_now() {
  if (!vc_.window) return;
  vc_.update_meter_peaks();
  QPainter p(&image_);
  draw_meter_into(p);
  p.end();
  canvas_->update(QRect(cv::kMeterX, cv::kMeterY, 817, 30));
}

}  // namespace vrlp::sampler
