// What gigdump (gigtools) reports of a GigaStudio file, parsed: groups,
// samples, instruments, regions with their dimensions and every dimension
// region's "Name=value" fields, for comparison with what we read or wrote.
#pragma once
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pattern.h"

namespace vrlp::test::gigdump {

// Fields stay as text because their values may be numbers or words; the caller picks the
// conversion.
struct DimRegion {
  std::string sample;  // "" when it has none
  std::map<std::string, std::string> fields;
  int limits[8] = {};  // DimensionUpperLimits
  // A missing field gives -1e300, which no real value equals, so a comparison fails instead of
  // passing on a default 0. A field holding a word makes std::stod throw.
  double number(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? -1e300 : std::stod(it->second);
  }
  int integer(const std::string& key) const { return int(number(key)); }
};
struct Dimension {
  std::string type;
  int bits = 0, zones = 0;
};
struct Region {
  int key_low = 0, key_high = 0, velocity_low = 0, velocity_high = 0, layers = 0, loops = 0;
  std::vector<Dimension> dims;
  std::vector<DimRegion> regions;
};
struct Instrument {
  std::string name;
  int bank = 0, program = 0;
  std::vector<Region> regions;
};
struct Sample {
  std::string name;
  int group = 0, rate = 0, channels = 0, loops = 0;
  long length = 0;
  bool compressed = false;
};
struct Dump {
  std::string version;
  std::vector<std::string> groups;
  std::vector<Sample> samples;
  std::vector<Instrument> instruments;
};

// Goes through the dump line by line and adds each find to the last instrument, region or
// dimension region begun, so it relies on a heading coming before its details. Lines that match
// nothing are passed over.
inline Dump parse(const std::string& text) {
  Dump d;
  std::istringstream in(text);
  const Pattern version(R"(^\s*Version: (\S+))");
  const Pattern group_name(R"re(^\s*Name: "(.*)"$)re");
  const Pattern sample(
      R"re(^\s*Sample \d+\) "(.*)", Group (\d+), (\d+)Hz, (\d+) Channels, (\d+) Loops.*Length=(\d+) Compressed=(\w+))re");
  const Pattern instrument(R"re(^\s*Instrument \d+\) "(.*)",\s*MIDIBank=(\d+), MIDIProgram=(\d+))re");
  const Pattern region(R"(^\s*Region \d+\))");
  const Pattern ranges(R"(^\s*KeyRange=(\d+)-(\d+), VelocityRange=(\d+)-(\d+), Layers=(\d+))");
  const Pattern loops(R"(^\s*Loops=(\d+))");
  // A layer dimension's type is followed by its crossfade: "Type=LAYER (Crossfade ...), Bits=".
  const Pattern dimension(R"(^\s*Dimension\[\d+\]: Type=(\w+)(?: \([^)]*\))?, Bits=(\d+), Zones=(\d+))");
  const Pattern dim_region(R"(^\s*Dimension Region \d+\))");
  const Pattern dr_sample(R"re(^\s*Sample: "(.*)", \d+Hz)re");
  // Takes every name=value pair on a line, so fields need not be listed here by name.
  const Pattern field(R"((\w+)=([-+0-9.eE]+|\w+))");
  const Pattern limit(R"(\[(\d)\]=(\d+))");
  // The two flags tell apart lines that look alike: a quoted name counts as a group only between
  // the two "ALL" headings, and "Loops=" sets a region's count only before its first dimension
  // region.
  bool in_groups = false, in_dim_region = false;
  for (std::string line; std::getline(in, line);) {
    Match m;
    if (version.search(line, &m)) d.version = m[1];
    if (line.find("ALL defined Groups") != std::string::npos) in_groups = true;
    if (line.find("ALL Available Samples") != std::string::npos) in_groups = false;
    if (in_groups && group_name.search(line, &m)) d.groups.push_back(m[1]);
    if (!in_dim_region && sample.search(line, &m)) {
      d.samples.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stol(m[6]),
                           m[7] == "true"});
      continue;
    }
    if (instrument.search(line, &m)) {
      d.instruments.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), {}});
      // Leaving the dimension region here lets the lines that follow be read at region level
      // again.
      in_dim_region = false;
      continue;
    }
    // Everything below works on the last instrument, so lines before the first one stop here; the
    // check on regions further down does the same for the last region.
    if (d.instruments.empty()) continue;
    Instrument& ins = d.instruments.back();
    // The region pattern is anchored at the line's start, so it does not also match "Dimension
    // Region". A region must already be open, as the new entry goes into the last one.
    if (dim_region.search(line, &m)) {
      ins.regions.back().regions.emplace_back();
      in_dim_region = true;
      continue;
    }
    if (region.search(line, &m)) {
      ins.regions.emplace_back();
      in_dim_region = false;
      continue;
    }
    if (ins.regions.empty()) continue;
    Region& r = ins.regions.back();
    if (!in_dim_region) {
      if (ranges.search(line, &m)) {
        r.key_low = std::stoi(m[1]);
        r.key_high = std::stoi(m[2]);
        r.velocity_low = std::stoi(m[3]);
        r.velocity_high = std::stoi(m[4]);
        r.layers = std::stoi(m[5]);
      } else if (loops.search(line, &m)) {
        r.loops = std::stoi(m[1]);
      } else if (dimension.search(line, &m)) {
        r.dims.push_back({m[1], std::stoi(m[2]), std::stoi(m[3])});
      }
      continue;
    }
    DimRegion& dr = r.regions.back();
    if (dr_sample.search(line, &m)) dr.sample = m[1];
    // The line is cut at this name: what stands before it is read as fields, the rest as indexed
    // limits, so "[2]=127" sets limits[2] to 127.
    const size_t limits_at = line.find("DimensionUpperLimits");
    const std::string fields_part = limits_at == std::string::npos ? line : line.substr(0, limits_at);
    // A name that turns up again within the same dimension region replaces the earlier value.
    for (const Match& f : field.all(fields_part)) dr.fields[f[1]] = f[2];
    if (limits_at != std::string::npos) {
      const std::string rest = line.substr(limits_at);
      for (const Match& l : limit.all(rest)) dr.limits[std::stoi(l[1])] = std::stoi(l[2]);
    }
  }
  return d;
}

}  // namespace vrlp::test::gigdump
