// The instrument sampler: one object that holds the key and velocity layout to
// record, the hosted plug-in, the audio and MIDI device choices, the recording
// options and the state of a sampling run. Its options live in the settings
// store under "Software\Vorlamp\VstConverter".
//
// Values the audio engine reads or writes on its driver thread are atomics.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "model/containers.h"
#include "model/window_state.h"
#include "plugins/chain_effect.h"

namespace vrlp {

class PluginSettings;
class ConverterShell;
class VstFolderList;
class ManualResetEvent;
class BankDocument;
namespace midi {
class MidiOut;
}

// The level meter beside the sampler: written by the engine, drawn by the
// converter window.
struct PEAKMETER {
  uintptr_t bitmap = 0;
  std::atomic<float> level_left{0}, level_right{0};
  std::atomic<float> max_left_db{-144.0f}, max_right_db{-144.0f};
  std::atomic<float> hold_left_db{-144.0f}, hold_right_db{-144.0f};
  void reset();
};
PEAKMETER& peak_meter();

// What the sampler asks of its window and of the main window. The converter
// window implements it; with none installed every call does nothing and
// message boxes go to the program's host.
class SamplerView {
 public:
  virtual ~SamplerView() = default;
  // Full redraw of the converter window.
  virtual void redraw() {}
  // Called on the driver's thread: must only schedule the meter's drawing.
  virtual void draw_meter() {}
  // Draws the take's progress into target (a take is being recorded).
  virtual void draw_take_progress(void* target) {}
  virtual void set_busy_cursor(bool busy) {}
  // Stops the main window's playback.
  virtual void stop_main_playback() {}
  // The device lists changed: the window refills its device menus.
  virtual void device_menus_changed() {}
  // A message box owned by the converter window; returns the ID* answer.
  virtual int message_box(const std::string& text, const std::string& caption, int flags);
  // The window's caption, which a sampling run keeps and puts back.
  virtual std::string caption() { return {}; }
  virtual void set_caption(const std::string& text) {}
  // The client area's size: the run panel is centred in it.
  virtual void client_size(int32_t& width, int32_t& height) {
    width = 828;
    height = 566;
  }
  // A sampling run handed its bank to the main window's document: the main
  // window rebuilds its preset tree and sample list from it and shows it
  // with these labels, the first preset selected and the list headers.
  virtual void show_sampled_bank(const std::string& label1, const std::string& label4) {}
  virtual void refresh_main_window() {}
};

// The window messages a take waits through. The converter window's pump
// dispatches them and reports key-downs; a test's pump steps the driver.
class TakePump {
 public:
  virtual ~TakePump() = default;
  // Handles every waiting message; each key-down's virtual-key code goes to
  // key before the message is dispatched.
  virtual void pump(const std::function<void(uint32_t)>& key) = 0;
  // Waits up to ms for the event; true when it is set.
  virtual bool wait(ManualResetEvent& event, uint32_t ms) = 0;
  virtual void sleep(uint32_t ms) = 0;
};

// The effects rack as the sampler sees it: its sixteen instances (left and
// right of eight slots), its bypass, and the hand-over of its instances to
// the engine.
class RackLink {
 public:
  virtual ~RackLink() = default;
  virtual bool bypassed() const = 0;
  // 0 .. 15: 2 * i is the left instance of slot i, 2 * i + 1 its right one.
  virtual ChainEffect* instance(int32_t index) const = 0;
  virtual void update_asio_effects() = 0;
};

// The float samples of a take file (32-bit float WAV, any chunks before or
// after the samples), interleaved.
struct TakeAudio {
  uint32_t channels = 0, rate = 0;
  std::vector<float> samples;
};
// False when the file is missing or not a float WAV file.
bool read_float_take(const std::string& path, TakeAudio& out);
// A take file's bytes: the WAV file of data, channels interleaved words of
// the bits code (16, 24 or BITS_FLOAT32) at rate.
std::vector<uint8_t> take_wave_file(int32_t bits, uint32_t channels, uint32_t rate, const std::vector<uint8_t>& data);

// What a sampling run works on besides the document: the main window's
// options, its bank list and cursor, which the new bank is opened through.
// Any state that has the three parts converts to it.
struct SamplingTarget {
  const ::FormOptions& options;
  ::BankList& list;
  ::BankCursor& cursor;
  // The loop edits of the bank shown; the new bank starts without any.
  ::SampleEdits* edits = nullptr;
  SamplingTarget(const ::FormOptions& o, ::BankList& l, ::BankCursor& c) : options(o), list(l), cursor(c) {}
  template <class State>
    requires(std::is_base_of_v<::FormOptions, State> && std::is_base_of_v<::BankList, State> &&
             std::is_base_of_v<::BankCursor, State>)
  SamplingTarget(State& s) : options(s), list(s), cursor(s) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_base_of_v<::SampleEdits, State>) edits = &s;
  }
};

