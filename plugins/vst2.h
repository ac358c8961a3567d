// The VST 2 binary interface between this host and plug-ins: the records a
// plug-in and the host exchange, with their exact layout on 64-bit Linux, and
// the opcode numbers of both directions. Declared here from the published
// interface's numbers and layouts; only what this program uses is named.
//
// Every value of the dispatcher and the host callback that can carry a
// pointer (value and the result) is pointer-sized.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vrlp::vst {

struct AEffect;

// The host callback a plug-in calls: effect, opcode, index, value, pointer, opt.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
// The plug-in's entries.
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
// The library's entry ("VSTPluginMain", or "main"): returns the effect record or null.
using MainEntry = AEffect* (*)(HostCallback host);

// The first field of every effect record: the characters 'VstP' read as a
// big-endian 32-bit constant.
constexpr int32_t kEffectMagic = 0x56737450;

// The effect record a plug-in's entry returns. Plain data: the plug-in owns it.
struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // accumulating; may be null in newer plug-ins
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initialDelay;  // frames of latency the plug-in reports
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(sizeof(AEffect) == 192);

// Bits of AEffect::flags.
enum : int32_t {
  effFlagsHasEditor = 1 << 0,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
};

// Dispatcher opcodes (host to plug-in).
enum : int32_t {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effIdle = 53,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effStartProcess = 71,
  effStopProcess = 72,
};

// Host-callback opcodes (plug-in to host).
enum : int32_t {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterTempoAt = 10,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterVendorSpecific = 35,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterOpenFileSelector = 45,
  audioMasterCloseFileSelector = 46,
};

// Events handed to effProcessEvents. Every event is 32 bytes; byteSize counts
// the bytes after the type and byteSize fields.
enum : int32_t { kVstMidiType = 1 };

struct VstEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};
static_assert(sizeof(VstEvent) == 32);

struct VstMidiEvent {
  int32_t type;  // kVstMidiType
  int32_t byteSize;  // 24
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];  // status, data 1, data 2, zero
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);

// A list of events; the published record ends in a two-entry array that
// callers extend. The host's lists hold their own count of pointers (see
// VstEventList below).
struct VstEvents {
  int32_t numEvents;
  intptr_t reserved;
  VstEvent* events[2];
};
static_assert(offsetof(VstEvents, events) == 16);

// The same head with room for n pointers, for lists the host builds.
template <size_t n>
struct VstEventList {
  int32_t numEvents = 0;
  intptr_t reserved = 0;
  VstEvent* events[n] = {};
  VstEvents* get() { return reinterpret_cast<VstEvents*>(this); }
};
static_assert(offsetof(VstEventList<2048>, events) == offsetof(VstEvents, events));

// The host's time information (audioMasterGetTime): 88 bytes.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88);

enum : int32_t { kVstTempoValid = 1 << 10 };

// Properties of one input or output pin: 128 bytes.
struct VstPinProperties {
  char label[64];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[8];
  char future[48];
};
static_assert(sizeof(VstPinProperties) == 128);

enum : int32_t { kVstPinIsActive = 1 << 0, kVstPinIsStereo = 1 << 1 };

// The editor rectangle a plug-in answers to effEditGetRect with.
struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
static_assert(sizeof(ERect) == 8);

// A key for effEditKeyDown / effEditKeyUp.
struct VstKeyCode {
  int32_t character;
  unsigned char virt;  // one of the VKEY numbers (1 back space ... 56 alt)
  unsigned char modifier;  // MODIFIER_* bits
};
static_assert(sizeof(VstKeyCode) == 8);

enum : unsigned char { MODIFIER_SHIFT = 1 << 0, MODIFIER_ALTERNATE = 1 << 1, MODIFIER_CONTROL = 1 << 3 };

// One file type of a file-selector request.
struct VstFileType {
  char name[128];
  char macType[8];
  char dosType[8];
  char unixType[8];
  char mimeType1[128];
  char mimeType2[128];
};
static_assert(sizeof(VstFileType) == 408);

// A file-selector request (audioMasterOpenFileSelector).
enum : int32_t { kVstFileLoad = 0, kVstFileSave = 1, kVstMultipleFilesLoad = 2, kVstDirectorySelect = 3 };

struct VstFileSelect {
  int32_t command;  // kVstFileLoad ...
  int32_t type;
  int32_t macCreator;
  int32_t nbFileTypes;
  VstFileType* fileTypes;
  char title[1024];
  char* initialPath;
  char* returnPath;  // the plug-in's buffer, or null: the host then supplies one
  int32_t sizeReturnPath;  // bytes of returnPath, the terminating zero included
  char** returnMultiplePaths;  // filled by the host for kVstMultipleFilesLoad
  int32_t nbReturnPath;
  intptr_t reserved;
  char future[116];
};
static_assert(offsetof(VstFileSelect, fileTypes) == 16);
static_assert(offsetof(VstFileSelect, initialPath) == 1048);
static_assert(offsetof(VstFileSelect, sizeReturnPath) == 1064);
static_assert(offsetof(VstFileSelect, returnMultiplePaths) == 1072);
static_assert(offsetof(VstFileSelect, nbReturnPath) == 1080);

// Plug-in categories (effGetPlugCategory).
enum : int32_t { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };

}  // namespace vrlp::vst
