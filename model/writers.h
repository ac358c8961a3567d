// The writers of the conversion's destination keys ("sf2Bank", "sf2Instr",
// ...). The SoundFont keys are built in; the format families register
// their keys with register_writer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/window_state.h"

// Writes the marked presets of the bank model to path (a writer may change
// the name to a free one and says so through path). False on failure, with
// a message in error.
using BankWriter = std::function<bool(TForm1State& form, int32_t bank_index, std::string& path, std::string* error)>;

void register_writer(const std::string& dest_key, BankWriter writer);
// The writer of a destination key, or nullptr when none exists.
const BankWriter* find_writer(const std::string& dest_key);
std::vector<std::string> writer_keys();
