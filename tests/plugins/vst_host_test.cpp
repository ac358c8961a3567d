// The plug-in host with the test instrument: the opening and closing
// sequences, the failure messages, the host's answers, the file selector, the
// key table and the rules that keep a plug-in from being unloaded under its
// own feet.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "plugin_fixture.h"

namespace vrlp::test {
namespace {

using namespace vrlp::vst;
using Calls = std::vector<std::string>;

TEST_F(PluginTest, OpeningSendsTheFixedSequenceAndClosingUndoesIt) {
  host.VST_samplerate = 48000;
  host.block_size = 512;
  std::string path = test_plugin("VrlpSynth");
  ASSERT_TRUE(open(path));
  // The order matters: rate and block size are sent while the plug-in is still off, before
  // effMainsChanged 1, and processing starts before the editor is opened. The lines beginning with
  // main are requests the plug-in makes while its entry function still runs.
  Calls expected = {"main",
                    "main vendor=steinberg",
                    "main product=-",
                    "effOpen",
                    "vendor=steinberg directory=" + std::string(VRLP_TEST_PLUGIN_DIR) + "/",
                    "effGetPlugCategory",
                    "effSetSampleRate 48000",
                    "effSetBlockSize 512",
                    "effMainsChanged 1",
                    "effGetVstVersion",
                    "effCanDo receiveVstEvents",
                    "effCanDo receiveVstMidiEvent",
                    "effCanDo midiProgramNames",
                    "effCanDo sendVstTimeInfo",
                    "effGetOutputProperties 0",
                    "effGetOutputProperties 1",
                    "effStartProcess 0 0 0.00",
                    "effEditGetRect",
                    "effEditOpen window",
                    "effEditGetRect"};
  // The parameter queries are left out here and checked on their own: 4 parameters with 3
  // questions make 12 calls.
  EXPECT_EQ(plugin_calls_but_parameters(), expected);
  // Each parameter asked once for its name, label and display, in that order.
  EXPECT_EQ(plugin_calls("effGetParam").size(), 12u);
  EXPECT_EQ(plugin_calls("effGetParam")[0], "effGetParamName 0");
  EXPECT_EQ(plugin_calls("effGetParam")[1], "effGetParamLabel 0");
  EXPECT_EQ(plugin_calls("effGetParam")[2], "effGetParamDisplay 0");

  const PluginInstance& p = host.plugin;
  EXPECT_EQ(p.path, path);
  EXPECT_EQ(p.name, "VrlpSynth");
  // The plug-in's own number for VST 2.4.
  EXPECT_EQ(p.vst_version, 2400);
  // In the answers to effCanDo, 1 is yes and -1 a definite no; the host keeps them as they come.
  EXPECT_EQ(p.can_receive_events, 1);
  EXPECT_EQ(p.can_receive_midi, 1);
  EXPECT_EQ(p.can_midi_program_names, -1);
  EXPECT_EQ(p.can_send_time_info, -1);
  EXPECT_EQ(p.is_instrument, 1);
  ASSERT_EQ(p.output_pins.size(), 2u);
  EXPECT_STREQ(p.output_pins[1].label, "Out 2");
  ASSERT_EQ(p.params.records.size(), 4u);
  EXPECT_EQ(p.params.records[0].name, "Volume");  // blanks trimmed
  EXPECT_EQ(p.params.records[0].display, "0.50");
  EXPECT_EQ(p.params.records[3].label, "smp");
  EXPECT_FLOAT_EQ(p.params.records[2].value, 0.1f);
  EXPECT_EQ(host.program_names(), (Calls{"Init", "Soft", "Loud", "Slow"}));
  // The editor window: the plug-in's name, its rectangle, shown.
  ASSERT_TRUE(p.window);
  EXPECT_EQ(windows.last->request.caption, "VrlpSynth");
  EXPECT_TRUE(windows.last->request.editor);
  EXPECT_EQ(windows.last->width, 300);
  EXPECT_EQ(windows.last->height, 200);
  EXPECT_TRUE(windows.last->shown);

  // Closing the editor keeps its position for the next opening.
  windows.last->x = 40;
  // The position travels from the closed window into the request for the next one, which is where
  // it is checked.
  windows.last->y = 30;
  host.vst_close_window();
  host.create_window();
  EXPECT_EQ(windows.last->request.x, 40);
  EXPECT_EQ(windows.last->request.y, 30);

  vrlp_plugin_calls_clear();
  bool window_gone = false;
  // The window is gone after the close and windows.last can no longer be read, so it reports its
  // end through a flag that outlives it.
  windows.last->destroyed = &window_gone;
  host.vst_close();
  // The editor is closed first, then processing stops, and effClose comes last, since the effect
  // may not be called after it.
  EXPECT_EQ(plugin_calls(), (Calls{"effEditClose 0 0 0.00", "effStopProcess 0 0 0.00", "effClose"}));
  EXPECT_TRUE(window_gone);
  // A library whose editor was asked stays loaded for the rest of the run:
  // its toolkit may have left callbacks in the main loop.
  EXPECT_TRUE(library_loaded(path));
  EXPECT_EQ(host.plugin.effect, nullptr);
  // The host gives up its handle even though the library itself stays loaded.
  EXPECT_EQ(host.plugin.library, nullptr);
  EXPECT_EQ(host.plugin.path, path);  // path and name stay
  EXPECT_EQ(host.plugin.name, "VrlpSynth");
  EXPECT_EQ(host.plugin.window_x, 0);  // the position does not outlive the plug-in
  EXPECT_TRUE(host.plugin.params.records.empty());
  EXPECT_TRUE(services.message_box.shown.empty());
}

TEST_F(PluginTest, SelectingAPluginClosesTheOldOneAndOpensTheChosenOne) {
  windows.embed = false;  // its editor is not asked, so the old library goes
  TempDir own;
  const std::string old_path = own_copy_of_plugin("VrlpMainOnly", own);
  ASSERT_TRUE(open(old_path));
  host.LastVstDir = "/opt/vst/";
  dialogs.answer = {test_plugin("VrlpSynth")};
  vrlp_plugin_calls_clear();
  host.vst_select();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].title, "VST Load");
  EXPECT_EQ(dialogs.asked[0].initial_path, "/opt/vst/");
  // The old plug-in is closed completely before the new one's entry runs. The first two calls
  // belong to the old one, although its editor was never opened.
  EXPECT_EQ(plugin_calls()[2], "effClose");  // after effEditClose and effStopProcess
  EXPECT_EQ(plugin_calls()[3], "main");
  EXPECT_EQ(host.plugin.name, "VrlpSynth");
  EXPECT_EQ(host.LastVstDir, std::string(VRLP_TEST_PLUGIN_DIR) + "/");
  EXPECT_NE(host.plugin.effect, nullptr);
  EXPECT_FALSE(library_loaded(old_path));

