// What one conversion keeps between the files it writes: each format's own
// running state (the sample files written so far, running numbers, the bank
// file a series of presets fills). The driver makes one per conversion and
// hands it to every writer call of that conversion; a writer called outside
// a conversion gets one of its own for that call.
#pragma once
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>

namespace vrlp::formats {

class ConversionRun {
 public:
  ConversionRun() = default;
  ConversionRun(const ConversionRun&) = delete;
  ConversionRun& operator=(const ConversionRun&) = delete;
  ConversionRun(ConversionRun&&) = default;
  ConversionRun& operator=(ConversionRun&&) = default;

  // The run's state of type T, made (value-initialised) at its first use,
  // or the object of type T lent to the run. A format keeps its state type
  // in its own folder.
  template <class T>
  T& state() {
    const auto lent = lent_.find(std::type_index(typeid(T)));
    if (lent != lent_.end()) return *static_cast<T*>(lent->second);
    std::shared_ptr<void>& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  // Hands the run an object of its owner's that outlives it (the running
  // ids written files take for as long as the program runs): state<T>()
  // gives it from now on, restart() keeps it.
  template <class T>
  void lend(T& object) {
    lent_[std::type_index(typeid(T))] = &object;
  }
  // Forgets every format's state: the next file starts a new conversion.
  void restart() { states_.clear(); }

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::map<std::type_index, void*> lent_;
};

// The run of a writer call: the conversion's when there is one, else a run
// of the call's own.
class RunOfCall {
 public:
  explicit RunOfCall(ConversionRun* run) : run_(run ? *run : own_) {}
  RunOfCall(const RunOfCall&) = delete;
  RunOfCall& operator=(const RunOfCall&) = delete;
  ConversionRun& operator*() { return run_; }
  ConversionRun* operator->() { return &run_; }

 private:
  ConversionRun own_;
  ConversionRun& run_;
};

}  // namespace vrlp::formats
