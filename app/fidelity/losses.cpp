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

const Loss kGlobalStart = known("start", "a start offset in an instrument's global zone is not carried to the zones");
const Loss kRender = known("render", "the notes with the known faults above render unlike the source");

std::vector<Loss> gig_losses() {
  return {kGlobalStart,
          known("loop", "a zone that does not loop reads back looping 0-4410"),
          known("attack", "envelope times come back up to 40 % off (not yet measured against the format's steps)"),
          known("hold", "envelope times come back up to 40 % off (not yet measured against the format's steps)"),
          known("sustain", "some sustain levels come back changed"),
          known("release", "some release times come back changed"),
          known("cutoff", "the filter cutoff comes back changed, its envelope depth not at all"),
          known("q", "the filter resonance comes back changed"),
          known("attenuation", "levels come back in steps coarser than the format's"),
          known("exclusive", "zones gain an exclusive class they did not have"),
          known("pitch", "some zones come back tuned 200 cents off"),
          kRender};
}

}  // namespace

const std::vector<Loss>& losses_of(const std::string& key) {
  static const std::map<std::string, std::vector<Loss>> table{
      {"sf2Bank", {}},
      {"sf2Instr", {known("render", "drum kits written one per file render unlike the source")}},
      {"sfzet_wave", {kGlobalStart, kRender}},
      {"sfzet_ogg500",
       {{"audio", "Ogg Vorbis is lossy: the written audio only resembles the source's"},
        kGlobalStart,
        known("pitch", "each Ogg file is written at 44,100 Hz with a transpose instead of at its sample's rate"),
        known("release", "some release times come back changed"),
        kRender}},
      {"dlsBank",
       {kGlobalStart,
        known("cutoff", "an open filter comes back a little lower"),
        known("render", "some notes render unlike the source though every value compared is the same")}},
      {"dlsInstr",
       {kGlobalStart,
        known("cutoff", "an open filter comes back a little lower"),
        known("render", "some notes render unlike the source though every value compared is the same")}},
      {"gigBank", gig_losses()},
      {"gigInstr", gig_losses()},
      {"gig3Bank", gig_losses()},
      {"gig3Instr", gig_losses()},
      {"newformat",
       {kGlobalStart, known("decay", "the reader does not undo the sustain scaling of decay times"), kRender}},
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
