// The DX wrapper: test filters loaded through the entry points as VST 2
// effects, their answers, processing, the editor, and the lifetime of the
// filter layer and the player pool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/dx_wrapper.h"
#include "tests/support/dx_filters.h"
#include "tests/support/fakes.h"

namespace vrlp {
namespace {

using namespace vst;
namespace tdx = test::dx;

// What the fake host answers and was asked.
struct FakeHost {
  intptr_t version = 2400;
  intptr_t block_size = 0;  // 0: no answer
  intptr_t sample_rate = 0;
  std::vector<std::pair<int32_t, intptr_t>> calls;  // opcode, value
  // Opcode and value must match in the same call. The log grows over a test, so this tells that a
  // call was made, not when or how often.
  bool asked(int32_t opcode, intptr_t value) const {
    for (const auto& c : calls)
      if (c.first == opcode && c.second == value) return true;
    return false;
  }
};
// Global because the host callback is a plain function and has nowhere to carry a test object.
// SetUp replaces it, so answers and calls do not leak from one test into the next.
FakeHost g_host;

// Logs before it answers, so asked() also finds opcodes that get the default 0, such as the
// request for MIDI.
intptr_t fake_host(AEffect*, int32_t opcode, int32_t, intptr_t value, void*, float) {
  g_host.calls.emplace_back(opcode, value);
  switch (opcode) {
    case audioMasterVersion:
      return g_host.version;
    case audioMasterGetBlockSize:
      return g_host.block_size;
    case audioMasterGetSampleRate:
      return g_host.sample_rate;
    default:
      return 0;
  }
}

// Records what the editor asks of the window layer and creates no real window. Handles are
// addresses inside handles_, meant for comparing only.
class FakeDxWindows final : public IDxEditorWindows {
 public:
  struct Made {
    void* parent;
    std::string class_name, title;
    int32_t width, height;
  };
  std::vector<Made> made;
  int shows = 0;
  std::vector<void*> destroyed;
  std::vector<bool> captures;
  void* create_child(void* parent, const std::string& class_name, const std::string& title, int32_t w,
                     int32_t h) override {
    made.push_back({parent, class_name, title, w, h});
    // The list has already grown by one, so the first window gets index 1 and the eighth index 0.
    // Up to eight windows have different handles; a ninth would repeat the first.
    return &handles_[made.size() % 8];
  }
  void show(void*) override { ++shows; }
  void destroy(void* w) override {
    // Noted before the message is sent, because that message runs the editor's own code while its
    // call to destroy is still under way.
    destroyed.push_back(w);
    TVstEditor::window_proc(w, kDxWmDestroy, 0, 0);  // as the window layer reports it
  }
  void capture_mouse(void*, bool on) override { captures.push_back(on); }

 private:
  int handles_[8] = {};
};

// open_ lists the effects still to be closed, so a test may leave its effects loaded and also
// unload some early without closing them twice.
class DxWrapperTest : public ::testing::Test {
 protected:
  tdx::RegistryFixture registry_;
  test::HostFixture host_;
  FakeDxWindows windows_;
  IDxEditorWindows* saved_windows_ = nullptr;
  std::vector<AEffect*> open_;

  void SetUp() override {
    g_host = FakeHost{};
    saved_windows_ = set_dx_editor_windows(&windows_);
  }
  // Effects go before the window layer is switched back: closing one with an open editor still
  // calls windows_. The loop ends because unload takes the effect out of open_.
  void TearDown() override {
    while (!open_.empty()) unload(open_.back());
    set_dx_editor_windows(saved_windows_);
  }