  // Cancelled: the plug-in stays.
  dialogs.answer = {};
  // An empty answer means cancel. The old plug-in may therefore be closed only after a file was
  // chosen.
  host.vst_select();
  EXPECT_NE(host.plugin.effect, nullptr);
}

TEST_F(PluginTest, WithoutADisplayTheWindowShowsTheParameterView) {
  windows.embed = false;
  TempDir own;
  const std::string path = own_copy_of_plugin("VrlpSynth", own);
  ASSERT_TRUE(open(path));
  // The filter covers effEditGetRect as well as effEditOpen: without a display the plug-in gets no
  // editor call while it opens.
  EXPECT_TRUE(plugin_calls("effEdit").empty());
  EXPECT_FALSE(windows.last->request.editor);
  // Four parameters are numbered 0 to 3, so the scroll range ends at 3, and a page of 10 shows
  // them at once.
  EXPECT_EQ(windows.last->request.scroll_max, 3);
  EXPECT_EQ(windows.last->request.scroll_page, 10);
  // Its editor was never asked: closing unloads the library.
  host.vst_close();
  EXPECT_FALSE(library_loaded(path));
}

TEST_F(PluginTest, TheOlderEntryNameOpensToo) {
  EXPECT_TRUE(open(test_plugin("VrlpMainOnly")));
  // effStartProcess follows the entry, effOpen and the queries for the output pins, so one such
  // call shows that opening got past them.
  EXPECT_EQ(plugin_calls("effStartProcess").size(), 1u);
}

