// The bank document: the bank the user sees and what belongs to it (the
// bank-list entry and path it was read from, the format labels the window
// shows for it, the reader's extras). A reader fills a fresh bank; the
// document takes it only when the read succeeded, so the document never
// holds a bank other than the one its captions name.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/bank_model.h"

namespace vrlp {

// The labels that name the bank in the window (format label, second label,
// the sample list's header).
struct BankCaptions {
  std::string label1;
  bool set_label4 = false;
  std::string label4;
  std::string list_header;
};

// A sample whose file states its loop in a chunk ("smpl", "wsmp") that
// counts loops its records do not hold: read with the loops held (none, or
// the first).
struct LoopCountNote {
  std::string sample;
  std::string chunk;
  uint32_t declared = 0;
  uint64_t held = 0;
};

// What a reader found beside the bank and the window shows, and what has
// been said about the bank's audio.
struct BankExtras {
  struct SampleGroup {
    bool used = false;
    std::string name;
  };
  std::vector<SampleGroup> sample_groups;  // GigaStudio sample groups
  int32_t audio_kinds = 0;                 // SFZ: kinds of sample files met (1 WAV, 2 Ogg Vorbis, 4 AIFF)
  // Tyros: the voice's NVST and NTVC chunks as read (heads included), whose
  // voice code, settings and element blocks a Tyros write of the bank keeps.
  std::vector<uint8_t> tyros_nvst, tyros_ntvc;
  // Renoise: the read document's text from its first "<Envelopes>" up to its
  // first "</PluginProperties>" (empty when it lacks either), which a
  // Renoise write of the bank copies.
  std::string renoise_envelopes;
  // The damaged FLAC stream whose box was shown last while the bank was
  // read, listed, played or written: its streams are read more than once,
  // and each is said damaged once. A bank read anew starts with what its
  // reader said.
  std::string flac_damage_said;
  // The samples whose loop lay outside them in the file (past their end, or
  // starting past it) and were read with the loop inside them; a conversion
  // of the bank names each in its status list.
  std::vector<std::string> loops_moved;
  // The samples whose loop ran backwards in the file and were read with its
  // start and end swapped; named as loops_moved are.
  std::vector<std::string> loops_reversed;
  // The samples whose loop had no length in the file and were read without
  // a loop; named as loops_moved are.
  std::vector<std::string> loops_empty;
  // The samples whose loop chunk counted loops it held no record of; named
  // as loops_moved are.
  std::vector<LoopCountNote> loop_counts;
};

class BankDocument {
 public:
  BankDocument() = default;
  BankDocument(const BankDocument&) = delete;
  BankDocument& operator=(const BankDocument&) = delete;

  SF2& bank() { return bank_; }
  const SF2& bank() const { return bank_; }
  // The bank-list entry and the file the bank was read from (-1 and empty
  // while the document holds no bank read from the list).
  int32_t entry() const { return entry_; }
  const std::string& path() const { return path_; }
  int32_t source_format() const { return bank_.source_format; }
  const BankCaptions& captions() const { return captions_; }
  const BankExtras& extras() const { return extras_; }
  // The bank's memory of the damaged FLAC stream said last (see BankExtras),
  // which the browser's listing, the sample loads and the audition share.
  std::string& flac_damage_said() { return extras_.flac_damage_said; }
  // The format label the window shows over the trees while a preset is
  // picked: the label of the last read; empty while none names the bank.
  const std::string& format_text() const { return format_text_; }
  void set_format_text(std::string text) { format_text_ = std::move(text); }
  // The audio of the current sample, for the waveform view and playback. It
  // stays when the document takes another bank, until a sample of that bank
  // is loaded into it.
  SAMPLEBUFFERS& view_buffers() { return view_buffers_; }
  const SAMPLEBUFFERS& view_buffers() const { return view_buffers_; }

  // An empty bank for a reader to fill: it carries what is the program's
  // rather than the bank's (the source filter's code), so that the reader
  // sees it as it would in the document's own bank.
  SF2 fresh_bank() const { return fresh_bank_of(bank_); }
  // The same for a bank that is not a document's (a conversion's own).
  static SF2 fresh_bank_of(const SF2& bank);
  // Puts bank in the place of into.
  static void replace_bank(SF2& into, SF2&& bank);
  // Takes a bank a reader filled, with what names it.
  void take(SF2&& bank, int32_t entry, std::string path, BankCaptions captions, BankExtras extras);
  // A bank that is not read from the list (a bank built in memory): the
  // document takes it and forgets the entry and path.
  void take(SF2&& bank);
  // Empties the bank (no samples, presets, layers, zones) and forgets what named it.
  void clear();
  // Back to the state at program start.
  void reset();
  // Grows whenever the document takes, empties or resets its bank, so that
  // what was kept of a bank's samples is known to be of another bank.
  uint32_t generation() const { return generation_; }

  // What the user edits of a bank, as one number: the samples' names,
  // loops, markers, keys, tunes, crossfades, cuts and level edits, stereo
  // pairs and edited files, and the presets (with their drum flag), layers
  // and zones (with their dimension entries and crossfades); not the marks
  // that selecting, auditioning and converting set. Equal
  // numbers, the same edits. extra is a text of the window's that counts
  // among them (the loop records of a disc bank, whose samples' loops are
  // read from the disc again at every fetch).
  static uint64_t edit_print(const SF2& bank, const std::string& extra = {});
  // The bank as it stands counts as written: read, converted, or given up
  // by the user. Taking, emptying and resetting the bank do this too.
  void mark_written(const std::string& extra = {}) { written_print_ = edit_print(bank_, extra); }
  // Edits made since the bank was last marked written; an empty bank has none.
  bool has_unwritten_edits(const std::string& extra = {}) const {
    if (bank_.sample_count == 0 && bank_.preset_count == 0 && bank_.zone_count == 0) return false;
    return edit_print(bank_, extra) != written_print_;
  }

 private:
  SF2 bank_;
  uint32_t generation_ = 0;
  uint64_t written_print_ = edit_print(bank_);
  int32_t entry_ = -1;
  std::string path_;
  BankCaptions captions_;
  BankExtras extras_;
  std::string format_text_;
  SAMPLEBUFFERS view_buffers_;
};

}  // namespace vrlp
