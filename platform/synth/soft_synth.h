// The DirectMusic software synthesiser port: one port that says it is a
// software synthesiser with DLS and DLS2 support, a DLS collection loaded
// from a file, one instrument of it downloaded by patch number, short
// messages played on it, and the port's CPU load and voice count. An
// in-process synth does the work.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/output_stream.h"
#include "platform/synth/engine.h"

namespace vrlp::synth {

// Port capability flags, as the port search of the audition tests them.
enum : uint32_t { kPortDls = 0x1, kPortExternal = 0x2, kPortSoftwareSynth = 0x4, kPortDls2 = 0x200 };

struct PortCaps {
  std::string description;
  uint32_t flags = 0;
};

struct PortStats {
  uint32_t cpu_hundredths = 0;  // CPU load in hundredths of a percent
  uint32_t voices = 0;
};

// Results numbered as the audition's DirectMusic error box explains them.
enum : uint32_t {
  DM_OK = 0,
  DMERR_FAIL = 0x80004005,
  DMERR_POINTER = 0x80004003,
  DMERR_OUTOFMEMORY = 0x8007000E,
  DMERR_COLLECTION_OPEN = 0x88781111,
  DMERR_NO_INSTRUMENT = 0x88781114,
};

class SoftSynth {
 public:
  static constexpr const char* kPortName = "Software Synth (FluidSynth)";

  // The port plays through `output`; a device without a stream maker keeps
  // it silent (offline rendering through engine()).
  explicit SoftSynth(audio::OutputDevice output);
  ~SoftSynth();
  SoftSynth(const SoftSynth&) = delete;
  SoftSynth& operator=(const SoftSynth&) = delete;

  uint32_t port_count() const { return 1; }
  bool port_caps(uint32_t port, PortCaps& caps) const;
  // Makes the port with that many voices at that rate and starts its output.
  uint32_t create_port(uint32_t port, uint32_t voices, uint32_t rate);
  bool has_port() const { return engine_ != nullptr; }
  void close_port();

  // DMERR_COLLECTION_OPEN while one is loaded; DMERR_FAIL for a file that is
  // not a readable DLS collection (error_detail() says why).
  uint32_t load_collection(const std::string& path);
  bool has_collection() const { return collection_ >= 0; }
  // patch: bank MSB << 16 | bank LSB << 8 | program, 0x80000000 for drums.
  // DMERR_NO_INSTRUMENT when the collection has no such instrument.
  uint32_t download_instrument(uint32_t patch);
  bool has_instrument() const { return instrument_; }
  // Unloads the instrument and the collection; the port stays.
  void unload();

  uint32_t send(uint32_t message);
  PortStats statistics() const;

  Engine* engine() { return engine_.get(); }
  const std::string& error_detail() const { return detail_; }

 private:
  audio::OutputDevice output_;
  std::unique_ptr<Engine> engine_;
  int collection_ = -1;
  bool instrument_ = false;
  std::string detail_;
};

// The program's port, playing through the default output device.
SoftSynth& soft_synth();

}  // namespace vrlp::synth
