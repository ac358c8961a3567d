// The plug-in side of the VST 2 interface (vst2.h): a base class that owns an
// effect record and turns the host's dispatcher calls into virtual
// operations, and the editor base it hands editor calls to. Effects built
// into this program (the DX wrapper) derive from them.
#pragma once
#include <cstdint>

#include "plugins/vst2.h"

namespace vrlp::vst {

class AudioEffectX;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffectX* effect) : effect(effect) {}
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  // Hands out the editor's rectangle; true when there is one.
  virtual bool getRect(ERect** rect) {
    *rect = nullptr;
    return false;
  }
  virtual bool open(void* parent) {
    systemWindow = parent;
    return false;
  }
  virtual void close() { systemWindow = nullptr; }
  virtual void idle() {}
  virtual void update() {}
  // Key presses the editor may use; -1 when the key is not used.
  virtual int32_t onKeyDown(VstKeyCode& key) { return -1; }
  virtual int32_t onKeyUp(VstKeyCode& key) { return -1; }

 protected:
  AudioEffectX* effect;
  void* systemWindow = nullptr;
};

// Bits of AEffect::flags this base sets besides those of vst2.h.
enum : int32_t { effFlagsHasClip = 1 << 1, effFlagsHasVu = 1 << 2 };

class AudioEffectX {
 public:
  AudioEffectX(HostCallback host, int32_t programs, int32_t parameters);
  // Deletes the editor.
  virtual ~AudioEffectX();
  AudioEffectX(const AudioEffectX&) = delete;
  AudioEffectX& operator=(const AudioEffectX&) = delete;

  AEffect* getAeffect() { return &cEffect; }
  // The effect takes the editor (null for none) and deletes it.
  void setEditor(AEffEditor* editor);
  AEffEditor* getEditor() const { return editor; }

  // The host's dispatcher calls; effClose deletes the effect.
  virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  virtual void setParameter(int32_t index, float value) {}
  virtual float getParameter(int32_t index) { return 0; }
  virtual void process(float** inputs, float** outputs, int32_t frames) {}
  virtual void processReplacing(float** inputs, float** outputs, int32_t frames) {}
  virtual void getProgramName(char* name) { *name = 0; }
  virtual void getParameterLabel(int32_t index, char* label) { *label = 0; }
  virtual void getParameterDisplay(int32_t index, char* text) { *text = 0; }
  virtual void getParameterName(int32_t index, char* text) { *text = 0; }
  virtual int32_t getChunk(void** data, bool is_preset) { return 0; }
  virtual int32_t setChunk(void* data, int32_t bytes, bool is_preset) { return 0; }
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(int32_t frames) { blockSize = frames; }
  virtual void suspend() {}
  virtual void resume() {}
  virtual int32_t processEvents(VstEvents* events) { return 0; }
  virtual bool getOutputProperties(int32_t index, VstPinProperties* properties) { return false; }
  virtual bool getEffectName(char* name) { return false; }
  virtual bool getVendorString(char* text) { return false; }
  virtual bool getProductString(char* text) { return false; }
  // 1 yes, -1 no, 0 don't know.
  virtual int32_t canDo(const char* text) { return 0; }

  void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
  void setNumInputs(int32_t n) { cEffect.numInputs = n; }
  void setNumOutputs(int32_t n) { cEffect.numOutputs = n; }
  void canProcessReplacing(bool on) { set_flag(effFlagsCanReplacing, on); }
  void programsAreChunks(bool on) { set_flag(effFlagsProgramChunks, on); }
  void hasVu(bool on) { set_flag(effFlagsHasVu, on); }
  void hasClip(bool on) { set_flag(effFlagsHasClip, on); }
  // Asks the host for MIDI events (audioMasterWantMidi).
  void wantEvents(int32_t filter = 1);
  // A call to the host; 0 without one.
  intptr_t host_call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0);

  float getSampleRate() const { return sampleRate; }
  int32_t getBlockSize() const { return blockSize; }

 protected:
  void set_flag(int32_t flag, bool on) { cEffect.flags = on ? (cEffect.flags | flag) : (cEffect.flags & ~flag); }

  AEffect cEffect{};
  AEffEditor* editor = nullptr;
  HostCallback audioMaster;
  float sampleRate = 44100.0f;
  int32_t blockSize = 1024;
};

}  // namespace vrlp::vst
