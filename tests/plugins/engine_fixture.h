// Shared pieces of the engine and sampler tests: a loopback driver installed
// as the only driver, fake chain effects, a take pump that steps the driver,
// and a fixture that puts the engine and the sampler back as they were.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/asio_loopback.h"
#include "platform/host.h"
#include "plugins/asio_engine.h"
#include "plugins/asio_engine_state.h"
#include "plugins/debug_trace.h"
#include "plugins/vst_converter.h"

namespace vrlp::test {

inline std::vector<uint8_t> f32_bytes(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}
inline std::vector<float> f32_values(const std::vector<uint8_t>& b) {
  std::vector<float> v(b.size() / 4);
  std::memcpy(v.data(), b.data(), v.size() * 4);
  return v;
}
inline std::vector<uint8_t> constant_f32(float x, int32_t frames) {
  return f32_bytes(std::vector<float>(size_t(frames), x));
}

// A plug-in for the chain: constant output, an instrument that sounds
// between note-on and note-off, or a pass-through with a factor.
class FakeEffect final : public ChainEffect {
 public:
  enum class Kind { Constant, Instrument, Through };
  struct Event {
    int32_t step;  // the driver's step count when the events arrived
    uint8_t status, data1, data2;
    int32_t delta;
  };
  Kind kind = Kind::Constant;
  int32_t id = 0x1234;
  int32_t effect_flags = vst::effFlagsCanReplacing;
  int32_t outputs = 2;
  int32_t delay = 0;  // the initialDelay it reports
  float level = 0.5f;
  bool sounding = false;
  int32_t blocks = 0;
  const asio::LoopbackDriver* clock = nullptr;
  std::vector<Event> events;
  std::vector<float> first_inputs;  // inputs[0][0], inputs[1][0] of the last block
  std::vector<int32_t> idles;       // opcodes of effIdle / effEditIdle

  int32_t unique_id() const override { return id; }
  int32_t flags() const override { return effect_flags; }
  int32_t num_outputs() const override { return outputs; }
  int32_t initial_delay() const override { return delay; }
  void process_block(float** in, float** out, int32_t frames) override {
    ++blocks;
    first_inputs = {in[0][0], in[1][0]};
    for (int32_t c = 0; c < std::min(outputs, 2); ++c)
      for (int32_t i = 0; i < frames; ++i) {
        switch (kind) {
          case Kind::Constant: out[c][i] = level; break;
          case Kind::Instrument: out[c][i] = sounding ? level : 0.0f; break;
          case Kind::Through: out[c][i] = in[c][i] * level; break;
        }
      }
  }
  intptr_t dispatch(int32_t opcode, int32_t, intptr_t, void* ptr, float) override {
    if (opcode == vst::effProcessEvents) {
      auto* list = static_cast<vst::EventList*>(ptr);
      for (int32_t i = 0; i < list->numEvents; ++i) {
        const auto& e = *reinterpret_cast<const vst::VstMidiEvent*>(list->events[i]);
        const auto status = uint8_t(e.midiData[0]), data1 = uint8_t(e.midiData[1]), data2 = uint8_t(e.midiData[2]);
        events.push_back({clock ? clock->steps() : -1, status, data1, data2, e.deltaFrames});
        if ((status & 0xF0) == 0x90 && data2 > 0) sounding = true;
        if ((status & 0xF0) == 0x80) sounding = false;
      }
    } else {
      idles.push_back(opcode);
    }
    return 0;
  }
};

// The converter window as the tests see it: message boxes answered from a
// list, meter draws counted.
class FakeView final : public SamplerView {
 public:
  struct Box {
    std::string text, caption;
    int flags;
  };
  std::vector<Box> boxes;
  std::deque<int> answers;  // then IDOK / IDYES
  int meter_draws = 0;
  int menu_refills = 0;
  int message_box(const std::string& text, const std::string& caption, int flags) override {
    boxes.push_back({text, caption, flags});
    if (!answers.empty()) {
      const int a = answers.front();
      answers.pop_front();
      return a;
    }
    return (flags & 0xF) == MB_YESNO ? IDYES : IDOK;
  }
  void draw_meter() override { ++meter_draws; }
  void device_menus_changed() override { ++menu_refills; }
  // The labels of each bank a run handed over.
  std::vector<std::pair<std::string, std::string>> banks_shown;
  void show_sampled_bank(const std::string& label1, const std::string& label4) override {
    banks_shown.push_back({label1, label4});
  }
};

// Each wait steps the driver one buffer; keys are pressed at given steps.
class SteppingPump final : public TakePump {
 public:
  explicit SteppingPump(asio::LoopbackDriver& driver) : driver_(driver) {}
  // Presses vk at the first pump once the driver has run step buffers.
  void press(int32_t step, uint32_t vk) { keys_.push_back({step, vk}); }
  // Sets a flag of the sampler at the first pump after step buffers.
  void pump(const std::function<void(uint32_t)>& key) override {
    for (auto it = keys_.begin(); it != keys_.end();) {
      if (driver_.steps() >= it->first) {
        key(it->second);
        it = keys_.erase(it);
      } else {
        ++it;
      }
    }
  }
  bool wait(ManualResetEvent& event, uint32_t) override {
    if (!event.is_set()) step();
    return event.is_set();
  }
  void sleep(uint32_t) override { step(); }
  // The driver goes away (its sound server stopped) once it has run step
  // buffers. A host still waiting for it a thousand waits later is
  // cancelled, as a user would, so that no test waits for ever.
  void go_away_at(int32_t step) {
    go_away_at_ = step;
    waits_gone_ = 0;
  }