  // As the rack loads a filter.
  AEffect* load(const dshow::Guid& clsid) {
    // The order matters: Init brings up the layer that creates the filter, and the class must be
    // chosen before Main makes the effect. When Main returns null there is nothing to unload, so
    // the Done for this Init is given at once.
    DxWrapperInit(nullptr);
    DxWrapperSetClsid(clsid);
    AEffect* e = DxWrapperMain(fake_host);
    if (e)
      open_.push_back(e);
    else
      DxWrapperDone();
    return e;
  }
  // Removed from the list first, as the pointer is dead after effClose. The closing Done answers
  // the Init made in load.
  void unload(AEffect* e) {
    std::erase(open_, e);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    DxWrapperDone();
  }
  static TVst* tvst(AEffect* e) { return static_cast<TVst*>(static_cast<AudioEffectX*>(e->object)); }
  static intptr_t call(AEffect* e, int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                       float opt = 0) {
    return e->dispatcher(e, op, index, value, ptr, opt);
  }
};

TEST_F(DxWrapperTest, StereoEffectPresentsItselfAsAVstEffect) {
  AEffect* e = load(tdx::kStereoGain);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->magic, kEffectMagic);
  EXPECT_EQ(e->uniqueID, 0x514E4458);  // "QNDX"
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->numPrograms, 1);
  EXPECT_EQ(e->numParams, 0);
  EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsHasEditor);
  EXPECT_TRUE(g_host.asked(audioMasterVersion, 0));

  struct Pin {
    int32_t index;
    intptr_t answer;
    const char* label;
    int32_t flags;
  } pins[] = {{0, 1, "DX-L", kVstPinIsActive | kVstPinIsStereo}, {1, 0, "DX-R", kVstPinIsActive}};
  // Both of a pair are active, but only the left one carries the stereo flag, by which VST marks
  // an output as joined with the next.
  for (const Pin& p : pins) {
    VstPinProperties props{};
    EXPECT_EQ(call(e, effGetOutputProperties, p.index, 0, &props), p.answer);
    EXPECT_STREQ(props.label, p.label);
    EXPECT_STREQ(props.shortLabel, p.label);
    EXPECT_EQ(props.flags, p.flags);
  }
  // An index past the last output is answered 0 and the struct is not touched; the 77 would reveal
  // a write.
  VstPinProperties untouched{};
  untouched.flags = 77;
  EXPECT_EQ(call(e, effGetOutputProperties, 2, 0, &untouched), 0);
  EXPECT_EQ(untouched.flags, 77);
  EXPECT_EQ(untouched.label[0], 0);

  char text[256] = {};
  EXPECT_EQ(call(e, effGetEffectName, 0, 0, text), 1);
  EXPECT_STREQ(text, "DX Wrapper");
  EXPECT_EQ(call(e, effGetProductString, 0, 0, text), 1);
  EXPECT_STREQ(text, "DX Wrapper");
  EXPECT_EQ(call(e, effGetVendorString, 0, 0, text), 1);
  EXPECT_STREQ(text, TVst::kVendor);
  for (int32_t op : {effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName}) {
    // Overwritten before each opcode, so a dash text left by the one before cannot pass for an
    // answer.
    std::strcpy(text, "x");
    call(e, op, 0, 0, text);
    EXPECT_STREQ(text, "---") << op;
  }
  void* chunk = nullptr;
  // The effect has no state to hand out, so the size of the chunk is 0.
  EXPECT_EQ(call(e, effGetChunk, 0, 0, &chunk), 0);
  EXPECT_EQ(e->getParameter(e, 0), 0.0f);

  struct CanDo {
    const char* text;
    intptr_t answer;
  } can[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstEvents", -1}, {"midiProgramNames", -1}};
  // In VST a canDo answer of -1 is a definite no, where 0 would mean not known.
  for (const CanDo& c : can) EXPECT_EQ(call(e, effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
  VstEventList<2> events;
  EXPECT_EQ(call(e, effProcessEvents, 0, 0, events.get()), 1);
}

TEST_F(DxWrapperTest, TwoStereoOutputPinsGiveFourNumberedOutputs) {
  AEffect* e = load(tdx::kTwoOutputs);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->numInputs, 2);
  ASSERT_EQ(e->numOutputs, 4);
  const char* labels[] = {"DX-L0", "DX-R0", "DX-L1", "DX-R1"};
  for (int32_t i = 0; i < 4; ++i) {
    VstPinProperties props{};
    // With several output pins the labels carry the pin number. Even outputs are the left of their
    // pair and answer 1, odd ones answer 0, so 2 and 3 repeat the pattern of 0 and 1.
    EXPECT_EQ(call(e, effGetOutputProperties, i, 0, &props), i % 2 == 0 ? 1 : 0);
    EXPECT_STREQ(props.label, labels[i]);
    EXPECT_STREQ(props.shortLabel, labels[i]);
  }
}

TEST_F(DxWrapperTest, ProcessesOnlyWhileResumed) {
  AEffect* e = load(tdx::kStereoGain);
  ASSERT_NE(e, nullptr);
  std::vector<float> l(256, 0.25f), r(256, -0.5f), lo(256, 3), ro(256, 3);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {lo.data(), ro.data()};

  // Suspended from creation: the replacing form leaves the fill, the
  // accumulating form leaves the outputs alone.
  e->processReplacing(e, in, out, 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(lo[size_t(i)], kDxSilence) << i;
  EXPECT_EQ(ro[255], kDxSilence);
  // Nothing is added while suspended, so the outputs still hold the fill from the replacing call.
  e->process(e, in, out, 256);
  EXPECT_EQ(lo[0], kDxSilence);

  call(e, effMainsChanged, 0, 1);
  EXPECT_TRUE(g_host.asked(audioMasterWantMidi, 1));
  e->processReplacing(e, in, out, 256);
  EXPECT_FLOAT_EQ(lo[0], 0.125f);
  EXPECT_FLOAT_EQ(ro[255], -0.25f);
  // The accumulating form adds the same result again: 0.125 becomes 0.25 on the left and -0.25
  // becomes -0.5 on the right.
  e->process(e, in, out, 256);
  EXPECT_FLOAT_EQ(lo[0], 0.25f);
  EXPECT_FLOAT_EQ(ro[255], -0.5f);

  call(e, effMainsChanged, 0, 0);
  // The fill must replace the 0.25 still in the buffer; otherwise a suspended effect would repeat
  // its last sound.
  e->processReplacing(e, in, out, 256);
  EXPECT_EQ(lo[0], kDxSilence);
}

TEST_F(DxWrapperTest, MonoFilterUsesTheFirstBuffersOnly) {
  AEffect* e = load(tdx::kMonoIn);  // × 2
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->numInputs, 1);
  EXPECT_EQ(e->numOutputs, 1);
  call(e, effMainsChanged, 0, 1);
  // The second buffers carry values of their own: 9 times the gain of 2 would show as 18 in the
  // output, and the 5 must survive the call.
  std::vector<float> l(64, 0.25f), r(64, 9), lo(64), ro(64, 5);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {lo.data(), ro.data()};
  e->processReplacing(e, in, out, 64);
  EXPECT_FLOAT_EQ(lo[63], 0.5f);
  EXPECT_EQ(ro[0], 5.0f);
}

TEST_F(DxWrapperTest, TwoMonoInputPinsKeepBothChannels) {
  AEffect* e = load(tdx::kTwoMonoInputs);  // two mono inputs, the first fed; mono out × 3
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 1);
  call(e, effMainsChanged, 0, 1);
  std::vector<float> l(64, 0.25f), r(64, 0.5f), lo(64);
  float* in[2] = {l.data(), r.data()};
  // One pointer, matching numOutputs: the wrapper must not read a second one, although two
  // channels are processed.
  float* out[1] = {lo.data()};
  e->processReplacing(e, in, out, 64);
  // Mono output: the left channel's result (before, the right one overwrote it).
  EXPECT_FLOAT_EQ(lo[0], 0.75f);
  // The right channel went through the filter as well, even with no output to hold its result of
  // 1.5.
  EXPECT_EQ(tdx::last_filter()->received.size(), 2u);
}

