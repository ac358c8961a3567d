// What each destination's format cannot hold of a SoundFont bank, and why.
// Every other difference the fidelity check finds is a fault; the faults
// already known and not yet mended are listed too, marked as such, so that
// the check still fails on any new one.
#include <map>

#include "app/fidelity/fidelity.h"

namespace vrlp::fidelity {

const std::vector<std::string>& checked_keys() {
  static const std::vector<std::string> keys{"sf2Bank", "sf2Instr", "sfzet_wave", "sfzet_ogg500", "dlsBank",
                                             "dlsInstr", "gigBank", "gigInstr", "gig3Bank", "gig3Instr",
                                             "newformat"};
  return keys;
}

namespace {

Loss known(const char* what, const char* reason) { return {what, reason, true}; }

const Loss kDlsStart{"start", "a DLS region has no start offset: its wave plays from its first frame"};
const Loss kSfzModLfoPitch{"mod lfo to pitch",
                           "SFZ has one pitch LFO, which holds the vibrato LFO; the modulation LFO's pitch depth has "
                           "no opcode"};
const Loss kRender = known("render", "the notes with the known faults above render unlike the source");

std::vector<Loss> gig_losses() {
  return {known("attack", "envelope times come back up to 40 % off (not yet measured against the format's steps)"),
          known("hold", "envelope times come back up to 40 % off (not yet measured against the format's steps)"),
          known("sustain", "some sustain levels come back changed"),
          known("release", "some release times come back changed"),
          known("cutoff", "the filter cutoff comes back changed, its envelope depth not at all"),
          known("q", "the filter resonance comes back changed"),
          known("attenuation", "levels come back in steps coarser than the format's"),
          known("exclusive", "zones gain an exclusive class they did not have"),
          {"pitch", "GigaStudio tracks the key by whole semitones or not at all: a zone over several keys with "
                    "another step per key plays in tune only at its root"},
          known("mod env", "the modulation envelope's times do not come back"),
          known("mod env to filter", "the filter envelope's depth does not come back"),
          known("mod lfo", "the modulation LFO's delay does not come back"),
          known("mod lfo to pitch", "the modulation LFO's pitch depth does not come back"),
          known("mod lfo to volume", "the modulation LFO's volume depth does not come back"),
          known("mod lfo to filter", "the modulation LFO's filter depth does not come back"),
          known("vib lfo", "the vibrato LFO does not come back"),
          kRender};
}

}  // namespace

const std::vector<Loss>& losses_of(const std::string& key) {
  static const std::map<std::string, std::vector<Loss>> table{
      {"sf2Bank", {}},
      {"sf2Instr", {}},
      {"sfzet_wave", {kSfzModLfoPitch, kRender}},
      {"sfzet_ogg500",
       {{"audio", "Ogg Vorbis is lossy: the written audio only resembles the source's"},
        kSfzModLfoPitch,
        kRender}},
      {"dlsBank",
       {kDlsStart,
        known("cutoff", "an open filter comes back a little lower"),
        known("render", "some notes render unlike the source though every value compared is the same")}},
      {"dlsInstr",
       {kDlsStart,
        known("cutoff", "an open filter comes back a little lower"),
        known("render", "some notes render unlike the source though every value compared is the same")}},
      {"gigBank", gig_losses()},
      {"gigInstr", gig_losses()},
      {"gig3Bank", gig_losses()},
      {"gig3Instr", gig_losses()},
      {"newformat", {}},
  };
  static const std::vector<Loss> none;
  auto it = table.find(key);
  return it == table.end() ? none : it->second;
}

double render_floor(const std::string& key) {
  if (key.rfind("gig", 0) == 0) return 0.95;
  return 0.99;
}

}  // namespace vrlp::fidelity
