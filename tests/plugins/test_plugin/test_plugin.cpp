// A small VST 2 instrument for the host's tests: a sine voice with four
// parameters (Volume, Tune, Release, Delay: the latency it reports and
// delays its sound by), four programs, program and bank chunks, and an
// editor rectangle. It records every call it receives (plugin_calls.h).
//
// Built in variants that each break one rule of a plug-in library:
// VARIANT_BAD_MAGIC (the magic stored in the wrong byte order),
// VARIANT_NO_ENTRY (no entry exported), VARIANT_NULL_EFFECT (the entry
// answers no effect), VARIANT_REFUSAL (refuses the host through the vendor-
// specific request), VARIANT_NO_PROCESS (no accumulating process entry) and
// VARIANT_MAIN_ONLY (exports only the older entry name "main"), and one
// that breaks none: VARIANT_GENERIC, without an editor, with 30 parameters
// ("P5" ... "P30" after the four) and 70 programs ("Prog 5" ... after the four).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "plugins/vst2.h"
#include "plugin_calls.h"

using namespace vrlp::vst;

namespace {

#ifdef VARIANT_GENERIC
constexpr int kPrograms = 70, kParams = 30, kMaxEvents = 64;
#else
constexpr int kPrograms = 4, kParams = 4, kMaxEvents = 64;
#endif
const char* const kParamNames[4] = {"Volume", "Tune", "Release", "Delay"};

// A name holds 24 characters and the terminator. Each program owns a full set of parameter values,
// so switching programs switches all of them at once.
struct Program {
  char name[25];
  float params[kParams];
};

// One instance: the AEffect the host holds sits inside it, so both end together at effClose.
// effProcessEvents fills events and render empties it; current decides which program's values the
// voice and the parameter calls use.
struct Synth {
  AEffect effect;
  HostCallback host;
  Program programs[kPrograms];
  int current = 0;
  double rate = 44100;
  ERect rect{0, 0, 200, 300};
  // The voice.
  int note = -1;
  float velocity = 0;
  double phase = 0, freq = 440;
  // Both countdowns use -1 for nothing pending and 0 for this very frame; render steps them down
  // once a frame.
  long start_in = -1;  // frames until the note sounds
  long release_in = -1;  // frames until the note is let go
  float level = 0;
  bool releasing = false;
  VstMidiEvent events[kMaxEvents];
  int event_count = 0;
  // Sized for a whole bank, the largest chunk. The host gets a pointer to it, so the bytes hold
  // until the next effGetChunk or effClose.
  unsigned char chunk[sizeof(float) * kParams * kPrograms];
  int idle_count = 0;
};

// Instances live in the library's own storage: a plug-in the host refuses is
// never closed, and its instance goes with the library.
constexpr int kInstances = 8;
// Raw bytes, so no Synth is constructed when the library loads or destroyed when it unloads;
// new_synth and delete_synth do both by hand.
alignas(Synth) unsigned char g_storage[kInstances][sizeof(Synth)];
bool g_used[kInstances];

// Takes the first free slot and answers null when all eight are in use. The empty parentheses also
// zero the members without an initializer, so a reused slot keeps nothing of its last instance.
Synth* new_synth() {
  for (int i = 0; i < kInstances; ++i)
    if (!g_used[i]) {
      g_used[i] = true;
      return new (g_storage[i]) Synth();
    }
  return nullptr;
}

// Finds the slot by address and runs the destructor by hand, as placement new needs. A pointer
// that matches no slot changes nothing.
void delete_synth(Synth* s) {
  for (int i = 0; i < kInstances; ++i)
    if (reinterpret_cast<unsigned char*>(s) == g_storage[i]) {
      s->~Synth();
      g_used[i] = false;
    }
}

Synth* synth_of(AEffect* e) { return static_cast<Synth*>(e->object); }

// Declared apart from its definition to carry the attribute, which lets the compiler check
// arguments against the format. Lines longer than 511 characters are cut.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  vrlp_plugin_call(line);
}

// Refers straight into the current program, so a change stays with that program. The index is not
// checked here; callers do that first.
float& param(Synth* s, int i) { return s->programs[s->current].params[i]; }