TEST_F(DxWrapperTest, BlockSizeAndRateFollowTheHost) {
  // Set before load, because the effect asks the host while it is being made.
  g_host.block_size = 4096;
  g_host.sample_rate = 48000;
  AEffect* e = load(tdx::kStereoGain);
  ASSERT_NE(e, nullptr);
  // Held across the changes below: a new rate or size rebuilds the inside of the graph, while the
  // object stays the same.
  CDxFilterGraph* g = tvst(e)->player()->graph();
  EXPECT_EQ(g->block_size(), 4096);
  EXPECT_EQ(g->sample_rate(), 48000);
  EXPECT_EQ(g->build_count(), 1);  // built once, at the host's values
  call(e, effMainsChanged, 0, 1);
  std::vector<float> l(4096, 1), lo(4096), ro(4096);
  float* in[2] = {l.data(), l.data()};
  float* out[2] = {lo.data(), ro.data()};
  e->processReplacing(e, in, out, 4096);
  EXPECT_FLOAT_EQ(lo[4095], 0.5f);

  // The rate is cut to a whole number, not rounded, which would give 44101.
  call(e, effSetSampleRate, 0, 0, nullptr, 44100.9f);
  EXPECT_EQ(g->sample_rate(), 44100);
  call(e, effSetBlockSize, 0, 512);
  EXPECT_EQ(g->block_size(), 512);
  EXPECT_EQ(tvst(e)->getBlockSize(), 512);
  // A host handing larger blocks than it announced still gets them rendered.
  std::fill(lo.begin(), lo.end(), 0.0f);
  // 1500 frames at a size of 512 run as 512, 512 and 476. The last frame lies in the short final
  // piece, and the buffer was cleared so an earlier 0.5 cannot pass.
  e->processReplacing(e, in, out, 1500);
  EXPECT_FLOAT_EQ(lo[1499], 0.5f);
}