class VSTCONVERTER {
 public:
  // The take of one velocity layer.
  struct VELSAMPLE {
    std::string name;
    std::string path;
    int32_t hold_frames = 0;
    int32_t length_frames = 0;
    float gain = 1.0f;
    float peak = 0.0f;
    int32_t channels = 0;
    int32_t bits = 0;
    float level = 0.0f;
    // Not yet recorded by the run (it stopped before this layer's take was
    // written): no file of that run is this layer's, and the run's bank
    // leaves the layer out. Walk the takes that were with recorded_takes().
    uint8_t not_recorded = 0;
  };
  // One velocity layer of a key region.
  struct VELDATA {
    int16_t vel_low = 0, vel_high = 127, play_velocity = 127;
    // left, top, right, bottom of the layer's box in the zone grid as last drawn
    int32_t grid_rect[4] = {};
    // the lower / upper boundary moves with the current velocity-boundary drag
    uint8_t low_edge_grab = 0, high_edge_grab = 0;
    VELSAMPLE sample;
    uint8_t selected = 0;
    float release_time = 1.0f;
    float hold_time = 1.0f;
  };
  // One key region.
  struct REGIONDATA {
    uint8_t used = 0;
    int16_t key_low = 0, key_high = 0, root_key = 0;
    uint8_t has_selected_layer = 0;
    int32_t layer_count = 0;
    std::vector<VELDATA> layers = std::vector<VELDATA>(130);
  };
  // One plug-in of the plug-in menu.
  struct FXDATA {
    std::string name, dll_path, folder;
    int32_t command = 0;
  };
  // An entry of the record or monitor channel list.
  struct CHANNEL_PAIR {
    std::string name;
    int32_t left = 0, right = 0;
  };

  // One item of a device menu, as the window is to show it.
  struct MENU_ITEM {
    int32_t id = 0;
    std::string text;
    bool checked = false;
    bool enabled = true;
    int32_t submenu = -1;  // index into menu_groups for a submenu item
    bool new_column = false;  // the item starts a new menu column
  };
  // A sub-folder's submenu of "VST Instruments".
  struct MENU_GROUP {
    uintptr_t menu = 0;
    std::string folder;
    std::vector<MENU_ITEM> items;
  };

  static constexpr int32_t kRegions = 130;
  static constexpr int32_t kMenuEntries = 1030;
  static constexpr int32_t kMaxPlugins = 1000;
  static constexpr int32_t kPluginCommand = 9000;

  VSTCONVERTER();
  ~VSTCONVERTER();
  VSTCONVERTER(const VSTCONVERTER&) = delete;
  VSTCONVERTER& operator=(const VSTCONVERTER&) = delete;

