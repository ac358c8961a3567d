// The instrument sampler's converter window: the zone layout as boxes above
// an on-screen keyboard, seven knobs, the image buttons, the top buttons with
// their menus, the size estimate, the level meter and the engine's state in
// the title. Drawn into an offscreen image and copied to the screen in one
// go; its mouse, keys and menu commands go to the sampler's handlers.
#pragma once
#include <QFont>
#include <QImage>
#include <QRect>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/vcl.h"
#include "plugins/converter_layout.h"
#include "plugins/vst_converter.h"

namespace vrlp::app {
class VstEditorWindows;
class VstFileDialogs;
}  // namespace vrlp::app

namespace vrlp::sampler {

// What the window needs of the main window; each may be left empty.
struct MainWindowLinks {
  std::function<void()> stop_playback;
  std::function<bool()> midi_in_open;
  std::function<bool()> midi_in_chosen;
  std::function<void()> open_midi_in;
  std::function<void()> close_midi_in;
  // The Preferences command with the MIDI-input field highlighted.
  std::function<void()> preferences_for_midi_in;
  // The "VST Folders" dialog, modal.
  std::function<void()> show_vst_folders;
  // The "Sampling..." dialog: false unless "Start"; the names in and out.
  std::function<bool(std::string& preset, std::string& sample)> sampling_dialog;
  // The sampling run on the main window's bank (empty: the command is off).
  std::function<void()> run_sampling;
  std::function<void(bool)> set_main_enabled;
  // The main window shows the bank the run made, and repaints.
  std::function<void(const std::string& label1, const std::string& label4)> show_sampled_bank;
  std::function<void()> refresh_main_window;
  // The name of a key as the main window names it (its middle-C setting).
  std::function<std::string(int key)> note_name;
  // The window closed: the main window shows itself again.
  std::function<void()> closed;
};

class ConverterWindow : public vcl::TForm, public SamplerView, public ConverterShell {
 public:
  ConverterWindow(QWidget* owner, VSTCONVERTER& vc, MainWindowLinks links);
  ~ConverterWindow() override;

  // Composes the whole window into the offscreen image, then copies it.
  void compose();
  void present();
  // The level meter: into the offscreen image, and onto the screen.
  void draw_meter_now();
  void update_title();
  // The two timers' work (11: every 50 ms, 33: every 900 ms).
  void timer_tick(int id);
  void start_timers();
  // Sizes and places the window inside the work area of its screen.
  void fit_to_screen();

  // The texts the window draws: the four top buttons' captions, then the
  // knobs' names, then their values.
  std::vector<std::string> Captions() const;
  // A caption as compose() draws it: centred in its box, in its font (the
  // window's size, made smaller where the text would not fit the box).
  struct DrawnCaption {
    std::string text;
    QFont font;
    QRect box;
  };
  // The top buttons' captions, then the knobs' names, in the window's language.
  std::vector<DrawnCaption> DrawnCaptions() const;
  // The font a caption is drawn in within a box width pixels wide: bold or
  // not, pixels high, made smaller down to 8 pixels where the text would not
  // fit the box.
  static QFont CaptionFont(const std::string& text, int width, int pixels, bool bold);
  // The name drawn on a C key of the keyboard: the main window's name of the key.
  std::string KeyLabel(int key) const;
  // The widget that takes the mouse and the keys.
  QWidget* Canvas() const { return canvas_; }
  // The offscreen image (what the window shows).
  const QImage& offscreen() const { return image_; }
  // The menu item of a command id, in menus 1065, 1066 and 1100.
  vcl::TMenuItem* MenuItem(int32_t menu, int32_t id) const;
  vcl::TPopupMenu* Menu(int32_t menu) const;
  // The menu the handlers opened last (0 none).
  int32_t last_menu = 0;
  // Tests answer the dialogs here instead of the user.
  std::function<bool(bool save, std::string& path)> ZonesDialogOverride;
  std::function<bool(std::string& folder)> FolderDialogOverride;