// Turns the fourth parameter into whole frames: 0.25 gives 250. It has to run after whatever
// changes that value or the current program, since note_events takes its countdowns from
// initialDelay.
void update_delay(Synth* s) { s->effect.initialDelay = int32_t(std::lround(param(s, 3) * 1000.0f)); }

// The call is recorded before the range check, so an index out of range still leaves a line but
// changes no value.
void set_parameter(AEffect* e, int32_t index, float value) {
  Synth* s = synth_of(e);
  record("setParameter %d %.4f", index, double(value));
  if (index < 0 || index >= kParams) return;
  param(s, index) = value;
  if (index == 3) update_delay(s);
}

// Answers 0 for an index out of range and, unlike setParameter, leaves no line in the record.
float get_parameter(AEffect* e, int32_t index) {
  Synth* s = synth_of(e);
  return index >= 0 && index < kParams ? param(s, index) : 0.0f;
}

// Applies the queued events that fall on this frame. There is one voice: a new note-on replaces
// the note before it and cancels its pending release.
void note_events(Synth* s, long frame) {
  for (int i = 0; i < s->event_count; ++i) {
    const VstMidiEvent& ev = s->events[i];
    if (ev.deltaFrames != frame) continue;
    int status = ev.midiData[0] & 0xF0, key = ev.midiData[1] & 0x7F, vel = ev.midiData[2] & 0x7F;
    if (status == 0x90 && vel > 0) {
      s->note = key;
      s->velocity = float(vel) / 127.0f;
      s->start_in = s->effect.initialDelay;
      s->release_in = -1;
    } else if ((status == 0x80 || status == 0x90) && key == s->note) {
      s->release_in = s->effect.initialDelay;
    }
  }
}

// Makes the sound one frame at a time: events first, then the countdowns, then the sample. With a
// delay of 0 a note therefore starts in its event's own frame; with 2 the countdown goes 2, 1, 0
// and it starts two frames later.
void render(AEffect* e, float** outputs, int32_t frames, bool add) {
  Synth* s = synth_of(e);
  // The share of the starting level lost per frame: 0.1 s at 44100 Hz gives 1/4410. The lower
  // bound of one frame avoids a division by zero when Release is 0.
  float release_step = 1.0f / float(std::max(1.0, param(s, 2) * s->rate));
  for (int32_t f = 0; f < frames; ++f) {
    note_events(s, f);
    if (s->start_in == 0) {
      // Key 69 is 440 Hz. Tune at 0.5 leaves the pitch alone, and 0 and 1 move it an octave down
      // and up. Pitch and level are taken here once, so a later change of Tune waits for the next
      // note.
      s->freq = 440.0 * std::pow(2.0, (s->note - 69) / 12.0 + (param(s, 1) - 0.5) * 2.0);
      s->level = s->velocity * param(s, 0);
      s->releasing = false;
      s->phase = 0;
    }
    if (s->start_in >= 0) --s->start_in;
    if (s->release_in == 0) s->releasing = true;
    if (s->release_in >= 0) --s->release_in;
    float out = 0;
    // While a new note waits out its delay start_in is not negative, so the voice is silent, even
    // if another note was sounding before.
    if (s->note >= 0 && s->start_in < 0 && s->level > 0) {
      out = s->level * float(std::sin(s->phase));
      s->phase += 2 * M_PI * s->freq / s->rate;
      // Scaling the step by velocity and Volume makes soft and loud notes fade in the same time.
      // Once the level is 0 the test above keeps the voice silent.
      if (s->releasing) s->level = std::max(0.0f, s->level - release_step * s->velocity * param(s, 0));
    }
    for (int c = 0; c < 2; ++c) outputs[c][f] = add ? outputs[c][f] + out : out;
  }
  // Event positions count from the start of one block, so the queue must not carry over: an event
  // at 0 would sound again in the next block.
  s->event_count = 0;
}

void process_replacing(AEffect* e, float**, float** outputs, int32_t frames) { render(e, outputs, frames, false); }
// Not referenced in the variant without an accumulating entry, hence the attribute.
[[maybe_unused]] void process_accumulating(AEffect* e, float**, float** outputs, int32_t frames) { render(e, outputs, frames, true); }

