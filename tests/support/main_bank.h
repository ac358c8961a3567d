// The bank of the program's document, the one the main window shows, under
// the short name the tests use for it. Tests that drive the window, or code
// the window hands its bank to, fill and read the bank through it. Product
// code never names it: it is handed the bank it works on.
#pragma once
#include "model/bank_document.h"
#include "model/bank_model.h"

inline SF2& sf2 = vrlp::main_document().bank();