  // Defaults of every option and of the run state (construction's values,
  // before the settings are read).
  void set_defaults();
  void load_settings(const PluginSettings& store);
  void save_settings(PluginSettings& store) const;
  // The settings as they stand into the program's store, and the store to
  // its file: a plug-in that ends the program while it opens takes none of
  // them with it.
  void save_settings_now() const;
  // What destruction does, at most once: saves the settings into the
  // program's store, stops the device, closes the MIDI output and detaches
  // the engine. The main window calls it before it writes the settings file.
  void shutdown();

  // Devices and MIDI.
  void asio_start();
  void asio_stop();
  // Stops the device and starts it again, lists its channels anew, refills
  // the device menus and hands the chosen pairs to the engine.
  void restart_device();
  void list_asio_channels();
  void use_asio_channels();
  void get_midi_outputs();
  void open_midi_output();
  void close_midi_output();
  void send_midi(int32_t status, int32_t data1, int32_t data2);
  void queue_midi_event(uint8_t status, uint8_t data1, uint8_t data2, int32_t delta);
  void flush_midi_events();
  void plugin_idle();
  // The commands of the device menus.
  void choose_driver(int32_t n);
  void open_control_panel();
  void choose_input_pair(int32_t n);
  void choose_output_pair(int32_t n);
  void choose_midi_output(int32_t n);
  void toggle_midi_channel(int32_t n);
  void choose_midi_latency(int32_t id);
  // The items of the device menus: "ASIO Driver" (4000 + n), "ASIO Record
  // Channel" (4500 + n), "ASIO Monitor Channel" (5000 + n), "MIDI Output"
  // (5500 + n). Without entries, one greyed "-" item.
  std::vector<MENU_ITEM> create_menu_asio_drivers();
  std::vector<MENU_ITEM> create_menu_asio_inputs();
  std::vector<MENU_ITEM> create_menu_asio_outputs();
  std::vector<MENU_ITEM> create_menu_midi_outputs();
  // The checked item of "MIDI Latency" (7000 .. 7998); "MIDI Send Channels"
  // items 6200 + n are checked when asiomidiChannels[n] is 1.
  int32_t check_menu_midi_latency() const;

  // --- the plug-in menu ("VST Instruments")
  // Rebuilds the plug-in list and plugin_menu from the ticked folders of
  // folders: their "*.so" files but those the probe finds to be effects
  // (plugin_kinds.h), sub-folders as submenus, commands from 9000. Stays
  // empty when the system names no existing VST folder.
  void scan_plugin_folders(const VstFolderList& folders);
  // Adds the plug-ins of folder (ending in '/') and of its sub-folders, under
  // the menu folder text ("" at the top, "Synths", "Synths/Pads", ...).
  void scan_folder(const std::string& folder, const std::string& menu_folder);
  // The entry chosen by a menu command, or null.
  const FXDATA* plugin_for_command(int32_t command) const;

  // --- zone layout editing (GUI thread; none of them redraws)
  // Makes key a root, or removes the region whose root it is; a new root
  // takes the keys nearer to it than to the old root (halfway keys stay
  // with the lower root).
  void toggle_root_key(int32_t key);
  void add_region(int32_t low, int32_t high, int32_t root);
  void delete_root_regions(int32_t root);
  void carve_region(int32_t start, int32_t end, int32_t root);
  void mark_selected_regions();
  void compact_regions();
  // n equal velocity layers in every selected region ("2 Splits" .. "32 Splits").
  void divide_layers(int32_t n);
  // Splits the selected layer of each selected region at current_velocity.
  void split_layers();
  void remove_layers();
  void clear_zones();
  void select_all_layers(bool flag);
  void apply_hold_time();
  void apply_release_time();
  void grab_velocity_edge(int32_t key, int32_t velocity);
  void move_velocity_edges(int32_t velocity);
  void rebuild_layers();
  // Key-edge drag: start_key_edge_drag records the region, the edge and the
  // limits over the uncovered keys beside it; drag_key_edge moves the edge.
  void start_key_edge_drag(int32_t region, bool right_edge);
  void drag_key_edge(int32_t key);
  void step_layer_top(int32_t delta);
  void sort_regions();
  void normalize_take_levels();