// Gives names to the dispatcher's default branch, where calls such as effEditClose and
// effStartProcess end up. Null makes that branch record the bare number instead.
const char* opcode_name(int32_t opcode) {
  switch (opcode) {
    case effOpen: return "effOpen";
    case effClose: return "effClose";
    case effSetProgram: return "effSetProgram";
    case effGetProgram: return "effGetProgram";
    case effSetProgramName: return "effSetProgramName";
    case effGetProgramName: return "effGetProgramName";
    case effGetParamLabel: return "effGetParamLabel";
    case effGetParamDisplay: return "effGetParamDisplay";
    case effGetParamName: return "effGetParamName";
    case effSetSampleRate: return "effSetSampleRate";
    case effSetBlockSize: return "effSetBlockSize";
    case effMainsChanged: return "effMainsChanged";
    case effEditGetRect: return "effEditGetRect";
    case effEditOpen: return "effEditOpen";
    case effEditClose: return "effEditClose";
    case effGetChunk: return "effGetChunk";
    case effSetChunk: return "effSetChunk";
    case effGetProgramNameIndexed: return "effGetProgramNameIndexed";
    case effGetOutputProperties: return "effGetOutputProperties";
    case effGetPlugCategory: return "effGetPlugCategory";
    case effCanDo: return "effCanDo";
    case effIdle: return "effIdle";
    case effGetVstVersion: return "effGetVstVersion";
    case effEditKeyDown: return "effEditKeyDown";
    case effVendorSpecific: return "effVendorSpecific";
    case effEditKeyUp: return "effEditKeyUp";
    case effStartProcess: return "effStartProcess";
    case effStopProcess: return "effStopProcess";
    default: return nullptr;
  }
}