TEST_F(DxWrapperTest, FailuresOfTheHostOrTheFilter) {
  // A host that reports version 0 gets no effect at all, and the player is back in the pool or was
  // never taken.
  g_host.version = 0;
  EXPECT_EQ(load(tdx::kStereoGain), nullptr);
  EXPECT_EQ(dx_players_in_use(), 0);

  // A class that cannot be created: an effect without a filter or an editor
  // that renders only the fill.
  g_host.version = 2400;
  AEffect* e = load(dshow::Guid{});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->flags & effFlagsHasEditor, 0);
  EXPECT_EQ(e->uniqueID, 0);
  // Resumed first, so the fill seen below is due to the missing filter and not to suspension.
  call(e, effMainsChanged, 0, 1);
  std::vector<float> l(32, 1), lo(32), ro(32);
  float* in[2] = {l.data(), l.data()};
  float* out[2] = {lo.data(), ro.data()};
  e->processReplacing(e, in, out, 32);
  EXPECT_EQ(lo[0], kDxSilence);
  EXPECT_EQ(ro[31], kDxSilence);

  // A filter that does not connect: the message, then only the fill.
  AEffect* n = load(tdx::kNoConnectOut);
  ASSERT_NE(n, nullptr);
  // One message in total also shows that the class which could not be created above brought up
  // none.
  ASSERT_EQ(host_.message_box.shown.size(), 1u);
  EXPECT_EQ(host_.message_box.shown[0].text, "Can't connect destination PINS");
  call(n, effMainsChanged, 0, 1);
  n->processReplacing(n, in, out, 32);
  EXPECT_EQ(lo[0], kDxSilence);
}