  // SamplerView
  void redraw() override;
  void draw_meter() override;  // driver's thread: only marks the meter
  void set_busy_cursor(bool busy) override;
  void stop_main_playback() override;
  void device_menus_changed() override;
  int message_box(const std::string& text, const std::string& caption, int flags) override;
  void draw_take_progress(void* target) override { redraw(); }
  std::string caption() override { return Caption(); }
  void set_caption(const std::string& text) override { SetCaption(text); }
  void client_size(int32_t& width, int32_t& height) override {
    width = ClientWidth();
    height = ClientHeight();
  }
  void show_sampled_bank(const std::string& label1, const std::string& label4) override {
    if (links_.show_sampled_bank) links_.show_sampled_bank(label1, label4);
  }
  void refresh_main_window() override {
    if (links_.refresh_main_window) links_.refresh_main_window();
  }

  // ConverterShell
  void set_cursor(Cursor c) override;
  void open_menu(int32_t menu, int32_t x, int32_t y) override;
  void close_window() override { close(); }
  bool rack_available() const override { return true; }
  bool rack_open() const override;
  void open_rack() override;
  void close_rack() override;
  bool midi_in_open() const override { return links_.midi_in_open && links_.midi_in_open(); }
  bool midi_in_chosen() const override { return links_.midi_in_chosen && links_.midi_in_chosen(); }
  void open_midi_in() override {
    if (links_.open_midi_in) links_.open_midi_in();
  }
  void close_midi_in() override {
    if (links_.close_midi_in) links_.close_midi_in();
  }
  void preferences_for_midi_in() override {
    if (links_.preferences_for_midi_in) links_.preferences_for_midi_in();
  }
  bool choose_zones_file(bool save, const std::string& folder, std::string& path) override;
  bool browse_folder(const std::string& title, std::string& target) override;
  uint32_t now_ms() const override;
  void show_vst_folders() override {
    if (links_.show_vst_folders) links_.show_vst_folders();
  }
  void rescan_plugins() override;
  bool sampling_dialog(std::string& preset, std::string& sample) override {
    return links_.sampling_dialog && links_.sampling_dialog(preset, sample);
  }
  bool run_sampling() override {
    if (!links_.run_sampling) return false;
    links_.run_sampling();
    return true;
  }
  void set_main_enabled(bool on) override {
    if (links_.set_main_enabled) links_.set_main_enabled(on);
  }
  void process_messages() override;
  // The run's message pump while the window is open.
  TakePump* pump() const { return pump_.get(); }
  // Keys pressed during a run, for the run's message pump.
  std::vector<uint32_t> take_run_keys();

  // Mouse, key and command events as the window procedure hands them on.
  void mouse_down(bool right, uint32_t keys, int x, int y);
  void mouse_move(uint32_t keys, int x, int y);
  void mouse_up(bool right, uint32_t keys, int x, int y);
  void key_down(uint32_t vk);
  void command(int32_t id);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void build_menus();
  // The menus' captions in the language the sampler speaks.
  void apply_language();
  bool polish() const { return vc_.language == 1; }
  void fill_device_menus();
  void apply_menu_checks();
  void draw_zones(class QPainter& p);
  void draw_size_bar(class QPainter& p);
  void draw_meter_into(class QPainter& p);
  void draw_run_panel(class QPainter& p);

  VSTCONVERTER& vc_;
  MainWindowLinks links_;
  QImage image_;
  QWidget* canvas_ = nullptr;
  QTimer timer11_, timer33_;
  std::atomic<bool> meter_due_{false};
  bool in_command_ = false;
  std::vector<uint32_t> run_keys_;
  std::unique_ptr<TakePump> pump_;
  std::unique_ptr<vcl::TPopupMenu> menu1065_, menu1066_, menu1100_;
  std::unique_ptr<app::VstEditorWindows> editor_windows_;
  std::unique_ptr<app::VstFileDialogs> file_dialogs_;
};

// Opens the converter window (or brings it to the front): what the main
// window's three converter commands do after they set the sampler's mode.
ConverterWindow* show_converter_window(QWidget* owner, VSTCONVERTER& vc, const MainWindowLinks& links);
// The open converter window, or null.
ConverterWindow* converter_window();
// The title of a converter mode (0 "VSTi Converter", 1 "HARDWARE Converter",
// 2 "VSTi Converter (Real-Time)") in the language (1 Polish).
std::string converter_title(int mode, int32_t language);
// The main window's language switch: the sampler, its open window and its
// title speak the new language.
void set_converter_language(VSTCONVERTER& vc, int32_t language);

// A virtual-key code for a Qt key (0 for keys the window does not use).
uint32_t virtual_key(int qt_key);

}  // namespace vrlp::sampler
