// The non-destructive edit script: cuts and level changes are recorded as
// text commands in the sample record and replayed on every fetch of the
// sample's audio; the stored audio never changes.
#pragma once
#include <cstdint>
#include <string>

#include "model/bank_model.h"
#include "model/records.h"
#include "model/window_state.h"

// One 22-character command: name ("DEL", "NOR", "FIN", "FOU"), start frame,
// exclusive end frame.
std::string edit_command(const char* name, uint32_t start, uint32_t end);

class NOWE {
 public:
  // Stores a moved loop for a sample of bank (index, start, end, mode). The loop
  // bookkeeping installs its own recorder; by default the record is set directly.
  using LoopRecorder = void (*)(SF2& bank, SampleEdits& edits, uint16_t index, int32_t start, int32_t end, int32_t mode);

  int32_t grid = 1;  // waveform grid: 0 off, 1 automatic, else milliseconds
  uint8_t loops_changed = 0;
  uint8_t end_marker_changed = 0;
  uint8_t start_marker_changed = 0;

  // Records a cut of frames [start, end) in the bank's sample and its partner and
  // moves their loops and markers so they keep pointing at the same sound.
  void add_delete_edit(SF2& bank, SampleEdits& edits, int32_t index, int32_t start, int32_t end);
  // Replays the sample's script on buffers holding its audio.
  void apply_edit_script(const SF2& bank, int32_t index, SAMPLEBUFFERS& buffers);
  // Replays a script text (the work of apply_edit_script).
  static void apply_script_text(const std::string& script, SAMPLEBUFFERS& buffers);

  static void set_loop_recorder(LoopRecorder recorder);
  void reset() { *this = NOWE{}; }
};

extern NOWE nowe;