  // --- zone layout files (.zon)
  // The layout and its recording settings as the file's text.
  std::string zones_text() const;
  // Replaces the layout (and the settings the text holds) by the text's; a
  // sample rate read is stored and handed to change_samplerate (the plug-in
  // host's) when one is given. Redraws the view.
  void read_zones_text(const std::string& text, const std::function<void(double)>& change_samplerate = {});
  // Reads the file at path (an unreadable file leaves the layout empty);
  // false when it could not be read.
  bool load_zones(const std::string& path, const std::function<void(double)>& change_samplerate = {});
  // Writes the file at path; false when it could not be written.
  bool save_zones(const std::string& path) const;

  // --- process buffers and take files
  // Makes the four banks of 64 channel buffers fit n frames (128-byte aligned,
  // n + 128 samples at least); nothing when n is the kept length.
  void alloc_process_buffers(int32_t n);
  // Rewrites every take file at Bitrate when it is 16 or 24 (dither by form).
  void convert_take_files(const ::FormOptions& form);
  // A layer of a used region and its take, which the run recorded.
  struct RecordedTake {
    REGIONDATA* region;
    VELDATA* layer;
    VELSAMPLE& take() const { return layer->sample; }
  };
  // The recorded takes, region by region in table order, each region's
  // layers in their order: the one walk over them.
  std::vector<RecordedTake> recorded_takes();

  // --- the sampling run (GUI thread)
  // One button of the run panel.
  struct RUN_BUTTON {
    std::string caption;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t visible = 0, highlighted = 0;
  };
  enum { RUN_PAUSE = 0, RUN_CANCEL = 1, RUN_REPEAT = 2, RUN_NEXT = 3 };
  // The run the window's "Sampling..." command starts once the names are
  // chosen: one take per velocity layer of every region, rendered offline
  // through the plug-in or, in hardware_mode, recorded through the engine;
  // then the level steps, the word size, and "Sampling.sfz" in the program's
  // private temporary folder opened into doc as the current bank (through
  // form's bank list, as a click opens it). Escape and the Cancel button
  // stop it after the current block or take; a cancelled run builds no bank.
  void sampling_run(SamplingTarget form, BankDocument& doc);
  // Outside hardware_mode a run renders the sampler's plug-in and the rack's
  // instruments: with none loaded it says so (true) and nothing runs.
  bool has_instrument_to_render() const;
  // Where a run writes its takes and "Sampling.sfz": the program's private
  // temporary folder while TempFolder is the system's, otherwise a private
  // folder the program makes inside TempFolder. Empty (error says why) when
  // none could be made.
  std::string take_folder_for_run(std::string* error = nullptr);
  bool say_when_no_instrument();
  // Records, finishes and writes the take of one layer; 0 when the run was
  // cancelled meanwhile (nothing written) or no device could record it.
  int32_t record_layer(VELSAMPLE& take, int32_t note, int32_t velocity);
  // One block of offline rendering: prepare zeroes the process buffers;
  // process runs the instrument, then the rack unless it is bypassed, over
  // the bus (process_buffers[1][0], [1][1]). Over a recorded take only the
  // effects run: an instrument there would replace the take with the
  // silence of no note.
  void prepare_block();
  void process_block(bool recorded_take = false);
  // The plug-in delays in frames (both 0 with DisablePluginDelayCompensation).
  void plugin_delays(int32_t& left, int32_t& right) const;
  // After the last take: velocity recovery, the normalise modes' gains, and
  // the take files rewritten with their gains.
  void apply_level_steps();
  // The takes as the new current bank: "Sampling.sfz" written beside them
  // through the format table, opened, and handed to doc; false (error says
  // why, doc and the target unchanged) when it could not be.
  bool hand_over_bank(SamplingTarget form, BankDocument& doc, std::string* error);
  // The sample name of layer j of r by the main window's naming style.
  std::string take_name(const ::FormOptions& form, const REGIONDATA& r, int32_t j) const;
  // Lays the run panel's buttons out, centred in a client area of that size.
  void layout_run_panel(int32_t client_width, int32_t client_height);
  // A button's caption now ("Continue" while paused) and whether it is active
  // (its run flag is set).
  std::string run_button_caption(int32_t button) const;
  bool run_button_active(int32_t button) const;
  // Width in pixels of one progress-bar segment (400 / layers but at least 1,
  // doubled up to five times until at least 4).
  int32_t run_progress_segment() const;

