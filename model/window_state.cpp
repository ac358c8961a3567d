#include "model/window_state.h"

#include <cstdio>
#include <cstring>

uint8_t g_dither_switch = 0;
uint8_t g_logfile_switch = 0;

void fill_note_names(char names[256][10], int notation) {
  static const char* const kNames[4][12] = {
      {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
      {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"},
      {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "H"},
      {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "B", "H"},
  };
  if (notation < 0 || notation > 3) return;
  for (int n = 0; n < 256; ++n) std::memset(names[n], 0, 10);
  for (int n = 0; n <= 151; ++n)
    std::snprintf(names[n], 10, "%s%i", kNames[notation][n % 12], n / 12 - 2);
  std::snprintf(names[152], 10, "%s", "128");
}
