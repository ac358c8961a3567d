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
                                             "newformat", "halion", "kontaktMode3", "emulatorx"};
  return keys;
}

namespace {

Loss known(const char* what, const char* reason) { return {what, reason, true}; }

const Loss kDlsStart{"start", "a DLS region has no start offset: its wave plays from its first frame"};
const Loss kDlsStartRender{"render", "a zone with a start offset plays from its wave's first frame (see start): its "
                                     "notes render unlike the source"};
const Loss kSfzModLfoPitch{"mod lfo to pitch",
                           "SFZ has one pitch LFO, which holds the vibrato LFO; the modulation LFO's pitch depth has "
                           "no opcode"};

std::vector<Loss> gig_losses() {
  return {{"pitch", "GigaStudio tracks the key by whole semitones or not at all: a region of one key holds another "
                    "step per key in its fine tune, where the sample's own correction is not scaled by the step"}};
}

// A version 2 region holds at most 32 dimension regions: where its layers
// and velocity zones need more, neighbouring velocity zones are merged.
std::vector<Loss> gig2_losses() {
  std::vector<Loss> l = gig_losses();
  const char* merged = "a version 2 region holds at most 32 dimension regions: where layers and velocity zones need "
                       "more, neighbouring velocity zones are merged and play one zone's values";
  for (const char* what : {"attack", "release", "cutoff"}) l.push_back({what, merged});
  return l;
}

// Version 3 files keep no drum flag: in one bank a kit comes back as a
// melodic preset on its program, beside the melodic preset of that number.
std::vector<Loss> gig3_bank_losses() {
  std::vector<Loss> l = gig_losses();
  l.push_back({"render", "version 3 keeps no drum flag: a kit comes back as a melodic preset with the program of "
                         "another, and a player plays one of the two for both"});
  return l;
}

// What the program writers built on the shared zone list (HALION, Kontakt,
// Emulator X) leave out of every zone.
std::vector<Loss> program_writer_losses() {
  return {{"mod env to pitch", "the written zone has no depth of the modulation envelope on pitch"},
          {"mod lfo", "the written zone has no modulation LFO"},
          {"mod lfo to pitch", "the written zone has no modulation LFO"},
          {"mod lfo to filter", "the written zone has no modulation LFO"},
          {"mod lfo to volume", "the written zone has no modulation LFO"},
          {"vib lfo", "the written zone has no vibrato LFO"}};
}

std::vector<Loss> halion_losses() {
  std::vector<Loss> l = program_writer_losses();
  l.push_back({"mod env to filter", "a HALION zone has no depth of the modulation envelope on the filter"});
  l.push_back({"pitch", "a HALION zone follows the keyboard fully or not at all: a scale tuning below 100 is none"});
  l.push_back(known("hold", "a hold before a fall to silence comes back as a decay"));
  l.push_back(known("decay", "a hold before a fall to silence comes back as a decay"));
  l.push_back(known("q", "some resonances come back changed"));
  l.push_back({"render", "without the filter envelope and the LFOs most notes sound unlike the source"});
  return l;
}

std::vector<Loss> kontakt_losses() {
  std::vector<Loss> l = program_writer_losses();
  l.push_back(known("mod env to filter", "the filter envelope's depth comes back changed"));
  l.push_back(known("mod env", "some modulation envelope times come back changed"));
  l.push_back(known("pitch", "zones with a scale tuning other than 100 come back tuned off"));
  l.push_back(known("release", "a release comes back changed"));
  l.push_back(known("q", "some resonances come back changed"));
  l.push_back(known("exclusive", "the voice group is written, but no exclusion group names it, so it does not choke"));
  l.push_back({"render", "without the LFOs and the filter envelope most notes sound unlike the source"});
  return l;
}

std::vector<Loss> emulatorx_losses() {
  std::vector<Loss> l = program_writer_losses();
  l.push_back(known("mod env to filter", "the filter envelope's depth does not come back"));
  l.push_back(known("mod env", "some modulation envelope times come back changed"));
  l.push_back(known("pitch", "zones with a scale tuning other than 100 come back tuned off"));
  l.push_back(known("loop", "zones that share a sample share one loop, the last zone's"));
  l.push_back({"decay", "a SoundFont's decay is written two thirds as long, since the Emulator plays it longer; "
                         "read back it stays so"});
  l.push_back({"release", "a SoundFont's release is written two thirds as long, since the Emulator plays it longer; "
                           "read back it stays so"});
  l.push_back(known("q", "some resonances come back changed"));
  l.push_back(known("exclusive", "exclusive classes do not come back"));
  l.push_back({"render", "without the LFOs and the filter envelope most notes sound unlike the source"});
  return l;
}

}  // namespace

const std::vector<Loss>& losses_of(const std::string& key) {
  static const std::map<std::string, std::vector<Loss>> table{
      {"sf2Bank", {}},
      {"sf2Instr", {}},
      {"sfzet_wave", {kSfzModLfoPitch}},
      {"sfzet_ogg500",
       {{"audio", "Ogg Vorbis is lossy: the written audio only resembles the source's"},
        kSfzModLfoPitch,
        {"render", "an Ogg file holds no pitch correction of its own: the sample's moves into the region's "
                   "\"tune\", which FluidSynth rounds otherwise than a sample's correction (by up to a cent), "
                   "enough to set bright notes apart"}}},
      {"dlsBank", {kDlsStart, known("cutoff", "an open filter comes back a little lower"), kDlsStartRender}},
      {"dlsInstr", {kDlsStart, known("cutoff", "an open filter comes back a little lower"), kDlsStartRender}},
      {"gigBank", gig2_losses()},
      {"gigInstr", gig2_losses()},
      {"gig3Bank", gig3_bank_losses()},
      {"gig3Instr", gig_losses()},
      {"newformat", {}},
      {"halion", halion_losses()},
      {"kontaktMode3", kontakt_losses()},
      {"emulatorx", emulatorx_losses()},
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