  RUN_BUTTON run_buttons[4];
  uint8_t run_panel_shown = 0;
  // Set while a run outside hardware_mode writes the window's title itself:
  // the title line's load display waits.
  uint8_t run_title = 0;
  int32_t run_layers = 0;  // layers of the run
  std::string status_suffix;  // shown after the window title
  std::string saved_caption;
  std::string take_folder;  // where the last run wrote its takes and "Sampling.sfz"
  // The take being recorded: both channels and the frames they hold.
  std::vector<float> take_left, take_right;
  int32_t take_length = 0;

  // --- layout (the regions and their velocity layers)
  std::vector<REGIONDATA> regions = std::vector<REGIONDATA>(kRegions);
  int32_t region_count = 0;
  int16_t key_map[128] = {};
  // the key and velocity the zone menu's split commands act on
  int32_t current_key = 0, current_velocity = 0;
  // the key-edge drag in progress
  int32_t drag_region = -1;
  uint8_t drag_right_edge = 0;
  int32_t drag_limit_low = 0, drag_limit_high = 127;
  // --- offline process buffers: four banks of 64 channels
  struct PROCESS_BUFFER {
    std::unique_ptr<float[]> raw;
    float* data = nullptr;
  };
  PROCESS_BUFFER process_buffers[4][64];
  int32_t process_length = 0;
  int32_t process_allocations = 0;  // allocation rounds made, for the tests
  // --- plug-in menu lists
  std::vector<FXDATA> plugins = std::vector<FXDATA>(kMenuEntries);
  int32_t plugin_count = 0;
  std::vector<MENU_GROUP> menu_groups;  // at most kMenuEntries
  // "VST Instruments": a submenu item per group, then the entries at the top.
  std::vector<MENU_ITEM> plugin_menu;
  VCXTripleArray held_notes;

  // --- the hosted plug-in as the engine and the MIDI path see it. Its owner
  // clears effect, then empties chain slot 0, before releasing the plug-in.
  std::atomic<ChainEffect*> effect{nullptr};
  void* editor_window = nullptr;
  RackLink* rack = nullptr;

  // --- window
  uint32_t window = 0;
  std::string window_title;
  uint8_t audio_button = 1;  // the window's Audio button
  // Why the audio device is not running after the last start (None while it
  // runs): the title line shows it, and a hardware run says it before it
  // starts, each time in the window's language of the moment.
  enum class AudioProblem : uint8_t { None, NoDriver, DidNotStart };
  AudioProblem audio_problem = AudioProblem::None;
  std::string audio_problem_text() const;  // empty for None
  SamplerView* view = nullptr;
  TakePump* take_pump = nullptr;
  int32_t language = 0;  // 1 Polish