 private:
  void step() {
    if (go_away_at_ >= 0 && driver_.steps() >= go_away_at_) {
      driver_.go_away();
      if (++waits_gone_ > 1000) vst_converter().abort_requested.store(1);
    }
    driver_.step();
  }
  asio::LoopbackDriver& driver_;
  std::vector<std::pair<int32_t, uint32_t>> keys_;
  int32_t go_away_at_ = -1, waits_gone_ = 0;
};

inline void reset_converter(VSTCONVERTER& vc) {
  vc.close_midi_output();
  vc.set_defaults();
  vc.view = nullptr;
  vc.take_pump = nullptr;
  vc.effect.store(nullptr);
  vc.editor_window = nullptr;
  vc.rack = nullptr;
  vc.hardware_mode.store(0);
  vc.vst_instrument_mode = 0;
  vc.engine_running = 0;
  vc.engine_attached = 0;
  vc.language = 0;
  vc.input_pairs.clear();
  vc.output_pairs.clear();
  vc.midi_out_names.clear();
  vc.driver_count = 0;
  vc.audio_button = 1;
  vc.queue_write.store(0);
  vc.queue_read.store(0);
  vc.queue_list.numEvents = 0;
  peak_meter().reset();
}

// The engine with one loopback driver; everything is put back afterwards.
class EngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<asio::LoopbackDriver> driver;
  VSTCONVERTER& vc = vst_converter();
  FakeView view;
  int32_t latency = -1, block = -1;
  std::vector<std::string> trace;

  void SetUp() override {
    reset_converter(vc);
    saved_sink_ = set_trace_sink([this](const std::string& t) { trace.push_back(t); });
  }
  void TearDown() override {
    vrasioExit();
    for (int32_t i = 0; i < engine::kSlots; ++i) vrasioSetVstEffect(i, nullptr, 0);
    vrasioBypass(0);
    vrasioDetach();
    asio::set_driver_source(std::move(saved_source_));
    set_trace_sink(std::move(saved_sink_));
    reset_converter(vc);
  }
  // Installs the driver as the only one; attaches the engine.
  void install(asio::LoopbackConfig config) {
    driver = std::make_shared<asio::LoopbackDriver>(std::move(config));
    std::weak_ptr<asio::LoopbackDriver> weak = driver;
    auto previous = asio::set_driver_source([weak] {
      std::vector<asio::DriverEntry> list;
      if (auto d = weak.lock()) list.push_back(d->entry());
      return list;
    });
    if (!installed_) saved_source_ = std::move(previous);
    installed_ = true;
    vrasioAttach();
  }
  // Installs, initialises at rate and routes record and monitor 0, 1.
  void run(asio::LoopbackConfig config = {}, float rate = 44100) {
    const std::string name = config.name;
    install(std::move(config));
    vrasioInit(name.c_str(), rate, nullptr, &latency, &block);
    vrasioUseChannels(0, 1, 0, 1);
  }

 private:
  asio::DriverSource saved_source_;
  bool installed_ = false;
  TraceSink saved_sink_;
};

}  // namespace vrlp::test