// Opcodes with a case record their own line, apart from effProcessEvents and the queries for the
// current program and for program names, which answer without one.
intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  Synth* s = synth_of(e);
  const char* name = opcode_name(opcode);
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effOpen: {
      record("effOpen");
      char vendor[64] = {};
      // Asks the host again with a real effect pointer; create can only ask with a null one.
      s->host(e, audioMasterGetVendorString, 0, 0, vendor, 0);
      const char* dir = reinterpret_cast<const char*>(s->host(e, audioMasterGetDirectory, 0, 0, nullptr, 0));
      record("vendor=%s directory=%s", vendor, dir ? dir : "(null)");
      return 0;
    }
    case effClose:
      record("effClose");
      // The AEffect is part of the instance, so neither e nor s may be used from here on.
      delete_synth(s);
      return 1;
    case effSetProgram:
      record("effSetProgram %lld", (long long)value);
      // A number out of range keeps the current program.
      if (value >= 0 && value < kPrograms) s->current = int(value);
      update_delay(s);
      return 0;
    case effGetProgram:
      return s->current;
    case effSetProgramName:
      record("effSetProgramName %s", text);
      std::snprintf(s->programs[s->current].name, sizeof s->programs[0].name, "%s", text);
      return 0;
    case effGetProgramName:
      std::snprintf(text, 25, "%s", s->programs[s->current].name);
      return 0;
    case effGetProgramNameIndexed:
      if (index < 0 || index >= kPrograms) return 0;
      std::snprintf(text, 25, "%s", s->programs[index].name);
      return 1;
    case effGetParamName:
    case effGetParamLabel:
    case effGetParamDisplay:
      record("%s %d", opcode == effGetParamName ? "effGetParamName" : opcode == effGetParamLabel ? "effGetParamLabel" : "effGetParamDisplay", index);
      if (index < 0 || index >= kParams) return 0;
      if (opcode == effGetParamName) {
        // The blanks around the name are part of the answer. Nine bytes just hold " Volume " and
        // its terminator, while " Release " loses its last blank.
        if (index < 4)
          std::snprintf(text, 9, " %s ", kParamNames[index]);
        else
          std::snprintf(text, 9, "P%d", index + 1);
      }
      if (opcode == effGetParamLabel) std::snprintf(text, 9, "%s", index == 3 ? "smp" : "");
      // Shows the stored value and not the frames: a delay of 250 reads "0.25".
      if (opcode == effGetParamDisplay) std::snprintf(text, 9, "%.2f", double(param(s, index)));
      return 0;
    case effSetSampleRate:
      record("effSetSampleRate %.0f", double(opt));
      s->rate = opt;
      return 0;
    case effSetBlockSize:
      record("effSetBlockSize %lld", (long long)value);
      return 0;
    case effMainsChanged:
      record("effMainsChanged %lld", (long long)value);
      return 0;
    case effEditGetRect:
      record("effEditGetRect");
      *static_cast<ERect**>(ptr) = &s->rect;
      return 1;
    case effEditOpen:
      record("effEditOpen %s", ptr ? "window" : "null");
      return 1;
    // Index 0 asks for the bank, any other index for the current program. A chunk is the bare
    // floats without names: 64 bytes for the bank of four programs, 16 for one.
    case effGetChunk: {
      record("effGetChunk %d", index);
      int n = index == 0 ? kPrograms : 1;
      for (int p = 0; p < n; ++p)
        std::memcpy(s->chunk + p * kParams * sizeof(float), s->programs[index == 0 ? p : s->current].params,
                    kParams * sizeof(float));
      *static_cast<void**>(ptr) = s->chunk;
      return intptr_t(n * kParams * sizeof(float));
    }
    case effSetChunk: {
      char hex[2 * 16 + 1] = {};
      const unsigned char* b = static_cast<const unsigned char*>(ptr);
      // Records at most the first 16 bytes, which is one whole program of four parameters. Each
      // write puts its terminator where the next pair begins.
      for (intptr_t i = 0; i < value && i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", b[i]);
      record("effSetChunk %d %lld %s", index, (long long)value, hex);
      int n = index == 0 ? kPrograms : 1;
      // Only a chunk of exactly the expected size is taken over; with another size the parameters
      // stay as they were, though the answer is still 1.
      if (value == intptr_t(n * kParams * sizeof(float)))
        for (int p = 0; p < n; ++p)
          std::memcpy(s->programs[index == 0 ? p : s->current].params, b + p * kParams * sizeof(float),
                      kParams * sizeof(float));
      update_delay(s);
      return 1;
    }
    case effProcessEvents: {
      const VstEvents* list = static_cast<const VstEvents*>(ptr);
      // Events are copied because render reads them after this call has returned. Lists sent
      // before the same block add up, and MIDI events beyond 64 are dropped.
      for (int i = 0; i < list->numEvents && s->event_count < kMaxEvents; ++i)
        if (list->events[i]->type == kVstMidiType)
          std::memcpy(&s->events[s->event_count++], list->events[i], sizeof(VstMidiEvent));
      return 1;
    }
    case effGetOutputProperties: {
      record("effGetOutputProperties %d", index);
      VstPinProperties* pin = static_cast<VstPinProperties*>(ptr);
      std::snprintf(pin->label, sizeof pin->label, "Out %d", index + 1);
      // Only the first output carries the stereo flag, which marks it as the start of a pair.
      pin->flags = kVstPinIsActive | (index == 0 ? kVstPinIsStereo : 0);
      return 1;
    }
    case effGetPlugCategory:
      record("effGetPlugCategory");
      return kPlugCategSynth;
    case effCanDo:
      record("effCanDo %s", text);
      // Answers 1 for the two event abilities and -1, a definite no, for everything else.
      return std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : -1;
    case effGetVstVersion:
      record("effGetVstVersion");
      return 2400;
    case effIdle: {
      // Lets the host run its messages, then goes on with its own state: a
      // host that unloaded it meanwhile would fail here.
      record("effIdle");
      s->host(e, audioMasterIdle, 0, 0, nullptr, 0);
      s->idle_count++;
      // Lines recorded while the host ran its messages fall between "effIdle" and this one.
      record("effIdle done %d", s->idle_count);
      return 0;
    }
    default:
      if (name)
        record("%s %d %lld %.2f", name, index, (long long)value, double(opt));
      else
        record("opcode %d %d %lld", opcode, index, (long long)value);
      return 0;
  }
}