TEST_F(PluginTest, FailedOpeningsWarnUnloadAndCallNothingFurther) {
  // The logged calls show how far an opening came. The first two cases never reach an entry
  // function; the others run it, are turned down on its result, and get no effOpen or effClose.
  struct Case {
    const char* plugin;
    const char* message;  // null: refused without a message
    Calls calls;
  } cases[] = {
      {"NoSuchPlugin", "Can't load DLL!", {}},
      {"VrlpNoEntry", "Not vst plugin! No main entry.", {}},
      {"VrlpNullEffect", "Plugin initialize error.", {"main", "main vendor=steinberg", "main product=-"}},
      {"VrlpBadMagic", "Not vst plugin!", {"main", "main vendor=steinberg", "main product=-"}},
      {"VrlpNoProcess", "Not vst plugin!", {"main", "main vendor=steinberg", "main product=-"}},
      {"VrlpRefusal", nullptr, {"main", "main vendor=steinberg", "main product=-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    vrlp_plugin_calls_clear();
    // Emptied for each case, so that a message from the one before is not counted.
    services.message_box.shown.clear();
    TempDir own;
    const bool exists = std::filesystem::exists(test_plugin(c.plugin));
    // The plug-in that does not exist cannot be copied, so its path is used as it is.
    std::string path = exists ? own_copy_of_plugin(c.plugin, own) : test_plugin(c.plugin);
    EXPECT_FALSE(open(path));
    EXPECT_EQ(plugin_calls(), c.calls);
    if (c.message) {
      ASSERT_EQ(services.message_box.shown.size(), 1u);
      EXPECT_EQ(services.message_box.shown[0].text, c.message);
      EXPECT_EQ(services.message_box.shown[0].caption, "VSTi Converter");
      EXPECT_EQ(services.message_box.shown[0].flags, MB_OK | MB_ICONWARNING);
    } else {
      EXPECT_TRUE(services.message_box.shown.empty());
    }
    // Both fields go back to null, so nothing of the failed plug-in is left for a later call to
    // use.
    EXPECT_EQ(host.plugin.library, nullptr);
    EXPECT_EQ(host.plugin.effect, nullptr);
    EXPECT_FALSE(library_loaded(path));
  }
  // After a refusal the next plug-in is heard again.
  EXPECT_TRUE(open(test_plugin("VrlpSynth")));
}

TEST_F(PluginTest, APluginUnderAQuillmarkFolderHearsTheSecondVendorOnlyWhileItsEntryRuns) {
  TempDir dir;
  std::string folder = dir.file("QuillMark_VM");
  ::mkdir(folder.c_str(), 0700);
  std::string path = folder + "/Synth.so";
  // The library is the same synth as elsewhere; the folder name in its path alone changes the
  // vendor the host gives.
  std::filesystem::copy_file(test_plugin("VrlpSynth"), path);
  ASSERT_TRUE(open(path));
  // The filter matches from the start of a log line, so the search for vendor= below does not find
  // main vendor= again.
  EXPECT_EQ(plugin_calls("main vendor="), (Calls{"main vendor=Vorlamp Host"}));
  // Later requests get "steinberg"; the folder keeps its letter case.
  EXPECT_EQ(plugin_calls("vendor="), (Calls{"vendor=steinberg directory=" + folder + "/"}));
  char vendor[64] = {};
  // Asked after opening, from outside the entry function: the path no longer has an effect.
  call_host(audioMasterGetVendorString, 0, 0, vendor);
  EXPECT_STREQ(vendor, "steinberg");
  host.vst_close();
}

TEST_F(PluginTest, HostAnswers) {
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  // Both are set after opening, so the answers must come from the fields at the time of the call.
  host.tempo = 97.25;
  host.block_size = 1024;
  // The tempo is given in ten-thousandths of a beat per minute: 97.25 * 10000 = 972500. An opcode
  // the host does not know, such as 99, gets 0.
  struct Case {
    int32_t opcode;
    intptr_t answer;
  } cases[] = {
      {audioMasterVersion, 2300},   {audioMasterWantMidi, 1},      {audioMasterTempoAt, 972500},
      {audioMasterNeedIdle, 1},     {audioMasterGetBlockSize, 1024}, {audioMasterGetVendorVersion, 1},
      {audioMasterGetLanguage, 1},  {audioMasterCloseFileSelector, 0}, {audioMasterAutomate, 0},
      {audioMasterCurrentId, 0},    {99, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(call_host(c.opcode), c.answer) << "opcode " << c.opcode;

  // Filled to the end beforehand, so the check shows that the answer also brought its closing
  // zero.
  char product[8] = "xxxxxxx";
  EXPECT_EQ(call_host(audioMasterGetProductString, 0, 0, product), 1);
  EXPECT_STREQ(product, "-");
  EXPECT_EQ(call_host(audioMasterGetProductString), 1);  // no buffer: nothing written

  // The answer is a pointer passed as an integer. It points at the host's own record, so it is
  // valid only as long as the host lives.
  auto* time = reinterpret_cast<VstTimeInfo*>(call_host(audioMasterGetTime));
  ASSERT_EQ(time, &host.time_info);
  // Tempo is the only optional field marked as valid; a plug-in should not rely on the others.
  EXPECT_EQ(time->flags, kVstTempoValid);
  EXPECT_EQ(time->tempo, 97.25);
  EXPECT_EQ(time->sampleRate, 44100.0);
  EXPECT_EQ(time->samplePos, 0.0);

  const char* yes[] = {"sendVstEvents",      "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent",
                       "receiveVstTimeInfo", "sizeWindow",       "openFileSelector", "closeFileSelector"};
  // Texts must match exactly: a different letter case, a trailing blank and an empty text are
  // refused.
  const char* no[] = {"sendVstTimeInfo", "raportConnectionChanges", "acceptIOChanges", "asyncProcessing",
                      "offline",         "supplyIdle",              "supportShell",    "editFile",
                      "startStopProcess", "SteinbergRewireSlaveMode", "SizeWindow",     "sizeWindow ", ""};
  for (const char* t : yes) EXPECT_EQ(call_host(audioMasterCanDo, 0, 0, const_cast<char*>(t)), 1) << t;
  for (const char* t : no) EXPECT_EQ(call_host(audioMasterCanDo, 0, 0, const_cast<char*>(t)), 0) << t;
}

TEST_F(PluginTest, SizeWindowResizesTheEditorKeepingItsPlace) {
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  windows.last->x = 120;
  windows.last->y = 80;
  // The index argument carries the width and the value argument the height.
  EXPECT_EQ(call_host(audioMasterSizeWindow, 640, 480), 1);
  EXPECT_EQ(windows.last->width, 640);
  EXPECT_EQ(windows.last->height, 480);
  EXPECT_EQ(windows.last->x, 120);
  EXPECT_EQ(windows.last->y, 80);
}

TEST_F(PluginTest, SampleRateChangeRestartsThePlugin) {
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  // Only the field changes here; the plug-in hears the 256 with the restart below.
  host.block_size = 256;
  vrlp_plugin_calls_clear();
  host.change_samplerate(44100);  // unchanged: nothing
  EXPECT_TRUE(plugin_calls().empty());
  host.change_samplerate(96000);
  // The plug-in is switched off before the new rate and on again after it. The block size is sent
  // along, as in opening.
  EXPECT_EQ(plugin_calls(),
            (Calls{"effMainsChanged 0", "effSetSampleRate 96000", "effSetBlockSize 256", "effMainsChanged 1"}));
  EXPECT_EQ(host.time_info.sampleRate, 96000.0);
  EXPECT_EQ(host.VST_samplerate, 96000.0);
}

TEST_F(PluginTest, CallsAreTracedToTheDebugSink) {
  std::vector<std::string> lines;
  host.debug_log = [&](const std::string& l) { lines.push_back(l); };
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  ASSERT_FALSE(lines.empty());
  // Opcode 1 is the question for the host's version, asked from the entry function before opening
  // has got any further.
  EXPECT_EQ(lines[0], "VSTCONVERTER::VstAudioMasterCallback(opcode:1 idx:0 val:0 ptr:00000000 opt:0.000000)");
  // The numbers are the steps passed, so the last one tells where an opening ended: 17 for a
  // complete one, 5 below, where the entry returned no effect.
  EXPECT_EQ(lines.back(), "VSTCONVERTER::vst_open() 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17");
  lines.clear();
  open(test_plugin("VrlpNullEffect"));
  EXPECT_EQ(lines.back(), "VSTCONVERTER::vst_open() 1 2 3 4 5");
  // The sink writes to a local vector, while the host lives on in the fixture and could still log
  // after this test's body ends.
  host.debug_log = nullptr;
}

// ---- idle and unloading ---------------------------------------------------------

class CallbackPump : public IMessagePump {
 public:
  // Runs inside process_messages and so plays the part of a user action that arrives while the
  // plug-in waits for idle.
  std::function<void()> on_pump;
  int calls = 0;
  void process_messages() override {
    ++calls;
    if (on_pump) on_pump();
  }
  bool escape_pressed() override { return false; }
};

TEST_F(PluginTest, IdlePumpsMessagesAndDialogsOpenOnTheGuiThreadOnly) {
  CallbackPump pump;
  vrlp::host().pump = &pump;
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  EXPECT_EQ(call_host(audioMasterIdle), 1);
  EXPECT_EQ(pump.calls, 1);
  // The start values differ from the expected 1 and 0, so the checks also show that the thread
  // really stored its answers.
  intptr_t answer = 0, selector = -1;
  VstFileSelect request{};
  request.command = kVstFileLoad;
  // A file is ready to be chosen, so an answer of 0 cannot come from a cancelled dialog.
  dialogs.answer = {"/s/a.wav"};
  std::thread audio([&] {
    answer = call_host(audioMasterIdle);
    selector = call_host(audioMasterOpenFileSelector, 0, 0, &request);
  });
  // The thread must have ended before its answers and the pump's counter are read here.
  audio.join();
  EXPECT_EQ(answer, 1);
  // Still the one call from the GUI thread: on another thread idle is answered with 1, but no
  // messages are pumped.
  EXPECT_EQ(pump.calls, 1);
  // Nor does a dialog open there.
  EXPECT_EQ(selector, 0);
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(PluginTest, APluginIsNotUnloadedWhileItsOwnCallRuns) {
  CallbackPump pump;
  vrlp::host().pump = &pump;
  windows.embed = false;  // its editor is not asked, so a close unloads the library
  TempDir own;
  const std::string path = own_copy_of_plugin("VrlpSynth", own);
  ASSERT_TRUE(open(path));
  // The user closes the plug-in from a message pumped inside its idle call.
  pump.on_pump = [&] { host.vst_close(); };
  vrlp_plugin_calls_clear();
  // The plug-in asks for idle during this call, and the pump then calls vst_close(). Closing at
  // once would unload the code the call has to return to, so the host waits: effIdle done is
  // logged before effEditClose.
  host.dispatch(effIdle);
  EXPECT_EQ(plugin_calls(), (Calls{"effIdle", "effIdle done 1", "effEditClose 0 0 0.00", "effStopProcess 0 0 0.00",
                                   "effClose"}));
  EXPECT_EQ(host.plugin.effect, nullptr);
  EXPECT_FALSE(library_loaded(path));

  // The same when the plug-in asks for idle on its own: the close waits for
  // the host's next call.
  pump.on_pump = nullptr;
  // Opened with no pump action set, so a message pumped during opening could not close the plug-in
  // again.
  ASSERT_TRUE(open(path));
  pump.on_pump = [&] { host.vst_close(); };
  EXPECT_EQ(call_host(audioMasterIdle), 1);
  // No call from the host is under way whose return could carry out the close, so the request
  // stays pending and the effect is still there.
  EXPECT_NE(host.plugin.effect, nullptr);
  pump.on_pump = nullptr;
  // Carries out the waiting close directly, in place of the host's next call. The pump action is
  // cleared first so that it cannot ask for another close.
  host.run_pending_close();
  EXPECT_EQ(host.plugin.effect, nullptr);
  EXPECT_FALSE(library_loaded(path));
}

// ---- file selector ----------------------------------------------------------------

TEST_F(PluginTest, FileSelectorChoosesAFolderWithinTheRecordsBuffer) {
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  VstFileSelect request{};
  request.command = kVstDirectorySelect;
  std::snprintf(request.title, sizeof request.title, "Sample folder");
  // Eight bytes longer than the size given in the record. The # signs behind byte 16 show whether
  // anything was written too far.
  char buffer[24];
  std::memset(buffer, '#', sizeof buffer);
  request.returnPath = buffer;
  request.sizeReturnPath = 16;

  dialogs.answer = {"/home/u/Samples"};  // 15 characters and the zero: fits
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &request), 1);
  EXPECT_STREQ(buffer, "/home/u/Samples");
  EXPECT_EQ(request.nbReturnPath, 1);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].kind, FileDialogRequest::Folder);
  EXPECT_EQ(dialogs.asked[0].title, "Sample folder");

  // A longer path is not written past the record's size, nor cut short.
  std::memset(buffer, '#', sizeof buffer);
  // Reset, because the first choice left a 1 here that would hide a wrong count.
  request.nbReturnPath = 0;
  // 21 characters and the zero need 22 bytes. That would fit the real 24, so only the record's
  // size of 16 can stop the copy.
  dialogs.answer = {"/home/u/Samples/Drums"};
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &request), 0);
  // Compares the full 24 bytes; a comparison as text would stop at a zero and miss bytes behind
  // it.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  EXPECT_EQ(request.nbReturnPath, 0);

  dialogs.answer = {};  // cancelled
  // A cancelled folder choice answers 0, unlike a cancelled load or save.
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &request), 0);
}

