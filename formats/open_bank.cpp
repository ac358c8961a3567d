/*
 * Opens one entry of a bank list: it picks the format by the current filter or by identifying the
 * file, runs that format's reader into a fresh bank, and hands the result over only on success.
 * open_entry does the choosing and read_into the reading; a failure comes back as an OpenResult
 * with its reason and, where there is something to tell, a text. The functions at the end turn
 * that result into a bool, a status line and the list's current path. A failed open therefore does
 * not replace the bank in use.
 */
#include "formats/open_bank.h"

#include <memory>
#include <utility>

#include "formats/wiring.h"
#include "model/bank_model.h"
#include "platform/host.h"

namespace vrlp::formats {

namespace {

// r by reference: the text is often made of r's own path, and arguments are
// evaluated in no set order, so a result moved into a parameter could lose
// the path before the text is made.
OpenResult failed(OpenResult& r, OpenResult::Failure why, std::string text) {
  r.ok = false;
  r.failure = why;
  r.error = std::move(text);
  return std::move(r);
}

// Reads into a fresh bank; the document takes it only when the reader succeeded.
OpenResult read_into(BankDocument& doc, OpenContext ctx, OpenResult r, const io::ByteSource* file, int32_t n) {
  SF2 fresh = doc.fresh_bank();
  // Set before run_reader and replaced below if the reader names a source format itself; r.code
  // keeps the first choice.
  fresh.source_format = r.code;
  r.read = run_reader(fresh, ctx.options, ctx.cursor, *r.format, file, r.path, n);
  if (!r.read.ok) {
    std::string why = r.read.error;
    // An empty text is left empty, so that report_open stays silent about it.
    if (!why.empty() && !r.path.empty()) why = "Can't read " + r.path + ": " + why;
    return failed(r, OpenResult::Failure::ReadFailed, std::move(why));
  }
  if (r.read.source_format != SOURCE_NONE) fresh.source_format = r.read.source_format;
  // Recognised, but nothing in it can be used: the bank stays empty.
  if (r.read.unusable) fresh.sample_count = fresh.preset_count = fresh.layer_count = fresh.zone_count = 0;
  BankCaptions captions;
  // The reader's own label wins, then the format's; with neither the caption is empty.
  captions.label1 = !r.read.label.empty() ? r.read.label : r.format->label ? r.format->label : "";
  captions.set_label4 = r.read.set_label4;
  captions.label4 = r.read.label4;
  captions.list_header = r.read.list_header;
  doc.take(std::move(fresh), n, r.path, std::move(captions), r.read.extras);
  r.ok = true;
  return r;
}

}  // namespace

OpenResult open_entry(BankDocument& doc, OpenContext ctx, int32_t n, bool short_refused) {
  using Failure = OpenResult::Failure;
  OpenResult r;
  const SF2& current = doc.bank();
  const int32_t filter_code = ctx.list.all_formats ? SOURCE_NONE : current.source_format;
  if (const FormatDescriptor* known = find_format(filter_code)) {
    if (known->kind == SourceKind::LooseAudio || known->kind == SourceKind::DiscDetect)
      return failed(r, Failure::NotABank, std::string());
    if (known->kind == SourceKind::Disc) {
      r.format = known;
      r.code = filter_code;
      if (!known->read)
        return failed(r, Failure::NoReader, "Sampler discs of this kind can't be read by this version.");
      // A disc has no file here: the reader gets a null source, and r.path stays empty, which
      // report_open then stores as the bank path.
      return read_into(doc, ctx, std::move(r), nullptr, n);
    }
  }

  // A bank entry of the list: its full path.
  if (n >= 0 && size_t(n) < ctx.list.FPathList.size() && !ctx.list.FPathList[size_t(n)].wave)
    r.path = ctx.list.FPathList[size_t(n)].path;
  if (r.path.empty())
    return failed(r, Failure::NoFile, "The bank list has no file for entry " + std::to_string(n) + ".");
  std::string open_error;
  std::unique_ptr<io::ByteSource> file = io::open_source(r.path, &open_error);
  if (!file)
    return failed(r, Failure::CannotOpen,
                  "Can't open file " + r.path + (open_error.empty() ? "" : ": " + open_error));
  uint8_t head[20] = {};
  // The read stands left of the && because head must be filled even when short files are allowed.
  // The last 4 of its 20 bytes are not read and stay zero for accepts.
  if (file->read_at(0, head, 16) < 16 && short_refused)
    return failed(r, Failure::TooSmall, "The file " + r.path + " is too small to be a bank.");

  r.code = ctx.list.all_formats ? SF2::identify_file(*file, r.path) : filter_code;
  if (r.code == SOURCE_NONE)
    return failed(r, Failure::Unrecognised, "The format of " + r.path + " is not recognised.");
  r.format = find_format(r.code);
  if (!r.format || r.format->kind != SourceKind::File)
    return failed(r, Failure::NotAFileFormat, "The format of " + r.path + " is not one of bank files.");
  if (r.format->accepts && !r.format->accepts(head))
    return failed(r, Failure::Refused,
                  "Can't read " + r.path + ": it is not a valid " + r.format->name + " file.");
  if (!r.format->read)
    return failed(r, Failure::NoReader,
                  "Can't read " + r.path + ": the " + tag_of(r.code) + " format can't be read by this version.");
  // file keeps ownership; read_into borrows the source and is done with it before it is closed on
  // return.
  return read_into(doc, ctx, std::move(r), file.get(), n);
}

// Works in a scratch document, so the caller's bank is replaced whole or, on failure, not at all.
OpenResult open_entry_into(SF2& bank, OpenContext ctx, int32_t n, bool short_refused) {
  BankDocument scratch;
  scratch.bank() = BankDocument::fresh_bank_of(bank);
  OpenResult r = open_entry(scratch, ctx, n, short_refused);
  if (r.ok) BankDocument::replace_bank(bank, std::move(scratch.bank()));
  return r;
}

// Chooses all formats first, so each early return leaves the list in that state. Only a file that
// identify_file does not know gets a filter: the first format in table order that has a reader, no
// identify of its own and a header test that accepts the first 16 bytes.
void choose_filter_for_file(SF2& bank, BankList& list, const std::string& path) {
  list.all_formats = 1;
  auto file = io::FileSource::open(path);
  if (!file || SF2::identify_file(*file, path) != SOURCE_NONE) return;
  uint8_t head[16] = {};
  if (file->read_at(0, head, sizeof head) < sizeof head) return;
  for (const FormatDescriptor& f : formats()) {
    if (f.kind != SourceKind::File || f.identify || !f.accepts || !f.read || !f.accepts(head)) continue;
    list.all_formats = 0;
    bank.source_format = f.code;
    return;
  }
}

}  // namespace vrlp::formats

namespace {

bool report_open(BankList& list, const vrlp::formats::OpenResult& r, std::string* error) {
  if (r.ok) {
    list.FBankPath = r.path;
    return true;
  }
  // A failure without text returns false with no status line, and *error stays empty as the
  // callers cleared it.
  if (!r.error.empty()) {
    vrlp::progress_status(r.error);
    if (error) *error = r.error;
  }
  return false;
}

}  // namespace

bool open_bank(vrlp::BankDocument& document, vrlp::formats::OpenContext ctx, int32_t n, std::string* error) {
  using namespace vrlp::formats;
  if (error) error->clear();
  return report_open(ctx.list, open_entry(document, ctx, n, false), error);
}

bool open_bank_into(SF2& bank, vrlp::formats::OpenContext ctx, int32_t n, std::string* error,
                    vrlp::BankExtras* extras) {
  if (error) error->clear();
  vrlp::formats::OpenResult r = vrlp::formats::open_entry_into(bank, ctx, n, false);
  // On failure *extras is left as the caller had it.
  if (r.ok && extras) *extras = std::move(r.read.extras);
  return report_open(ctx.list, r, error);
}
