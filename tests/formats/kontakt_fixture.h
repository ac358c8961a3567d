// Builds small Kontakt instruments for the tests and the fuzz seeds: the
// XML of Kontakt 1 and 2 programs and the compressed container around it.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vrlp::test {

inline std::vector<uint8_t> deflated(const std::string& text) {
  uLongf n = compressBound(uLong(text.size()));
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
  out.resize(n);
  return out;
}

// The compressed container: a header of 36 or 170 bytes with the mark at byte 20.
inline std::vector<uint8_t> container(const std::string& xml, const char* mark, size_t header) {
  std::vector<uint8_t> b(header, 0);
  std::memcpy(&b[20], mark, 4);
  const auto z = deflated(xml);
  b.insert(b.end(), z.begin(), z.end());
  return b;
}

inline std::string V(const std::string& name, const std::string& value) {
  return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

// A Kontakt 1 program: groups in a Groups element, zones in a Zones element.
inline std::string niss(const std::string& program_params, const std::string& groups, const std::string& zones) {
  return "<?xml version=\"1.0\"?>\n<NiSS_Bank>\n<NiSS_Program name=\"Prog &amp;lt;1&gt;\">\n" + program_params +
         "<Groups>\n" + groups + "</Groups>\n<Zones>\n" + zones + "</Zones>\n</NiSS_Program>\n</NiSS_Bank>\n";
}
inline std::string niss_group(int index, const std::string& name, const std::string& body = "") {
  return "<NiSS_Group index=\"" + std::to_string(index) + "\" name=\"" + name + "\">\n" + body + "</NiSS_Group>\n";
}
inline std::string niss_zone(int group, const std::string& body) {
  return "<NiSS_Zone groupIdx=\"" + std::to_string(group) + "\">\n" + body + "</NiSS_Zone>\n";
}
inline std::string k2(const std::string& programs) {
  return "<?xml version=\"1.0\"?>\n<K2_Container>\n<Programs>\n" + programs + "</Programs>\n</K2_Container>\n";
}
inline std::string k2_program(const std::string& name, const std::string& body) {
  return "<K2_Program name=\"" + name + "\">\n" + body + "</K2_Program>\n";
}
inline std::string k2_group(int index, const std::string& body = "") {
  return "<K2_Group index=\"" + std::to_string(index) + "\" name=\"G" + std::to_string(index) + "\">\n" + body +
         "</K2_Group>\n";
}
inline std::string k2_zone(int group, const std::string& body) {
  return "<K2_Zone groupIdx=\"" + std::to_string(group) + "\">\n" + body + "</K2_Zone>\n";
}
inline std::string keys(int lo, int hi, const std::string& file = "a.wav") {
  return V("lowKey", std::to_string(lo)) + V("highKey", std::to_string(hi)) + V("lowVelocity", "0") +
         V("highVelocity", "127") + V("rootKey", "60") + V("file", file);
}

}  // namespace vrlp::test