TEST_F(PluginTest, FileSelectorLoadsIntoTheHostsBufferWithTheTypesFilter) {
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  VstFileType types[2]{};
  std::snprintf(types[0].name, sizeof types[0].name, "Wave");
  std::snprintf(types[0].dosType, sizeof types[0].dosType, "wav");
  std::snprintf(types[1].name, sizeof types[1].name, "AIFF file");
  std::snprintf(types[1].dosType, sizeof types[1].dosType, "aif");
  char initial[] = "/home/u";
  VstFileSelect request{};
  request.command = kVstFileLoad;
  request.nbFileTypes = 2;
  request.fileTypes = types;
  request.initialPath = initial;

  dialogs.answer = {"/home/u/kick.wav"};
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &request), 1);
  ASSERT_NE(request.returnPath, nullptr);
  // The record came with a null returnPath, so the host points it at storage of its own instead of
  // filling a buffer from the plug-in.
  EXPECT_EQ(request.returnPath, file_selector_storage().return_path);
  EXPECT_STREQ(request.returnPath, "/home/u/kick.wav");
  EXPECT_EQ(request.nbReturnPath, 1);
  EXPECT_EQ(dialogs.asked[0].kind, FileDialogRequest::Open);
  // A type becomes a label with the pattern in brackets, a bar, the pattern and a closing bar, in
  // the order of the records.
  EXPECT_EQ(dialogs.asked[0].filter, "Wave (*.wav)|*.wav|AIFF file (*.aif)|*.aif|");
  EXPECT_EQ(dialogs.asked[0].initial_path, "/home/u");

  // Cancelling a load or save still answers 1, with no path returned.
  VstFileSelect save{};
  save.command = kVstFileSave;
  dialogs.answer = {};
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &save), 1);
  EXPECT_EQ(save.nbReturnPath, 0);
  EXPECT_EQ(dialogs.asked.back().kind, FileDialogRequest::Save);

  VstFileSelect other{};
  // None of the four commands of the file selector, so it is refused.
  other.command = 7;
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &other), 0);
}