  // --- converter window (converter_input.cpp)
  struct KNOB {
    uint8_t drag = 0;
    float position = 0;
    float last_y = 0;
    int32_t x = 0, y = 0, size = 38;
  };
  struct IMAGE_BUTTON {
    int32_t x = 0, y = 0, width = 60, height = 15;
    int32_t state = 0;
  };
  struct AUDITION {
    uint8_t active = 0;
    int32_t key = 0, velocity = 0;
    int32_t mode = 0;  // 1 keyboard, 2 grid
  };
  ConverterShell* shell = nullptr;
  int32_t window_x = 0, window_y = 0;  // where the window last closed
  uint8_t reopen_rack = 0, reopen_editor = 0;
  int32_t keyboard_scroll = 0;
  KNOB knobs[7];
  IMAGE_BUTTON buttons[11];
  int32_t pressed_button = 0;  // 0 .. 3
  int32_t size_scale_gb = 5;
  AUDITION audition;
  // the audition marker: the latest audition's key and velocity
  int32_t marker_key = -1, marker_velocity = 0;
  // the key and velocity of the latest press in the zone grid (-1 none),
  // where the zone menu's split commands act
  int32_t pointed_key = -1, pointed_velocity = 0;
  void point_at_grid(int32_t x, int32_t y);
  // drags (at most one at a time) and hovers
  uint8_t keyboard_drag = 0;
  int32_t keyboard_last_key = 0;
  uint8_t scroll_drag = 0;
  int32_t scroll_arrow = 0, scroll_x0 = 0, scroll_s0 = 0;
  uint8_t velocity_drag = 0, velocity_drag_audition = 0;
  int32_t velocity_drag_key = 0, velocity_drag_value = 0;
  uint8_t key_edge_drag = 0;
  int32_t key_edge_last_key = -1;
  uint8_t rubber_band = 0;
  int32_t rubber_x0 = 0, rubber_y0 = 0, rubber_x1 = 0, rubber_y1 = 0;
  uint8_t hover_boundary = 0, hover_edge = 0, hover_size_bar = 0;
  int32_t hover_boundary_velocity = 0, hover_edge_region = 0;
  uint8_t hover_edge_right = 0;
  // the "L" key's step audition
  int32_t step_region = 0, step_velocity = 127;

  // Resets the window's state for a first opening (scroll, knobs, buttons).
  void init_window_state();
  // The knob positions from the values, the rate and bit buttons from the settings.
  void sync_knobs();
  void sync_rate_buttons();
  int32_t key_at(int32_t x, int32_t y) const;
  int32_t click_velocity(int32_t x, int32_t y) const;
  void on_left_down(uint32_t keys, int32_t x, int32_t y);
  void on_mouse_move(uint32_t keys, int32_t x, int32_t y);
  void on_left_up(uint32_t keys, int32_t x, int32_t y);
  void on_right_down(uint32_t keys, int32_t x, int32_t y);
  void on_right_up(uint32_t keys, int32_t x, int32_t y);
  void on_key(uint32_t vk);
  void on_command(int32_t id);
  void open_zone_menu();
  // "Sampling...": the names, then the run on the window's behalf.
  void start_sampling();
  // The ids of the plug-in menu's checked items, and of its greyed items.
  std::vector<int32_t> update_menu_checks(std::vector<int32_t>* greyed = nullptr) const;
  void all_notes_off();
  void send_bank_program();
  void send_full_volume();
  // Silences the previous note and plays key at velocity; timed notes are
  // released by the window's timer after 1,000 ms.
  void audition_note(int32_t key, int32_t velocity, bool timed);
  // The window timer's note release: notes older than 1,000 ms are let go.
  void release_timed_notes(uint32_t now_ms);
  // The level meter's maxima and holds follow the levels (GUI thread).
  void update_meter_peaks();
  // Stops the device, stores the rate, starts it again and tells the plug-in;
  // nothing when the rate is the current one, unless forced.
  void change_samplerate(double rate, bool force = false);
  std::function<void(double)> samplerate_changed;  // the plug-in host's part

  // --- devices
  std::atomic<uint8_t> hardware_mode{0};
  uint8_t vst_instrument_mode = 0;
  int32_t engine_attached = 0;
  uint8_t engine_running = 0;
  int32_t asio_latency = 0;
  int32_t block_size = 2048;
  int32_t driver_count = 0;
  std::string driver_name;
  std::vector<CHANNEL_PAIR> input_pairs, output_pairs;
  std::vector<std::string> midi_out_names;
  std::unique_ptr<midi::MidiOut> midi_out;  // null: none open
  uint32_t midi_out_handle = 0;

