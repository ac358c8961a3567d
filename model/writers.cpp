#include "model/writers.h"

#include <map>

#include "model/sf2_writer.h"

namespace {

std::map<std::string, BankWriter>& table() {
  static std::map<std::string, BankWriter> t;
  return t;
}

void ensure_builtin_writers() {
  static bool done = false;
  if (done) return;
  done = true;
  table().emplace("sf2Bank", [](TForm1State& form, int32_t bank_index, std::string& path, std::string* error) {
    return write_soundfont(form, bank_index, path, 0, 0, error);
  });
  table().emplace("sf2Instr", [](TForm1State& form, int32_t bank_index, std::string& path, std::string* error) {
    return write_soundfont(form, bank_index, path, 1, 0, error);
  });
}

}  // namespace

void register_writer(const std::string& dest_key, BankWriter writer) {
  ensure_builtin_writers();
  table()[dest_key] = std::move(writer);
}

const BankWriter* find_writer(const std::string& dest_key) {
  ensure_builtin_writers();
  const auto it = table().find(dest_key);
  return it == table().end() || !it->second ? nullptr : &it->second;
}

std::vector<std::string> writer_keys() {
  ensure_builtin_writers();
  std::vector<std::string> keys;
  for (const auto& [k, w] : table()) keys.push_back(k);
  return keys;
}
