// Codes of the source a loaded bank came from. What each code means (its
// tag, extensions, reader) is its descriptor in the format table
// (formats/format.h); a format added later may take a code beyond these.
#pragma once
#include <cstdint>

enum SOURCE_FORMAT : int32_t {
  SOURCE_NONE = -1,
  SOURCE_SF2 = 0,
  SOURCE_GIG = 1,
  SOURCE_WAVE = 2,
  SOURCE_AKAI_CD = 3,
  SOURCE_SOLTON = 4,
  SOURCE_SAMPLETANK = 5,
  SOURCE_EMU_CD = 6,
  SOURCE_DLS = 7,
  SOURCE_SFP = 8,
  SOURCE_DS404 = 9,
  SOURCE_STS = 10,
  SOURCE_AKP = 11,
  SOURCE_HALION = 12,
  SOURCE_KONTAKT = 13,
  SOURCE_SFZ = 14,
  SOURCE_WUSIK = 15,
  SOURCE_AUTODETECT_CD = 16,
  SOURCE_EMULATORX = 17,
  SOURCE_NEWFORMAT = 18,
  SOURCE_DASHSND = 19,
  SOURCE_RENOISE = 20,
  SOURCE_TYROS = 21,
};

// Whether a sample's own fine tune is already in every zone that plays it:
// the STS, AKAI program, DS-404 and Solton readers fold it in (and keep it in
// the sample as well), so a writer that adds the sample's tune to the zone's,
// or writes it into the sample file besides the zone's, would tune them twice.
inline bool zones_hold_sample_tune(int32_t source) {
  return source == SOURCE_STS || source == SOURCE_AKP || source == SOURCE_DS404 || source == SOURCE_SOLTON;
}

// Whether a sample's own fine tune is a tuning that zones do not repeat
// (the SoundFont pitch correction), kept as such by writers that can. The
// DLS, GigaStudio and SFZ readers take a wave's own tuning out of the regions
// that play it.
inline bool sample_tune_is_separate(int32_t source) {
  return source == SOURCE_SF2 || source == SOURCE_SFP || source == SOURCE_NEWFORMAT || source == SOURCE_DLS ||
         source == SOURCE_SFZ || source == SOURCE_GIG;
}