// The filter layer is counted per Init and per live effect: an extra Done
// (the rack's at exit, or one per unload) never takes it from a live effect.
TEST_F(DxWrapperTest, FilterLayerStaysUpWhileAnEffectLives) {
  AEffect* a = load(tdx::kStereoGain);
  AEffect* b = load(tdx::kStereoGain);
  ASSERT_TRUE(a && b);
  // Two effects were loaded, so two Inits are outstanding. unload gives one Done and the next two
  // lines make it three, one more than the Inits; b alone now holds the layer.
  unload(a);
  DxWrapperDone();
  DxWrapperDone();  // more than were asked for
  EXPECT_TRUE(dshow::initialized());
  call(b, effMainsChanged, 0, 1);
  std::vector<float> l(16, 1), lo(16), ro(16);
  float* in[2] = {l.data(), l.data()};
  float* out[2] = {lo.data(), ro.data()};
  b->processReplacing(b, in, out, 16);
  EXPECT_FLOAT_EQ(lo[0], 0.5f);
  // A new effect still finds its filter while b lives.
  AEffect* c = load(tdx::kNoPages);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->numOutputs, 2);
  unload(c);
  unload(b);
  // With the last effect gone the layer goes down, so the surplus Dones have not upset the count
  // in the other direction.
  EXPECT_FALSE(dshow::initialized());
}

// Players come from a free list: two live effects never share one, and a
// player is handed out again only once its effect is gone.
TEST_F(DxWrapperTest, PlayersAreNeverSharedByLiveEffects) {
  std::vector<AEffect*> effects;
  std::vector<CDXiPlayer*> players;
  for (int i = 0; i < CDXiPlayer::kPoolSize; ++i) {
    AEffect* e = load(tdx::kNoPages);
    ASSERT_NE(e, nullptr) << i;
    effects.push_back(e);
    players.push_back(tvst(e)->player());
  }
  // Sorting brings equal pointers together, which std::unique needs in order to find them; it
  // returns the end only if there was no duplicate.
  std::sort(players.begin(), players.end());
  EXPECT_EQ(std::unique(players.begin(), players.end()), players.end());
  EXPECT_EQ(dx_players_in_use(), CDXiPlayer::kPoolSize);
  EXPECT_EQ(load(tdx::kNoPages), nullptr);  // none free

  // Read while the effect still exists; later the pointer is compared, not used through the closed
  // effect.
  CDXiPlayer* freed = tvst(effects[5])->player();
  unload(effects[5]);
  AEffect* again = load(tdx::kStereoGain);
  ASSERT_NE(again, nullptr);
  // The pool was full, so the one player given back is the only one the new effect can get.
  EXPECT_EQ(tvst(again)->player(), freed);
  EXPECT_EQ(again->numInputs, 2);  // the player serves its new effect afresh
  // The effect loaded 128 creations after the first still has a player of its own.
  EXPECT_NE(tvst(effects[0])->player(), tvst(again)->player());
}