TEST_F(PluginTest, FileSelectorReturnsSeveralFilesInReverseOrder) {
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  VstFileSelect request{};
  request.command = kVstMultipleFilesLoad;
  dialogs.answer = {"/s/a.wav", "/s/b.wav", "/s/c.wav"};
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &request), 1);
  ASSERT_EQ(request.nbReturnPath, 3);
  EXPECT_STREQ(request.returnMultiplePaths[0], "/s/c.wav");
  EXPECT_STREQ(request.returnMultiplePaths[1], "/s/b.wav");
  EXPECT_STREQ(request.returnMultiplePaths[2], "/s/a.wav");
  // With several files chosen the single path holds just their folder, while with one file, as
  // below, it holds the full path.
  EXPECT_STREQ(request.returnPath, "/s");  // the dialog's first text: the folder

  VstFileSelect one{};
  one.command = kVstMultipleFilesLoad;
  dialogs.answer = {"/s/a.wav"};
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &one), 1);
  ASSERT_EQ(one.nbReturnPath, 1);
  EXPECT_STREQ(one.returnMultiplePaths[0], "/s/a.wav");
  EXPECT_STREQ(one.returnPath, "/s/a.wav");

  // At most 1024 entries.
  VstFileSelect many{};
  many.command = kVstMultipleFilesLoad;
  dialogs.answer.clear();
  // 1100 names, 0 to 1099, are offered. The first 1024 are kept and then reversed, so entry 0 is
  // number 1023; keeping the last ones would have given 1099.
  for (int i = 0; i < 1100; ++i) dialogs.answer.push_back("/s/" + std::to_string(i) + ".wav");
  EXPECT_EQ(call_host(audioMasterOpenFileSelector, 0, 0, &many), 1);
  ASSERT_EQ(many.nbReturnPath, 1024);
  EXPECT_STREQ(many.returnMultiplePaths[0], "/s/1023.wav");
}

