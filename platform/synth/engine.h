// The in-process synthesiser behind the SoundFont-card and DirectMusic
// stand-ins: FluidSynth playing SoundFont 2 banks and DLS collections (the
// Debian build reads DLS through libinstpatch), driven by short MIDI
// messages, heard through an output stream of the audio layer or rendered
// offline with no audio driver at all.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/output_stream.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace vrlp::synth {

class Engine {
 public:
  // effects: the reverb and chorus units.
  explicit Engine(double rate = 44100.0, int polyphony = 256, bool effects = true);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool ok() const { return synth_ != nullptr; }
  double rate() const { return rate_; }

  // Loads a SoundFont or DLS file whose banks are heard bank_offset higher;
  // returns its id, or −1 with error set.
  int load(const std::string& path, int bank_offset, std::string* error);
  bool unload(int id);
  bool has_preset(int id, int bank, int program) const;
  // Plays that preset of file `id` on channel (0-based).
  bool select(int channel, int id, int bank, int program);
  // Looks up every channel's bank and program again (after files changed).
  void reassign_programs();

  // status | data1 << 8 | data2 << 16; system messages other than reset are ignored.
  void short_message(uint32_t message);
  void all_sound_off();

  // Renders frames of interleaved stereo floats; only while no output runs.
  void render(float* out, uint32_t frames);
  // Estimated load of the rendering in percent, and voices sounding. The
  // voices of an output found lost are ended first: nothing renders them,
  // so they would never end, and would sound on once the output is back.
  double cpu_load() const;
  int active_voices();

  // Plays through the device until stop_output(). A device without a stream
  // maker means no output: the engine is then only rendered offline.
  audio::StreamError start_output(const audio::OutputDevice& device, std::string* error);
  void stop_output();
  bool output_running() const;
  // The output's device went away (its sound server stopped). The next note
  // opens the device again, and plays through it once it is back.
  bool output_lost() const;

 private:
  double rate_;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  std::unique_ptr<audio::OutputStream> open_output(const audio::OutputDevice& device, audio::StreamError& e,
                                                   std::string* error);
  bool revive_output();
  // With output_mutex_ held: when the output is lost, stops it and ends every voice.
  void end_voices_of_lost_output();

  // The output is changed by a note too (revive_output), on whichever
  // thread plays it.
  mutable std::mutex output_mutex_;
  audio::OutputDevice device_;
  std::unique_ptr<audio::OutputStream> stream_;
};

}  // namespace vrlp::synth
