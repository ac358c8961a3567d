// Opening bank n of the browser's bank list without user interaction: the
// format table names the reader of the bank's source code.
#pragma once
#include <cstdint>
#include <string>

#include "model/window_state.h"

// Opens entry n of the bank list (FPathList) and runs the reader of its
// format. True when a reader ran and read the bank; otherwise the model is
// unchanged, and a failure that deserves a message puts it into error and
// into the progress window's status list.
bool open_bank(TForm1State& form, int32_t n, std::string* error = nullptr);
