#include "model/window_state.h"

uint8_t g_dither_switch = 0;
uint8_t g_logfile_switch = 0;

TForm1State*& main_state() {
  static TForm1State fallback;
  static TForm1State* current = &fallback;
  return current;
}