  // --- settings
  std::string LastVstDir, LastProgramBankDir, LastZonesDir, TempFolder;
  float fHold = 1.0f, fRelease = 1.0f, fPause = 0.5f;
  uint8_t autoplay = 1;
  int32_t Bitrate = 32;
  int32_t RecoverVelocity = 1;
  std::atomic<int32_t> AutoTrim{1};
  int32_t DisablePluginDelayCompensation = 0;
  int32_t DisableASIODelayCompensation = 0;
  std::atomic<int32_t> OfflineProcessing{0};
  std::atomic<float> HardwareGainLevel{0.0f};
  std::atomic<float> TrimTime{1.0f};
  int32_t NormalizeMode = 1;
  int32_t MonoExport = 0, MonoExportRight = 0;
  int32_t StreamingWait = 0;
  int32_t VST_blocksize = 256;
  int32_t RealTimeMode = 0;
  uint8_t UseManualStart = 0, UseManualStop = 0;
  int32_t asioselDriver = 0, asioselIn = 0, asioselOut = 0;
  int32_t asiomidiout = -1;
  int32_t AutoClip = 1;
  int32_t asiomidiChannels[16] = {1};
  float midiLatency = 0.0f;
  std::atomic<float> VST_samplerate{44100.0f};

  double tempo = 120.0;
  std::string program_name, sample_name;
  // bank select and program change sent before recording
  float bank_msb = 0.0f, bank_lsb = 0.0f, program_number = 0.0f;

  // --- take and run state
  std::atomic<int32_t> take_hold_frames{0}, take_release_frames{0}, take_tail_frames{0};
  int32_t take_note = 0, take_velocity = 0;
  int32_t take_position = 0, take_hold_progress = 0, take_release_progress = 0;
  uint8_t waiting_for_start_key = 0, waiting_for_stop_key = 0;
  std::atomic<uint8_t> repeat_requested{0}, next_requested{0}, abort_requested{0}, pause_requested{0};
  std::atomic<uint8_t> plugin_silent{0};
  uint8_t sampling_active = 0;
  int32_t run_progress = 0;
  std::atomic<float> silence_threshold_left{-60.0f}, silence_threshold_right{-60.0f};
  std::atomic<uint8_t> input_monitor{0};
  std::atomic<float> input_peak_left{0.0f}, input_peak_right{0.0f};

  // --- the instrument's MIDI event queue
  static constexpr uint32_t kQueueSize = 2048;
  vst::VstMidiEvent queue[kQueueSize] = {};
  std::atomic<uint32_t> queue_write{0}, queue_read{0};
  vst::EventList queue_list;

 private:
  // Step 2 of sending: the message to the MIDI output on every enabled send
  // channel; returns the status with the last channel used.
  uint8_t send_to_midi_output(uint8_t status, uint8_t data1, uint8_t data2);
  int message(const std::string& text, const std::string& caption, int flags);
  std::vector<MENU_ITEM> menu(int32_t base, const std::vector<std::string>& names, int32_t chosen, bool shown);
  bool any_instrument() const;
  bool shut_down_ = false;
  std::vector<std::string> scanned_folders_;  // real paths walked in this scan
  std::string chosen_take_folder_;  // made inside a TempFolder the user chose
  // The MIDI output and the event queue are reached from the driver's thread too.
  std::mutex midi_mutex_, queue_mutex_;
};

// The program's sampler, made on first use (defaults, then the settings of
// the program's store).
VSTCONVERTER& vst_converter();
// Whether vst_converter() has been made (the sampler has run in this instance).
bool vst_converter_made();

}  // namespace vrlp