// ---- texts and keys --------------------------------------------------------------

TEST(VstTexts, PathFolderAndStem) {
  // Both kinds of slash end a folder, whatever the platform, and the last one stays in the result.
  EXPECT_EQ(path_folder("C:\\VST\\Synth.dll"), "C:\\VST\\");
  EXPECT_EQ(path_folder("/usr/lib/vst/Kars-vst.so"), "/usr/lib/vst/");
  EXPECT_EQ(path_folder("/x.so"), "/");
  // Without a separator the text comes back unchanged, not empty.
  EXPECT_EQ(path_folder("C:"), "C:");
  EXPECT_EQ(path_stem("/usr/lib/vst/Kars-vst.so"), "Kars-vst");
  // Only the part after the last dot is cut off, so dots inside the name stay.
  EXPECT_EQ(path_stem("C:\\VST\\My.Synth.dll"), "My.Synth");
  EXPECT_EQ(trim_blanks("  Cutoff \t"), "Cutoff");
  EXPECT_EQ(trim_blanks("   "), "");
}

TEST(VstKeys, WindowsKeyCodesTranslate) {
  // Letters become lower case by adding 32 (65 gives 97) and leave virt alone. Other codes keep
  // their value, and virt is found by range: 35 to 40 less 26, 41 to 47 less 24, 96 to 105 and 112
  // to 123 less 72, so 112 gives 40. 33 and 34 come after 40, as 15 and 16. Codes with no
  // counterpart, such as 48 or 124, set virt to 0.
  struct Case {
    int32_t code;
    int32_t character;
    int virt;  // -1: left as it was
  } cases[] = {
      {65, 97, -1},  {90, 122, -1}, {8, 8, 1},     {9, 9, 2},     {12, 12, 3},   {13, 13, 4},   {19, 19, 5},
      {27, 27, 6},   {32, 32, 7},   {35, 35, 9},   {36, 36, 10},  {37, 37, 11},  {38, 38, 12},  {39, 39, 13},
      {40, 40, 14},  {33, 33, 15},  {34, 34, 16},  {41, 41, 17},  {42, 42, 18},  {43, 43, 19},  {44, 44, 20},
      {45, 45, 21},  {46, 46, 22},  {47, 47, 23},  {96, 96, 24},  {105, 105, 33}, {112, 112, 40}, {123, 123, 51},
      {144, 144, 52}, {145, 145, 53}, {16, 16, 54}, {17, 17, 55}, {18, 18, 56}, {48, 48, 0},   {124, 124, 0},
      {200, 200, 0},
  };
  for (const Case& c : cases) {
    // virt starts at 99, a value no case produces, so a field left alone can be told from one set
    // to 0.
    VstKeyCode key{0, 99, 0};
    translate_key(c.code, {}, key);
    EXPECT_EQ(key.character, c.character) << c.code;
    EXPECT_EQ(int(key.virt), c.virt < 0 ? 99 : c.virt) << c.code;
    EXPECT_EQ(key.modifier, 0);
  }
  VstKeyCode key{};
  translate_key(65, {true, false, false}, key);
  EXPECT_EQ(key.modifier, 1);
  // The same record is used again: the modifier is replaced, not added to, or the result would be
  // 1 + 8 = 9.
  translate_key(65, {false, true, false}, key);
  EXPECT_EQ(key.modifier, 8);
  translate_key(65, {false, false, true}, key);
  EXPECT_EQ(key.modifier, 2);
  translate_key(65, {true, true, true}, key);
  // The three flags are separate bits and add up: 1 + 8 + 2 = 11.
  EXPECT_EQ(key.modifier, 11);
}

}  // namespace
}  // namespace vrlp::test