TEST_F(DxWrapperTest, EditorShowsTheFirstPageInItsChildWindow) {
  AEffect* e = load(tdx::kStereoGain);  // page 240 × 120
  ASSERT_NE(e, nullptr);
  ERect* rect = nullptr;
  ASSERT_EQ(call(e, effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->right, 240);
  EXPECT_EQ(rect->bottom, 120);
  EXPECT_EQ(tdx::page_log().live, 0);  // measured, then released

  int parent = 0;
  EXPECT_EQ(call(e, effEditOpen, 0, 0, &parent), 1);
  EXPECT_TRUE(TVstEditor::class_registered());
  ASSERT_EQ(windows_.made.size(), 1u);
  EXPECT_EQ(windows_.made[0].parent, &parent);
  EXPECT_EQ(windows_.made[0].class_name, "FXRack Plugin Window Class");
  EXPECT_EQ(windows_.made[0].title, "DX Plugin Window");
  EXPECT_EQ(windows_.made[0].width, 240);
  EXPECT_EQ(windows_.made[0].height, 120);
  // The editor object outlives its window, so the same pointer is used below to see the window
  // come and go.
  auto* editor = static_cast<TVstEditor*>(tvst(e)->getEditor());
  void* child = editor->window();
  // The page sits inside the wrapper's child window, not directly in the host's window.
  EXPECT_EQ(tdx::page_log().parent, child);
  EXPECT_EQ(tdx::page_log().activated, 1);
  EXPECT_EQ(tdx::page_log().shown, 1);
  EXPECT_EQ(windows_.shows, 1);

  EXPECT_EQ(call(e, effEditOpen, 0, 0, &parent), 1);  // open already: shown again only
  EXPECT_EQ(windows_.made.size(), 1u);
  EXPECT_EQ(windows_.shows, 2);

  // The two values are the new width and height. The editor's rectangle follows them, so the host
  // now gets 400 by 250 in place of the page's 240 by 120.
  TVstEditor::window_proc(child, kDxWmSize, 400, 250);
  ASSERT_EQ(call(e, effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right, 400);
  EXPECT_EQ(rect->bottom, 250);
  // The mouse is captured while the button is down, so a drag that leaves the window still reports
  // its release.
  TVstEditor::window_proc(child, kDxWmLButtonDown, 0, 0);
  TVstEditor::window_proc(child, kDxWmLButtonUp, 0, 0);
  EXPECT_EQ(windows_.captures, (std::vector<bool>{true, false}));
  // -1 leaves the key to the host.
  EXPECT_EQ(call(e, effEditKeyDown, 'a', 0), -1);

  call(e, effEditClose);
  EXPECT_EQ(editor->window(), nullptr);
  // Exactly one destroy, although destroying the window sends a message back to the editor, which
  // must not start a second.
  ASSERT_EQ(windows_.destroyed.size(), 1u);
  EXPECT_EQ(windows_.destroyed[0], child);
  EXPECT_EQ(tdx::page_log().deactivated, 1);
  EXPECT_EQ(tdx::page_log().live, 0);

  // Opened again and then deleted with the effect: window and class go.
  EXPECT_EQ(call(e, effEditOpen, 0, 0, &parent), 1);
  // No effEditClose comes first: closing the effect has to take down the open window and its page
  // by itself.
  unload(e);
  EXPECT_EQ(windows_.destroyed.size(), 2u);
  EXPECT_FALSE(TVstEditor::class_registered());
  EXPECT_EQ(tdx::page_log().live, 0);
}

TEST_F(DxWrapperTest, WindowClosedByTheWindowLayerIsForgotten) {
  AEffect* e = load(tdx::kStereoGain);
  int parent = 0;
  ASSERT_EQ(call(e, effEditOpen, 0, 0, &parent), 1);
  auto* editor = static_cast<TVstEditor*>(tvst(e)->getEditor());
  // The close comes from the window's side and not through effEditClose, so the editor must drop
  // the handle and release the page here. A handle kept would make the next open merely show a
  // window that is gone.
  TVstEditor::window_proc(editor->window(), kDxWmClose, 0, 0);
  EXPECT_EQ(editor->window(), nullptr);
  EXPECT_EQ(tdx::page_log().live, 0);
  EXPECT_EQ(call(e, effEditOpen, 0, 0, &parent), 1);  // a new window
  EXPECT_EQ(windows_.made.size(), 2u);
}

TEST_F(DxWrapperTest, FilterWithoutPagesOpensADefaultEditorArea) {
  AEffect* e = load(tdx::kNoPages);
  ASSERT_NE(e, nullptr);
  ERect* rect = nullptr;
  ASSERT_EQ(call(e, effEditGetRect, 0, 0, &rect), 1);
  // With no page to measure, the editor falls back to 300 by 200.
  EXPECT_EQ(rect->right, 300);
  EXPECT_EQ(rect->bottom, 200);
  int parent = 0;
  EXPECT_EQ(call(e, effEditOpen, 0, 0, &parent), 1);
  ASSERT_EQ(windows_.made.size(), 1u);
  EXPECT_EQ(windows_.made[0].width, 300);
  EXPECT_EQ(windows_.made[0].height, 200);
  // Opening succeeds with an empty window: a missing page is no reason to refuse the editor.
  EXPECT_EQ(tdx::page_log().activated, 0);
}

}  // namespace
}  // namespace vrlp
