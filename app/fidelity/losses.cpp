// What each destination's format cannot hold of a SoundFont bank, and why.
// Every other difference the fidelity check finds is a fault; the faults
// already known and not yet mended are listed too, marked as such, so that
// the check still fails on any new one.
#include <map>

#include "app/fidelity/fidelity.h"

namespace vrlp::fidelity {

// These strings are also the lookup keys of the table in losses_of, and each of them has a row
// there. A key added here alone would get the empty list, so every difference its output shows
// would count as a fault.
const std::vector<std::string>& checked_keys() {
  // The list is built on the first call and lives until the program ends, so callers may keep the
  // reference.
  static const std::vector<std::string> keys{
      "sf2Bank",      "sf2Instr",     "sfzet_wave", "sfzet_ogg500", "dlsBank",   "dlsInstr", "gigBank",
      "gigInstr",     "gig3Bank",     "gig3Instr",  "newformat",    "halion",    "kontaktMode3", "emulatorx",
      "kontaktStruct", "kontaktParam", "akp16",     "akp24",        "sts",       "ds404",    "stank",
      "tyros",        "renoise",      "wusikbank",  "wusikprst",    "wusikv4",   "wusik",    "dashsnd"};
  return keys;
}

namespace {

// A step of the format's resolution, in the field's unit.
Loss step(const char* what, double within, const char* reason, double low = -1e9, double high = 1e9) {
  // The fault flag is passed as false because the step follows it in the struct's order. from and
  // to keep their defaults, so the entry holds for the whole span of source values. With step("q",
  // 5, reason, -1e9, 120) a source resonance of 200 is first held to 120, and a written value
  // within 5 of that is no loss.
  return {what, reason, false, within, low, high};
}
// The source values from..to that the format writes as one value.
Loss as_one(const char* what, double value, double from, double to, const char* reason) {
  // Low and high are the same number, so each source value in from..to is expected as exactly that
  // value. The 0.5 only makes this a step entry (within must be above 0) and absorbs rounding. For
  // the AKAI sustain, a source of 600 centibels lies in 587..1e9 and must read back as 1000; one
  // of 500 is not covered by the entry. 587 is midway between the curve's points at 57.4 and 60
  // dB.
  return {what, reason, false, 0.5, value, value, from, to};
}

// The AKAI sustain curve: byte 0 is silence, byte 1 -57.4 dB; a sustain
// nearer byte 0's point of the curve (-60 dB) than byte 1's is silent.
const Loss kAkaiSilentSustain = as_one("sustain", 1000, 587, 1e9,
                                       "byte 0 of the sustain curve is silence: a sustain below -58.7 dB (nearer the "
                                       "curve's end at -60 dB than its first step, -57.4 dB) is written as silence");

// An entry without a step names the field outright: a difference in start of whatever size is a
// loss, not a fault.
const Loss kDlsStart{"start", "a DLS region has no start offset: its wave plays from its first frame"};
// The rendered notes are a check of their own, so naming "start" does not excuse them. This second
// entry is needed for the notes that sound different because of it.
const Loss kDlsStartRender{"render", "a zone with a start offset plays from its wave's first frame (see start): its "
                                     "notes render unlike the source"};
// Both ends are held. A source cutoff of 1000 cents is compared as 1548.3 and one of 14,000 as
// 13,507.3, while one of 9000 must come back within 10 cents of itself.
const Loss kDlsCutoff = step("cutoff", 10, "a region's cutoff is held to 20 Hz..20 kHz: a lower cutoff is held at 20 Hz "
                                           "(1548 cents), a higher one at 20 kHz (13,507 cents), from where an LFO or "
                                           "envelope moves it", 1548.3, 13507.3);
// Only the upper end is held, so the low bound is spelled out as the default -1e9 to reach the
// high one. A sum of 14,000 cents is compared as 13,500; a low cutoff must still come back within
// 10 cents.
const Loss kSfzCutoff = step("cutoff", 10, "the cutoff opcode reaches half the sample rate: a higher sum is written as "
                                           "an open filter (13,500 cents), from where an LFO or envelope moves it",
                             -1e9, 13500);
// Only the pitch depth is named. The rows of the two SFZ keys that use this have no entry for the
// LFO's depths on filter and volume, so a difference there stays a fault.
const Loss kSfzModLfoPitch{"mod lfo to pitch",
                           "SFZ has one pitch LFO, which holds the vibrato LFO; the modulation LFO's pitch depth has "
                           "no opcode"};

// Formats whose regions hold one decay and hold time for all their keys.
const Loss kKeyToDecay{"key to decay",
                       "a region holds one decay and one hold time for all its keys: the key number's tracking of "
                       "them (keynumToVolEnvDecay, keynumToVolEnvHold, and the modulation envelope's "
                       "keynumToModEnvDecay, keynumToModEnvHold) is left out, so every key decays as key 60 does "
                       "(TimGM6mb \"Pizzicato\" key 48 1.0 dB quieter)"};
// Formats that hold a level above full, which the way back to a SoundFont
// (its zones hold none) writes at full level.
const Loss kLevelAboveFull{"level above full",
                           "a zone louder than full level (a negative attenuation) is written so, but a SoundFont "
                           "zone holds no gain: read back into one it plays at full level, up to 2.4 dB quieter "
                           "for -60 centibels"};

// Formats whose zones hold the sample's pitch correction in their tuning.
const Loss kCorrectionInTune{"render", "the sample's pitch correction is held in the zone's tune, which FluidSynth "
                                       "plays up to a cent apart from a sample's correction: a long looped note "
                                       "drifts in phase (TimGM6mb \"Koto\", \"Harp LP\")"};

// The version 3 keys use this list as it is, and gig2_losses extends it. Entries without a step
// (pitch, hold, cutoff) excuse a difference of whatever size; entries with one still catch larger
// errors. A filter LFO depth of 2400 cents must read back as 1200, give or take 10, and an
// attenuation of -60 centibels as 0, give or take 5. The sustain entry covers sources from 658
// centibels up only, so a louder sustain that differs is still a fault here.
std::vector<Loss> gig_losses() {
  return {{"pitch", "GigaStudio tracks the key by whole semitones or not at all: a region of one key holds another "
                    "step per key in its fine tune, where the sample's own correction is not scaled by the step"},
          {"hold", "the amplitude envelope has no hold time, only a hold until the loop starts"},
          {"mod env", "the filter envelope has no delay and no hold time"},
          {"mod env to filter", "the filter envelope has no depth: it opens the filter up to the cutoff, so the "
                                "cutoff is written as far as the envelope takes it"},
          {"cutoff", "the filter envelope has no depth: it opens the filter up to the cutoff, so the cutoff is "
                     "written as far as the envelope takes it"},
          {"mod lfo", "the LFOs have no delay"},
          {"vib lfo", "the LFOs have no delay"},
          {"mod lfo to pitch", "there is one pitch LFO: where a zone has a vibrato, it carries the vibrato"},
          {"exclusive", "the exclusive class belongs to a region (its key group), not to each zone of it"},
          step("mod lfo to filter", 10, "the filter LFO's depth is held to 1200 cents each way (a negative depth as "
                                        "its size, the LFO's phase turned over)", -1200, 1200),
          step("mod lfo to volume", 2, "the amplitude LFO's depth is held to 12 dB each way (a negative depth as "
                                       "its size, the LFO's phase turned over)", -120, 120),
          step("attenuation", 5, "a dimension region is written no louder than full level (0..144 dB of "
                                 "attenuation): a gain, a negative sum that a player plays louder, is written as none",
               0, 1440),
          as_one("sustain", 1000, 658, 1e9, "the sustain level is written in tenths of a percent: a level below "
                                            "0.05 % (-65.8 dB) is written as silence"),
          step("attack", 240, "envelope times are whole milliseconds (an attack of 3.5 ms is written 4 ms, 231 "
                              "timecents longer)"),
          step("release", 30, "an envelope time is held to 100 s (7973 timecents)", -12000, 7973),
          kKeyToDecay,
          {"render", "notes whose zones have values the format cannot hold (above: the filter envelope's depth, "
                     "hold times, LFO delays, a second pitch LFO) render unlike the source"}};
}

// A version 2 region holds at most 32 dimension regions: where its layers
// and velocity zones need more, neighbouring velocity zones are merged.
std::vector<Loss> gig2_losses() {
  // This is a copy of the version 3 list, so the entries added below do not reach the gig3 keys.
  std::vector<Loss> l = gig_losses();
  const char* merged = "a version 2 region holds at most 32 dimension regions: where layers and velocity zones need "
                       "more, neighbouring velocity zones are merged and play one zone's values";
  // The inherited list holds these three fields only to a step or a range. A merged zone can take
  // its neighbour's envelope, which may lie far outside that, so each field gets a further entry
  // without a step. An attack 1000 timecents off is then a named loss for a version 2 key but a
  // fault for a version 3 key, whose limit is 240.
  for (const char* what : {"attack", "sustain", "release"}) l.push_back({what, merged});
  return l;
}

// HALION and Kontakt zones as written hold envelopes but no LFO.
std::vector<Loss> no_lfo_losses(const char* why) {
  // The modulation LFO's own settings and its three depths are separate fields of the values
  // check, so each needs an entry. They share one reason, which the caller words for its format,
  // and callers append their other losses to the returned list.
  return {{"mod lfo", why}, {"mod lfo to pitch", why}, {"mod lfo to filter", why}, {"mod lfo to volume", why},
          {"vib lfo", why}};
}

// Attenuation, pan, loop and the volume envelope's stages have no entry here, so a difference in
// them is a fault. Only two special cases near them are named, the key number's tracking of the
// decay and a level above full.
std::vector<Loss> halion_losses() {
  // The LFO entries come first only because the helper returns a whole list to start from.
  std::vector<Loss> l = no_lfo_losses("a HALION zone has no LFO");
  const char* depth = "a HALION zone holds the modulation envelope's shape but no depth of it on filter or pitch";
  l.push_back({"mod env to filter", depth});
  l.push_back({"mod env to pitch", depth});
  // This has no step because the written tracking can be far from the source's: a scale tuning of
  // 50 cents a key becomes 0, which puts a note one octave from the root 600 cents off. Naming
  // "pitch" covers "key tracking" as well.
  l.push_back({"pitch", "a HALION zone follows the keyboard fully or not at all: a scale tuning below 100 is none"});
  // The resonance is lost only where the filter is open, but an entry can be limited only by the
  // source values of its own field, not by another field. It therefore names the resonance of
  // every zone, whatever its cutoff.
  l.push_back({"q", "a zone whose filter is open (20 kHz) is written without filter values: its resonance is left "
                    "out"});
  // Only the low end is given, so a high cutoff is not held. A source of 1200 cents is compared as
  // 1548, and one of 13,500 must come back within 10 cents.
  l.push_back(step("cutoff", 10, "the cutoff curve starts at 20 Hz (1548 cents)", 1548));
  l.push_back({"render", "without the filter envelope's depth and the LFOs most notes sound unlike the source"});
  // This names "render" a second time. Either entry would excuse a note; both are kept because the
  // reasons differ, and this one also applies to notes without an envelope on the filter or an
  // LFO.
  l.push_back(kCorrectionInTune);
  l.push_back(kKeyToDecay);
  // This has a name of its own, apart from "attenuation", so that it excuses only the gain lost on
  // the way back to a SoundFont. An attenuation written wrongly is still a fault.
  l.push_back(kLevelAboveFull);
  return l;
}

// kontaktMode3 uses this list unchanged, and the two grouping keys start from it in
// kontakt_group_losses. A change here reaches all three.
std::vector<Loss> kontakt_losses() {
  std::vector<Loss> l =
      no_lfo_losses("the instrument's modulators are the volume, filter and pitch envelopes: it has no LFO");
  const char* octave = "a modulator's intensity reaches 1.0, one octave: a deeper envelope is held there";
  // Depths are in cents, so one octave is 1200. A source depth of 3600 is expected as 1200 and one
  // of -2000 as -1200, while a depth of 700 must come back as 700 within the step. The pitch depth
  // is held ten times closer than the filter's, to 1 cent.
  l.push_back(step("mod env to filter", 10, octave, -1200, 1200));
  l.push_back(step("mod env to pitch", 1, octave, -1200, 1200));
  // The missing delay stage shows up in the modulation envelope's one field, so the whole envelope
  // is named and its other stages are excused with it.
  l.push_back({"mod env", "the filter and pitch modulators' envelopes (ahdsr) have no delay stage"});
  // The opposite of the HALION rule: a partial scale tuning is rounded up to full tracking here,
  // not down to none. Only 0 and 100 survive.
  l.push_back({"pitch", "a group follows the keyboard fully or not at all (keyTracking): a scale tuning other than 0 "
                        "plays as 100"});
  // 30 timecents is about 1.7 percent of the time. A source release of 200 s (9173 timecents) is
  // compared as 7973, which is 100 s.
  l.push_back(step("release", 30, "an envelope time is held to 100 s (7973 timecents)", -12000, 7973));
  // Resonance is in centibels, so 12 dB is 120. A source of 200 is compared as 120; below that the
  // value must come back within 5.
  l.push_back(step("q", 5, "the lp2pole filter's resonance reaches 1.0, 12 dB", -1e9, 120));
  // Rounding to a whole millisecond weighs more the shorter the time is. Half a millisecond on an
  // attack of 100 ms is only about 9 timecents, yet the entry accepts 180 at every length, since
  // its step does not change with the value.
  l.push_back(step("attack", 180, "envelope times are whole milliseconds (an attack of 3.3 ms is 3 ms, 171 timecents "
                                  "shorter)"));
  // The curve's start stands for every lower cutoff: a source of 2000 cents, about 26 Hz, must
  // read back as 2897.5 within 10.
  l.push_back(step("cutoff", 10, "the cutoff curve starts at 43.6 Hz (2898 cents)", 2897.5));
  l.push_back({"render", "without the LFOs, and with filter envelopes held to one octave, many notes sound unlike "
                         "the source"});
  l.push_back(kCorrectionInTune);
  l.push_back(kKeyToDecay);
  l.push_back(kLevelAboveFull);
  return l;
}

std::vector<Loss> emulatorx_losses() {
  const char* octave = "a cord's amount reaches 100 %, one octave: a deeper modulation is held there";
  // The three depths that a cord can hold are compared after being held to one octave, so an error
  // inside that range is still caught. The depth on the volume has no cord, so it is named without
  // a step.
  std::vector<Loss> l{step("mod env to filter", 10, octave, -1200, 1200),
                      step("mod env to pitch", 1, octave, -1200, 1200),
                      step("mod lfo to pitch", 1, octave, -1200, 1200),
                      step("mod lfo to filter", 10, octave, -1200, 1200),
                      {"mod lfo to volume", "no cord the voice writes moves the amplifier's level: the modulation "
                                            "LFO's depth on the volume is left out"}};
  l.push_back({"pitch", "key tracking is on or off: a scale tuning other than 0 plays as 100"});
  // Two thirds of a time is a constant shift of about 702 timecents: a decay of 3 s is written as
  // 2 s. The entry has no step, so it accepts that shift and also a decay that differs by another
  // amount.
  l.push_back({"decay", "a SoundFont's decay is written two thirds as long, since the Emulator plays it longer; "
                         "read back it stays so"});
  // The release carries the same shift as the decay, but it is a separate field and needs its own
  // entry.
  l.push_back({"release", "a SoundFont's release is written two thirds as long, since the Emulator plays it longer; "
                           "read back it stays so"});
  // As for HALION, the entry cannot be tied to an open filter, so it names the resonance of every
  // voice.
  l.push_back({"q", "a voice whose filter is open is written without a filter (type 127), which holds no "
                    "resonance"});
  // Both ends are limits of what reads back. A source cutoff of 2000 cents is compared as 3361,
  // and a sum of 14,000 as 13,507.3.
  l.push_back(step("cutoff", 10, "a voice's cutoff reads back as 57 Hz at the least (3361 cents) and 20 kHz at the "
                                  "most (13,507 cents), from where an LFO or envelope moves it", 3361, 13507.3));
  // The class is left out altogether, so every zone that has one in the source differs here.
  l.push_back({"exclusive", "a voice has no exclusive class: its one choke setting (voice mode 1, a single class for "
                            "all) is not written"});
  l.push_back({"render", "with decays and releases two thirds as long, and modulation held to one octave, most notes "
                         "sound unlike the source"});
  l.push_back(kKeyToDecay);
  l.push_back(kLevelAboveFull);
  return l;
}

// Kontakt's grouping keys: a group's zones share one set of values.
std::vector<Loss> kontakt_group_losses(bool by_layer) {
  // The copy keeps the limits of the plain Kontakt list. The branches below only add to it.
  std::vector<Loss> l = kontakt_losses();
  // True for kontaktStruct, false for kontaktParam. Only grouping by layer makes zones with
  // different values share one group, so only that branch names the shared fields; without it, a
  // difference beyond the plain list's steps stays a fault.
  if (by_layer) {
    const char* why = "one group per layer: its zones share the group's envelope and filter, those of its first zone";
    // For attack, release, cutoff, resonance and the two depths the plain list accepts only a step
    // or a range, and these entries widen that to a difference of whatever size. Hold, decay and
    // sustain are not named there at all, so here they are named for the first time.
    for (const char* f : {"attack", "hold", "decay", "sustain", "release", "cutoff", "q", "mod env", "mod env to filter",
                          "mod env to pitch"})
      l.push_back({f, why});
    // Kept out of the loop because its reason is another one: the voice group is shared, not the
    // envelope or the filter.
    l.push_back({"exclusive", "one group per layer: its zones share the group's voice group, its first zone's "
                              "exclusive class"});
  } else {
    l.push_back(step("release", 30, "the longest release the group holds is 100 s (7973 timecents)"));
  }
  return l;
}

// AKAI S5000/S6000 programs: 0..100 bytes on the format's curves, and the
// second and third envelopes and both LFOs written as the format's defaults.
std::vector<Loss> akai_losses() {
  // The steps follow from the curves: a value written as the nearest byte is off by up to half a
  // gap, so 290 timecents between attack bytes gives 150, and 520 cents of cutoff gives 260. The
  // two narrow decay entries cover the wide first gaps. From -12000 to -8471 is 3529 timecents,
  // half of which is 1764.5, hence 1765; from 7.5 to 10 ms is 498, half of which is 249, inside
  // 270. The release's 1395 is found likewise from -12000 and -9214.
  return {{"pitch", "keyboard tracking is on or off: a scale tuning other than 0 plays as 100"},
          step("attack", 150, "a byte 0..100 on the format's attack curve (up to 290 timecents a step), "
                              "at most 10.7 s", -12000, 4107),
          {"hold", "the amplitude envelope has no hold stage"},
          step("decay", 220, "a byte 0..100 on the format's decay curve (up to 430 timecents a step at its start), "
                             "at most 100 s", -12000, 7972),
          // Measured on the curve: bytes 1, 2, 3 read as 7.5, 10 and 12.5 ms.
          Loss{"decay", "byte 0 reads as no decay (1 ms), byte 1 as 7.5 ms: a decay between them is written as the "
                        "nearer of the two", false, 1765, -12000, -8471, -12000, -8471},
          Loss{"decay", "the curve's first bytes are its coarsest (7.5, 10, 12.5 ms: up to 498 timecents a step)",
                        false, 270, -12000, 7972, -8471, -7000},
          step("sustain", 30, "a byte 0..100 on the format's sustain curve; below -60 dB is silence"),
          kAkaiSilentSustain,
          step("release", 120, "a byte 0..100 on the format's release curve, straight in seconds between its "
                               "points (up to 231 timecents a step: a time rounded to the nearer byte in seconds "
                               "is up to 120 off), at most 40 s", -12000, 6386),
          Loss{"release", "byte 0 reads as no release (1 ms), byte 1 as 4.9 ms: a release between them is written as "
                          "the nearer of the two", false, 1395, -12000, -9214, -12000, -9214},
          step("cutoff", 260, "a byte 0..100 on the format's cutoff curve, straight in hertz between its points "
                              "(up to 520 cents a step); the curve starts at 20 Hz (1548 cents)", 1548),
          {"q", "the resonance byte holds 0..12 dB"},
          {"attenuation", "a zone's level reaches 30 dB below full at most"},
          {"mod env", "the second and third envelopes are written as the format's defaults"},
          {"mod env to pitch", "the second and third envelopes are written as the format's defaults"},
          {"mod env to filter", "the second and third envelopes are written as the format's defaults"},
          {"mod lfo", "both LFOs are written as the format's defaults"},
          {"mod lfo to pitch", "both LFOs are written as the format's defaults"},
          {"mod lfo to filter", "both LFOs are written as the format's defaults"},
          {"mod lfo to volume", "both LFOs are written as the format's defaults"},
          {"vib lfo", "both LFOs are written as the format's defaults"},
          kKeyToDecay,
          {"render", "without the modulation envelope (the filter envelope of most GM presets) and the LFOs "
                     "most notes sound unlike the source"}};
}

// CreamWare STS (Akai S3000 keygroups): 0..99 bytes on the format's curves,
// no second envelope or LFO of its own.
std::vector<Loss> sts_losses() {
  // This differs from the AKAI list in what it still checks. The level is compared here, to 8
  // centibels, where AKAI names it outright; the cutoff is named outright, because the envelope's
  // depth is folded into it. Times end sooner too: a decay of 30 s (5888 timecents) is compared as
  // 5183, about 20 s. There is no separate entry for the shortest decays and releases.
  return {{"pitch", "keyboard tracking is on or off: a scale tuning other than 0 plays as 100"},
          step("attack", 150, "a byte 0..99 on the format's attack curve (up to 290 timecents a step), "
                              "at most 10.7 s", -12000, 4107),
          {"hold", "the amplitude envelope has no hold stage"},
          step("decay", 220, "a byte 0..99 on the format's decay curve (up to 430 timecents a step at its start), "
                             "at most 20 s", -12000, 5183),
          step("sustain", 30, "a byte 0..99 on the format's sustain curve; below -60 dB is silence"),
          kAkaiSilentSustain,
          step("release", 120, "a byte 0..99 on the format's release curve, straight in seconds between its "
                               "points (up to 231 timecents a step: a time rounded to the nearer byte in seconds "
                               "is up to 120 off), at most 20 s", -12000, 5186),
          {"cutoff", "the filter has no envelope: the cutoff is written where the modulation envelope opens it, "
                     "and the cutoff curve ends at 5 kHz (more is no filter)"},
          {"q", "the resonance is one of 16 steps"},
          step("attenuation", 8, "a zone's level is a byte in steps of 0.6 dB"),
          {"mod env", "the keygroup has no modulation envelope"},
          {"mod env to pitch", "the keygroup has no modulation envelope"},
          {"mod env to filter", "the keygroup has no modulation envelope (its depth raises the cutoff)"},
          {"mod lfo", "the keygroup's LFOs are not written"},
          {"mod lfo to pitch", "the keygroup's LFOs are not written"},
          {"mod lfo to filter", "the keygroup's LFOs are not written"},
          {"mod lfo to volume", "the keygroup's LFOs are not written"},
          {"vib lfo", "the keygroup's LFOs are not written"},
          kKeyToDecay,
          {"render", "without the filter envelope and the LFOs most notes sound unlike the source"}};
}

// DS-404 patches: one envelope and filter per patch; tuning, level and pan
// per stored sample, which holds a copy of a sample for each zone's.
std::vector<Loss> ds404_losses() {
  // One reason serves the fields that belong to the whole patch. Fields kept with each stored
  // sample are not excused by it.
  const char* patch = "a patch has one amplitude envelope, filter and modulation envelope for all its zones";
  // "key tracking" is named, not "pitch": a pitch loss would cover both, while this one leaves a
  // wrong tuning a fault. Pan, loop and start have no entry for the same reason, since each zone
  // has its own stored sample. The level is held at 0 from below only, so a source of -60
  // centibels must read back as 0 within 5, and a quieter zone as its own value.
  return {{"key tracking", "a sample follows the keyboard or not: a scale tuning other than 0 plays as 100"},
          {"attack", patch},
          {"hold", "the amplitude envelope has no hold stage"},
          {"decay", patch},
          {"sustain", patch},
          {"release", patch},
          {"cutoff", patch},
          {"q", patch},
          step("attenuation", 5, "a sample's level is a gain of at most 1: a zone louder than full level (a negative "
                                 "attenuation) plays at full level", 0, 1e9),
          {"exclusive", "a patch has no exclusive classes"},
          {"mod env", patch},
          {"mod env to pitch", "the modulation envelope has no depth on pitch"},
          {"mod env to filter", "the modulation envelope has no depth on the filter"},
          {"mod lfo", "a patch has no LFO"},
          {"mod lfo to pitch", "a patch has no LFO"},
          {"mod lfo to filter", "a patch has no LFO"},
          {"mod lfo to volume", "a patch has no LFO"},
          {"vib lfo", "a patch has no LFO"},
          {"notes", "a patch's zones may not overlap: where zones share a key and velocity (a preset's layers), "
                    "the later ones are left out (the writer warns \"Overlapping is not supported\")"},
          kKeyToDecay,
          {"render", "with one envelope and filter per patch most notes sound unlike the source"}};
}

// Yamaha Tyros voices: up to eight elements, each a velocity layer with one
// set of values for all its zones.
std::vector<Loss> tyros_losses() {
  // Used for the envelope, pan and level, which an element does hold but only once; the fields
  // that are not converted at all take the other reason.
  const char* element = "an element (a velocity layer) has one envelope, level and pan for all its zones";
  const char* defaults = "the element's filter, modulation and LFO fields are written as the format's defaults";
  // "notes left out" is narrower than "notes": it excuses a note that plays part of the source's
  // zones, but a note that also plays a wrong sample is a fault. The tuning and the loop are not
  // named either, so they must survive, although "trimmed" allows the audio after the loop's end
  // to be cut.
  return {{"trimmed", "a looped sample is cut at its loop's end and requantised to 16 bits"},
          {"notes left out",
           "a voice holds eight elements, each playing one sample or stereo pair at a key: where a preset's zones "
           "need more (zones sharing keys in more than four velocity layers, such as the halves of a stereo pair "
           "that do not name each other), the writer keeps one element per velocity and leaves the other zones out "
           "(it says \"Mapping Optimalized:\")"},
          {"start", "an element plays its samples from their first frame"},
          {"key tracking", "a sample follows the keyboard or has a fixed pitch: a scale tuning below 20 plays as 0, "
                           "others as 100"},
          {"attack", element},
          {"hold", "the amplitude envelope has no hold stage"},
          {"decay", element},
          {"sustain", element},
          {"release", element},
          {"pan", element},
          {"attenuation", element},
          {"cutoff", defaults},
          {"q", defaults},
          {"exclusive", "a voice has no exclusive classes"},
          {"mod env", defaults},
          {"mod env to pitch", defaults},
          {"mod env to filter", defaults},
          {"mod lfo", defaults},
          {"mod lfo to pitch", defaults},
          {"mod lfo to filter", defaults},
          {"mod lfo to volume", defaults},
          {"vib lfo", defaults},
          kKeyToDecay,
          {"render", "with one envelope per element and no filter most notes sound unlike the source"}};
}

// Renoise instruments: a split map of keys 0..119, one sample each, one
// volume envelope per instrument; each velocity layer an instrument of its own.
std::vector<Loss> renoise_losses() {
  // Zones that share a sample but differ in these values cannot each keep their own, because the
  // entry belongs to the sample and not to a range of keys.
  const char* entry = "a sample entry holds one level, pan, tuning and loop for every key it plays";
  const char* envelope = "an instrument has one volume envelope, its first zone's";
  // "preset count" allows one preset to come back as several instruments: three velocity layers
  // give three. Here "notes" is named in full, unlike for Tyros, because a key in a gap plays a
  // sample that the source does not play there. Neither "audio" nor "trimmed" is named, so the
  // samples themselves must match the source's.
  return {{"preset count", "each velocity layer of a preset is an instrument of its own"},
          {"notes", "an instrument maps each of the keys 0..119 to one sample: keys between zones play the nearest "
                    "one, keys above 119 do not exist, and zones that overlap keep one sample per key"},
          {"pitch", entry},
          {"loop", entry},
          {"pan", entry},
          {"attenuation", entry},
          {"start", "a sample entry has no start offset: it plays from its first frame"},
          {"attack", envelope},
          {"hold", envelope},
          {"decay", envelope},
          {"sustain", envelope},
          {"release", envelope},
          {"cutoff", "the instrument's filter is not written"},
          {"q", "the instrument's filter is not written"},
          {"exclusive", "an instrument has no exclusive classes"},
          {"mod env", "an instrument's modulation envelope is not written"},
          {"mod env to pitch", "an instrument's modulation envelope is not written"},
          {"mod env to filter", "an instrument's modulation envelope is not written"},
          {"mod lfo", "the instrument's LFOs are not written"},
          {"mod lfo to pitch", "the instrument's LFOs are not written"},
          {"mod lfo to filter", "the instrument's LFOs are not written"},
          {"mod lfo to volume", "the instrument's LFOs are not written"},
          {"vib lfo", "the instrument's LFOs are not written"},
          kKeyToDecay,
          {"render", "with one sample per key, one envelope and no filter most notes sound unlike the source"}};
}

// Wusikstation presets and banks: zones of sample sets, whose samples are
// padded and requantised to floats, with the tuning in the sample's rate.
std::vector<Loss> wusik_losses() {
  // Every zone in a sample set takes these values from its oscillator, so zones that differ in
  // them in the source cannot all be matched.
  const char* osc = "an oscillator (one sample set) has one envelope, level, pan and filter for all its zones";
  const char* none = "the program's modulation envelopes and LFOs are not written";
  // "trimmed" and "loop" belong together: a sample of 1000 frames is padded to 1008, the next
  // multiple of 16, and one without a loop gains a silent one, so it reads back as looped. Both
  // would be faults without their entries. wusikbank uses this list directly.
  return {{"trimmed", "each sample is padded with silence to a multiple of 16 frames (and a silent loop when it "
                      "has none) and stored as 32-bit floats"},
          {"loop", "a sample without a loop gets a silent one after its end: it plays to its end, then silence"},
          {"start", "a sample set plays each sample from its first frame"},
          {"notes", "a program plays four oscillators, each a sample set whose zones do not overlap: where more "
                    "zones sound at once, the rest are left out"},
          {"pitch", "an oscillator follows the keyboard fully or is fixed: a scale tuning other than 0 plays as 100"},
          {"attack", osc},
          {"hold", "the amplitude envelope has no hold stage"},
          {"decay", osc},
          {"sustain", osc},
          {"release", osc},
          {"cutoff", osc},
          {"q", osc},
          {"pan", osc},
          {"attenuation", osc},
          {"exclusive", "a program has no exclusive classes"},
          {"mod env", none},
          {"mod env to pitch", none},
          {"mod env to filter", none},
          {"mod lfo", none},
          {"mod lfo to pitch", none},
          {"mod lfo to filter", none},
          {"mod lfo to volume", none},
          {"vib lfo", none},
          kKeyToDecay,
          {"render", "with one envelope and filter per oscillator most notes sound unlike the source"}};
}

// Wusikstation preset files: one per preset, named after the destination.
std::vector<Loss> wusik_preset_losses() {
  // The inherited "trimmed" entry still matters for the preset files, as their audio is compared
  // and is padded in the same way.
  std::vector<Loss> l = wusik_losses();
  // This entry does more than excuse a field: since no written preset can be matched to its
  // source, it turns the comparison of presets off and leaves that of the audio.
  l.push_back({"presets", "each preset file is named after the destination with a number: no preset's name or "
                          "number is kept, so only the audio is compared"});
  return l;
}

// A sample set holds zones and samples, named after the bank, and no preset.
std::vector<Loss> sample_set_losses() {
  // With "presets" named only the audio is compared, so the list needs no entries for pitch,
  // envelope or filter. "trimmed" has to stay, since padded samples would otherwise match no
  // source sample.
  return {{"trimmed", "each sample is padded with silence (and a silent loop when it has none) and stored as 32-bit "
                      "floats"},
          {"presets", "a sample set is one group of zones named after the bank: it names no preset of the source, "
                      "so only the audio is compared"},
          kKeyToDecay,
          {"render", "a sample set holds no envelope, filter or level: its zones play their samples plainly"}};
}

// SampleTank: keys with equal velocity splits form a group, whose record
// holds one set of values, most of them its element A's.
std::vector<Loss> sampletank_losses() {
  // The group takes these values from one element, so a zone that ends up in element B, or in
  // another split of the group, can differ in each of them.
  const char* group = "a group (keys whose splits are alike) takes its envelopes, filter and LFO from its element A";
  // Pan, level, exclusive class and vibrato have reasons of their own because they do not simply
  // follow element A. Two layers panned hard left and right come back centred, for example. The
  // loop is not named, so each element's sample must keep its own.
  return {{"notes", "a key plays two elements, A and B: further layers are left out (the writer warns \"Too many "
                    "layers\")"},
          {"pitch", "an element has one root key and tuning for all the splits of its group (the writer warns "
                    "when they differ)"},
          {"start", "the writer keeps no start offset: each sample plays from its first frame"},
          {"attack", group},
          {"hold", group},
          {"decay", group},
          {"sustain", group},
          {"release", group},
          {"cutoff", group},
          {"q", group},
          {"pan", "a group holds one pan for all its layers and velocity splits: where they pan apart it plays "
                  "centred (the writer warns \"Different pans\")"},
          {"attenuation", "a group holds one level for each element"},
          {"exclusive", "a group has one exclusive group for all its keys"},
          {"mod env", group},
          {"mod env to pitch", group},
          {"mod env to filter", group},
          {"mod lfo", group},
          {"mod lfo to pitch", group},
          {"mod lfo to filter", group},
          {"mod lfo to volume", group},
          {"vib lfo", "the group has one LFO, its element A's modulation LFO"},
          kKeyToDecay,
          {"render", "with the values of a group's element A for all its keys many notes sound unlike the source"}};
}

}  // namespace

// A key without a row is not an error: it gets an empty list, the strictest judgement, under which
// every difference is a fault. A misspelt key therefore shows up as many faults.
const std::vector<Loss>& losses_of(const std::string& key) {
  // The table is built on the first call and takes copies of the constants above. That call must
  // come after this file's constants are constructed, so do not make it from another file's static
  // initialiser. The two SoundFont keys have empty lists because the source is a SoundFont too:
  // nothing may differ.
  static const std::map<std::string, std::vector<Loss>> table{
      {"sf2Bank", {}},
      {"sf2Instr", {}},
      {"sfzet_wave", {kSfzModLfoPitch, kSfzCutoff, kKeyToDecay, kLevelAboveFull}},
      {"sfzet_ogg500",
       {{"audio", "Ogg Vorbis is lossy: the written audio only resembles the source's"},
        kSfzModLfoPitch,
        kSfzCutoff,
        kKeyToDecay,
        kLevelAboveFull,
        {"render", "an Ogg file holds no pitch correction of its own: the sample's moves into the region's "
                   "\"tune\", which FluidSynth rounds otherwise than a sample's correction (by up to a cent), "
                   "enough to set bright notes apart"}}},
      {"dlsBank", {kDlsStart, kDlsStartRender, kDlsCutoff}},
      {"dlsInstr", {kDlsStart, kDlsStartRender, kDlsCutoff}},
      {"gigBank", gig2_losses()},
      {"gigInstr", gig2_losses()},
      {"gig3Bank", gig_losses()},
      {"gig3Instr", gig_losses()},
      {"newformat", {kKeyToDecay, step("cutoff", 10, "a zone's cutoff is held to 20 Hz..20 kHz: a lower one is held at 20 Hz (1548 "
                                        "cents), a higher one at 20 kHz (13,507 cents), from where an LFO or envelope "
                                        "moves it", 1548.3, 13507.3)}},
      {"halion", halion_losses()},
      {"kontaktMode3", kontakt_losses()},
      {"emulatorx", emulatorx_losses()},
      {"kontaktStruct", kontakt_group_losses(true)},
      {"kontaktParam", kontakt_group_losses(false)},
      {"akp16", akai_losses()},
      {"akp24", akai_losses()},
      {"sts", sts_losses()},
      {"ds404", ds404_losses()},
      {"stank", sampletank_losses()},
      {"tyros", tyros_losses()},
      {"renoise", renoise_losses()},
      {"wusikbank", wusik_losses()},
      {"wusikprst", wusik_preset_losses()},
      {"wusikv4", wusik_preset_losses()},
      {"wusik", sample_set_losses()},
      {"dashsnd", sample_set_losses()},
  };
  // This is static because a reference to it is returned; a local list would be gone by the time
  // the caller read it.
  static const std::vector<Loss> none;
  auto it = table.find(key);
  // Both branches are const lists that outlive the call, so the expression yields a reference to
  // one of them. If their types differed, even in constness, it could make a temporary copy and
  // the returned reference would dangle.
  return it == table.end() ? none : it->second;
}

// The share is a fraction from 0 to 1, to be held against Report::render_share, which is 1 when
// nothing was rendered.
double render_floor(const std::string& key) {
  // rfind with position 0 looks only at the start of the string, so this is a test for a prefix.
  // It matches gigBank, gigInstr, gig3Bank and gig3Instr, and would also match a new key that
  // begins with "gig". Of 200 rendered notes, 190 must sound alike here, against 198 for the other
  // keys.
  if (key.rfind("gig", 0) == 0) return 0.95;
  return 0.99;
}

}  // namespace vrlp::fidelity
