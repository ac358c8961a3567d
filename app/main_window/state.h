// The main window's run-time state beyond what the model shares: options,
// layout, devices, texts and flags. It has no window-system types, so the
// settings and text logic can be tested without a display; TForm1 derives
// from it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/convert/listing.h"
#include "app/edit/autoloop.h"
#include "app/form_state.h"
#include "app/placement.h"

constexpr int kTextSlots = 475;
// Sizes of the twelve consecutive groups of text slots.
constexpr int kTextGroupSizes[12] = {70, 70, 30, 20, 40, 40, 15, 60, 50, 20, 20, 40};

struct ImageEntry {
  std::string path;  // empty: free entry
  int32_t sector_mode = 0;
};
constexpr int kImageEntries = 32;
constexpr int kStoredImages = 20;

// The sample listing's options, defined once with the listing itself.
using LISTING_OPTIONS = vrlp::convert::ListingOptions;

struct WaveOutDeviceEntry {
  int32_t id = 0;
  std::string name;
};
struct MidiDeviceEntry {
  int32_t id = 0;
  int32_t extra = 0;
  std::string name;
};

class TForm1Data : public TForm1State {
 public:
  TForm1Data();

  // Texts.
  std::array<std::string, kTextSlots> FTexts;
  std::string FVersionText;

  // Browser.
  int32_t FPathCount = 0;
  std::array<ImageEntry, kImageEntries> FImageList;
  int32_t FScsiTarget = 0;
  uint8_t FExpandAllowed = 0;
  uint8_t FStartupRestore = 0;

  // Options kept in the settings file and not needed by the model.
  uint8_t FActiveKeyboard = 0;
  LISTING_OPTIONS FListingOptions;
  int32_t FSplitWidths[3] = {200, 200, 200};
  Bounds FWindowBounds;
  uint8_t FMaximized = 0;
  uint8_t FDualView = 0;
  Bounds FDualBounds;
  uint8_t FDualMaximized = 0;
  AutoLoopSettings FAutoLoop;
  int32_t FWaveGrid = 1;
  int32_t FDSoundHalfFrames = 8192;
  int32_t FDSoundDevice = -1;
  uint8_t FDSoundSelected = 0;
  std::vector<std::string> FDSoundDevices;

  // Devices, playback and MIDI.
  std::vector<WaveOutDeviceEntry> FWaveOutDevices;
  std::vector<MidiDeviceEntry> FMidiInDevices, FMidiOutDevices;
  // The audition synthesisers: id the card's device number, extra the MIDI-out
  // device that plays it (-1 none), name the device's name.
  std::vector<MidiDeviceEntry> FSoundFontDevices;
  int32_t FWaveOutDevice = 0;
  int32_t FMidiInDevice = -1;
  int32_t FSynthDevice = -1;
  uint8_t FSfCardAudition = 0;
  int32_t FPlayBufFrames = 8192;
  int32_t FPlayBufCount = 6;
  int32_t FPlayRing = 0;
  int32_t FPlayBits = 16;
  int32_t FEmptyPanelNode = -1;
  int32_t FAuditionPreset = 0;

  // Program and view flags.
  uint8_t FCursorHold = 0, FResizeHold = 0;
  int32_t FKeyboardHeight = 114;
  int32_t FPanelMargin = 5;
  uint8_t FWinNT = 1;
  int32_t FOsMajor = 0, FOsMinor = 0;
  uint8_t FSuppressAudition = 0;
  int32_t FSelectAfterLoad = 0;

  // The text of a UI slot; empty for a number outside the table.
  const std::string& Text(int slot) const;
  // A text the slot table does not hold, in the window's language.
  const char* Say(const char* english, const char* polish) const { return FLanguage == 1 ? polish : english; }
};

// The main window's state for the windows that are not handed it: set by the
// main window when it is created.
TForm1State*& main_state();

// The window's default bounds: 900 x 500 centred on a screen of that size.
Bounds default_window_bounds(int screen_width, int screen_height);
// b moved and shrunk to lie inside area (at least 100 x 100 where the area
// allows); an unset rectangle (no width and no height) stays as it is.
Bounds clamp_to_area(const Bounds& b, const Bounds& area);
// Where the preview window opens: where it was left (saved), or, the first
// time, over the sample panel it takes over (panel, in screen coordinates),
// at least its designed size; always inside area and never over the main
// window's menu bar (menus, in screen coordinates). The bounds are those of
// the whole window, its frame included.
Bounds preview_bounds(const Bounds& saved, const Bounds& panel, const Bounds& area, const Bounds& menus);