// Shared by both entry names. The host is called with a null effect because none exists yet, and
// without a host callback only the "main" line is recorded.
[[maybe_unused]] AEffect* create(HostCallback host) {
  record("main");
  if (!host) return nullptr;
  host(nullptr, audioMasterVersion, 0, 0, nullptr, 0);
  char vendor[64] = {};
  host(nullptr, audioMasterGetVendorString, 0, 0, vendor, 0);
  record("main vendor=%s", vendor);
  // The product text too, as instruments ask it from their entry (amsynth
  // does): the host's answer to it, from inside an entry, runs in the tests
  // of this plug-in and not only in those of a plug-in whose own leaks the
  // sanitizer build leaves untold.
  char product[64] = {};
  host(nullptr, audioMasterGetProductString, 0, 0, product, 0);
  record("main product=%s", product);
#ifdef VARIANT_REFUSAL
  uint32_t word = 0x76724E6F;
  // Creation goes on whatever the host answers, so the host still gets a valid effect along with
  // the refusal.
  host(nullptr, audioMasterVendorSpecific, 0, 0, &word, 0);
#endif
#ifdef VARIANT_NULL_EFFECT
  // Leaves before new_synth, so no slot is used up.
  return nullptr;
#endif
  Synth* s = new_synth();
  if (!s) return nullptr;
  s->host = host;
  static const char* const names[4] = {"Init", "Soft", "Loud", "Slow"};
  // The columns follow kParamNames. "Slow" thus plays at half volume, half an octave down, with a
  // release of one second and no delay.
  static const float values[4][4] = {
      {0.5f, 0.5f, 0.1f, 0.0f}, {0.25f, 0.5f, 0.3f, 0.0f}, {1.0f, 0.5f, 0.1f, 0.0f}, {0.5f, 0.25f, 1.0f, 0.0f}};
  for (int p = 0; p < kPrograms; ++p) {
    if (p < 4)
      std::snprintf(s->programs[p].name, sizeof s->programs[p].name, "%s", names[p]);
    else
      std::snprintf(s->programs[p].name, sizeof s->programs[p].name, "Prog %d", p + 1);
    // Programs after the fourth repeat the four rows in turn, so "Prog 5" has the values of
    // "Init"; parameters after the fourth start at 0.5.
    for (int i = 0; i < kParams; ++i) s->programs[p].params[i] = i < 4 ? values[p % 4][i] : 0.5f;
  }
  AEffect& e = s->effect;
  // Must come before the assignments below. The fields left out stay zero: process in the variant
  // without it, and initialDelay, which agrees with the first program's delay of 0.
  std::memset(&e, 0, sizeof e);
#ifdef VARIANT_BAD_MAGIC
  // Copies the letters in reading order, which on a little-endian machine gives an integer with
  // its bytes reversed.
  std::memcpy(&e.magic, "VstP", 4);
#else
  e.magic = kEffectMagic;
#endif
  e.dispatcher = dispatcher;
#ifndef VARIANT_NO_PROCESS
  e.process = process_accumulating;
#endif
  e.processReplacing = process_replacing;
  e.setParameter = set_parameter;
  e.getParameter = get_parameter;
  e.numPrograms = kPrograms;
  e.numParams = kParams;
  e.numInputs = 0;
  e.numOutputs = 2;
#ifdef VARIANT_GENERIC
  e.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
#else
  e.flags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
#endif
  // synth_of finds the instance through this pointer, so every callback depends on it.
  e.object = s;
  e.uniqueID = 0x56725473;  // "VrTs"
  e.version = 1;
  return &e;
}

}  // namespace

#ifndef VARIANT_NO_ENTRY
#ifdef VARIANT_MAIN_ONLY
// C++ reserves the name main, so the function has another name in the source and the assembler
// label gives the exported symbol its own. The label goes on a declaration because GCC refuses it
// on a definition.
extern "C" __attribute__((visibility("default"))) AEffect* vrlp_test_main(HostCallback host) __asm__("main");
extern "C" AEffect* vrlp_test_main(HostCallback host) { return create(host); }
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) { return create(host); }
#endif
#endif
