/*
 * Turns the first bytes of a file and its extension into a SOURCE_ code. SF2::identify_file reads
 * the head and hands it to identify_head, which runs one fixed list of tests. Matches on the
 * extension alone come ahead of the RIFF and other magic tests, so content can overrule the name.
 */
#include "model/identify.h"

#include <cstring>

#include "model/bank_model.h"

std::string lower_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot ahead of the last slash belongs to a folder: "kits.v2/piano" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

int32_t identify_head(const uint8_t* data, size_t n, const std::string& path) {
  // Twelve bytes hold an id, a size and the form type at offset 8.
  if (n < 12) return SOURCE_NONE;
  // Zero-filled beyond what was read, so content tests past the end see zeros.
  uint8_t head[2048] = {};
  std::memcpy(head, data, n < sizeof head ? n : sizeof head);
  const std::string ext = lower_extension(path);
  auto at = [&](size_t pos, const char* magic) { return std::memcmp(head + pos, magic, std::strlen(magic)) == 0; };
  const bool riff = at(0, "RIFF");

  // Every test that matches overwrites the result: a later match wins.
  int32_t result = SOURCE_NONE;
  if (head[0] == 1 && ((head[150] == 2 && head[151] == 44 && head[152] == 1) || head[192] == 2)) result = SOURCE_STS;
  if (ext == ".sts" || ext == ".p") result = SOURCE_STS;
  if (ext == ".wusikprst" || ext == ".bnk") result = SOURCE_WUSIK;
  if (ext == ".nki" || ext == ".nkm") result = SOURCE_KONTAKT;
  if (ext == ".sfz") result = SOURCE_SFZ;
  if (ext == ".exb" && at(0, "FORM") && at(8, "E5B0")) result = SOURCE_EMULATORX;
  if (ext == ".tvn" && at(0, "NHDR")) result = SOURCE_TYROS;
  if (at(0, "CcnK") && (at(8, "FPCh") || at(8, "FBCh"))) result = SOURCE_HALION;
  if (riff) {
    if (at(8, "APRG")) result = SOURCE_AKP;
    // Both formats share this form type, so the name decides: "a.dls" gives SOURCE_DLS, another
    // extension or none gives SOURCE_GIG.
    if (at(8, "DLS ")) result = ext == ".dls" ? SOURCE_DLS : SOURCE_GIG;
    if (at(8, "sfbk")) result = SOURCE_SF2;
  }
  if (at(0, "Ms10100M") || at(0, "Ms10100B")) result = SOURCE_DS404;
  if (at(0, "sfp ")) result = SOURCE_SFP;
  if (at(0, "STH")) result = SOURCE_SAMPLETANK;
  if (at(0, "WusikSND")) result = SOURCE_WUSIK;
  if (at(0, "DASH")) result = SOURCE_DASHSND;
  if ((ext == ".xrni" || ext == ".xrns") && at(0, "PK")) result = SOURCE_RENOISE;
  // Compares bytes 8 to 15, so a 12-byte file meets the zero fill and fails.
  if (riff && at(8, "VRLPBANK")) result = SOURCE_NEWFORMAT;
  return result;
}

int32_t SF2::identify_file(const vrlp::io::ByteSource& file, const std::string& path) {
  uint8_t head[2048] = {};
  const size_t n = file.read_at(0, head, sizeof head);
  return identify_head(head, n, path);
}
