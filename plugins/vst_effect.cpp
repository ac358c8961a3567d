/*
 * Bridges the C-style AEffect function table that a VST host calls and the C++ methods of a
 * plug-in object. The constructor fills the table with free functions, which find the object
 * through its object field and pass the call on. Most requests arrive as opcodes in dispatcher(),
 * which unpacks the untyped arguments for the matching method or the editor. Calls in the other
 * direction go through host_call().
 */
#include "plugins/vst_effect.h"

#include <cstring>

namespace vrlp::vst {

namespace {

// The cast is valid because the constructor stores an AudioEffectX pointer in object. A null
// effect gives null, which the entry functions below turn into 0 or no action.
AudioEffectX* effect_of(AEffect* e) { return e ? static_cast<AudioEffectX*>(e->object) : nullptr; }

// The effect must not be touched after this call: on effClose the object is deleted, and the
// AEffect is a part of it.
intptr_t dispatch_entry(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  AudioEffectX* fx = effect_of(e);
  return fx ? fx->dispatcher(opcode, index, value, ptr, opt) : 0;
}

void process_entry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  if (AudioEffectX* fx = effect_of(e)) fx->process(inputs, outputs, frames);
}

void process_replacing_entry(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  if (AudioEffectX* fx = effect_of(e)) fx->processReplacing(inputs, outputs, frames);
}

void set_parameter_entry(AEffect* e, int32_t index, float value) {
  if (AudioEffectX* fx = effect_of(e)) fx->setParameter(index, value);
}

float get_parameter_entry(AEffect* e, int32_t index) {
  AudioEffectX* fx = effect_of(e);
  return fx ? fx->getParameter(index) : 0.0f;
}

}  // namespace

AudioEffectX::AudioEffectX(HostCallback host, int32_t programs, int32_t parameters) : audioMaster(host) {
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatch_entry;
  cEffect.process = process_entry;
  cEffect.processReplacing = process_replacing_entry;
  cEffect.setParameter = set_parameter_entry;
  cEffect.getParameter = get_parameter_entry;
  cEffect.numPrograms = programs;
  cEffect.numParams = parameters;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.ioRatio = 1.0f;
  cEffect.object = this;
  cEffect.version = 1;
}

// The editor is owned by the effect, so it must come from new and must not be deleted elsewhere.
AudioEffectX::~AudioEffectX() { delete editor; }

// Takes ownership and deletes the previous editor, unless the same one is passed again. Null
// removes the editor and clears the flag that tells the host there is one.
void AudioEffectX::setEditor(AEffEditor* e) {
  if (e != editor) delete editor;
  editor = e;
  set_flag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffectX::wantEvents(int32_t filter) { host_call(audioMasterWantMidi, 0, filter); }

// Without a host callback the result is 0, the same as a host that answers 0.
intptr_t AudioEffectX::host_call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// Which of index, value, ptr and opt carries the argument depends on the opcode: the sample rate
// comes in opt, the block size in value. An opcode that has no case gets 0.
intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      return 0;
    // Requires an object created with new. No member may be used after the delete, so a constant
    // is returned straight away.
    case effClose:
      delete this;
      return 1;
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(int32_t(value));
      return 0;
    // A nonzero value switches processing on, zero switches it off.
    case effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    // The host passes the address of a rectangle pointer, which the editor fills in. Without an
    // editor or an address the answer is 0.
    case effEditGetRect:
      if (!editor || !ptr) return 0;
      return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
      return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (editor) editor->close();
      return 0;
    case effEditIdle:
      if (editor) editor->idle();
      return 0;
    // The data pointer is returned through ptr and the result is whatever getChunk() reports. A
    // nonzero index becomes the true flag, here and in effSetChunk, where value carries the size.
    case effGetChunk:
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      return setChunk(ptr, int32_t(value), index != 0);
    case effProcessEvents:
      return processEvents(static_cast<VstEvents*>(ptr));
    case effGetOutputProperties:
      return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
      return kPlugCategEffect;
    case effGetEffectName:
      return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effCanDo:
      return ptr ? canDo(static_cast<const char*>(ptr)) : 0;
    case effGetVstVersion:
      // Stands for VST 2.4.
      return 2400;
    case effEditKeyDown:
    // The key is spread over three arguments: index, value and opt fill the fields of VstKeyCode
    // in that order, the last two narrowed to a byte. Without an editor the answer is -1 rather
    // than 0.
    case effEditKeyUp: {
      if (!editor) return -1;
      VstKeyCode key{int32_t(index), uint8_t(value), uint8_t(opt)};
      return opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
    }
    default:
      return 0;
  }
}

}  // namespace vrlp::vst
