#include "model/window_state.h"

uint8_t g_dither_switch = 0;
uint8_t g_logfile_switch = 0;
