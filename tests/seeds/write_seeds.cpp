// Writes the seeds of the HALION, Kontakt and AKAI disc fuzz targets into
// the corpus folders given: scripts/fuzz_seeds.sh runs it.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/disks/akai_fixture.h"
#include "tests/formats/halion_fixture.h"
#include "tests/formats/kontakt_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

// A first byte that picks program (0) or bank (1), then the file.
void write_halion_seeds(const std::string& folder) {
  HalionZone z;
  z.amp_env = {{0.01, 0.02, 0.05, 0}, {0, 1.0, 0.5, 0}, 2, 0};
  z.crossfade[1] = 1;
  // A copy that differs in two fields, so that program_4111 holds two samples whose blocks are not
  // the same.
  HalionZone k = z;
  k.cond_kind[0] = 7;
  k.controller[2] = 122;
  const auto save = [&](const char* name, uint8_t pick, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> b{pick};
    b.insert(b.end(), bytes.begin(), bytes.end());
    write_file(folder + "/" + name, b);
  };
  // The number in a seed's name is the one passed to the part, to its samples and to their list
  // blocks; keep them equal when adding a seed.
  save("program_4111", 0, HalionFile().part("P", 4111).sample("a.wav", "a", 4111, halion_list_block(z, 4111))
                              .sample("b.wav", "b", 4111, halion_list_block(k, 4111)).harp("C:\\p.fxp").bytes());
  // This seed takes the fixed block, which needs no number, where the other programs use the list
  // block.
  save("program_4106", 0, HalionFile().part("P", 4106).sample("a.wav", "a", 4106, halion_fixed_block(z)).bytes());
  // The offsets set below count from the start of these 96 bytes, and the variable part is
  // appended after them. The whole block follows the sample in the file because raw is called
  // after it.
  std::vector<uint8_t> alt(96, 0);
  alt[67] = 1;
  alt[77] = 1;
  alt[95] = 2;
  alt.insert(alt.end(), {0, 0, 0, 1, 'a', 0, 5, 0, 0, 0, 1, 'b', 0, 7, 0, 0, 0, 0, 0, 0, 0, 0});
  save("program_4114", 0, HalionFile().part("P", 4114).sample("a.wav", "a", 4114, halion_list_block(k, 4114))
                              .raw(alt).bytes());
  save("bank", 1, halion_bank(halion_part_chunk("A", 4112, halion_sample_chunk("a.wav", "a", 4112,
                                                                               halion_list_block(z, 4112)))));
}

void write_kontakt_seeds(const std::string& folder) {
  // A small instrument with one group and one zone over all keys, enough to bring a modulator, a
  // filter and a voice group into the text.
  const std::string one = niss(V("masterTune", "1") + "<Polyphony><VoiceGroup index=\"0\">" + V("maxNumVoices", "2") +
                                   "</VoiceGroup></Polyphony>",
                               niss_group(0, "G", "<NiSS_IntMod>" + V("target", "volume") +
                                                      "<Envelope type=\"ahdsr\">" + V("attack", "5") +
                                                      "</Envelope></NiSS_IntMod><Filter>" + V("type", "lp2pole") +
                                                      "</Filter>"),
                               niss_zone(0, keys(0, 127) + V("file_ex", "@d005Drumsf0008xxkick.wav") +
                                                V("loopStart", "1")));
  const std::string two = k2(k2_program("P", "<Groups>" + k2_group(0, "<StartCriteria>" + V("mode", "cycle_random") +
                                                                          "</StartCriteria>") +
                                                  "</Groups><Zones>" + k2_zone(0, keys(0, 127)) + "</Zones>"));
  // The same text is written bare and inside a container, so the corpus has both ways into the
  // reader; the second text appears only in a container.
  write_file(folder + "/plain.nki", std::vector<uint8_t>(one.begin(), one.end()));
  write_file(folder + "/v0.nki", container(one, "xxxx", 36));
  write_file(folder + "/v40.nki", container(two, "4noK", 170));
}


// An S1000 and an S3000 volume: a sample stored out of block order, a pair
// of halves, two programs of one program number; the image ends one block
// past the last file, and its last byte picks the reading options.
void write_akai_disc_seeds(const std::string& folder) {
  using namespace akai;
  for (const bool s3 : {false, true}) {
    DiscBuilder d;
    const int p = d.add_partition();
    const int v = d.add_volume(p, s3 ? "S3000 VOLUME" : "S1000 VOLUME", s3 ? 3 : 1);
    const uint8_t sample_type = s3 ? TYPE_S3000_SAMPLE : TYPE_S1000_SAMPLE;
    SampleSpec a;
    a.s3000 = s3;
    a.name = "LOOP";
    a.words = ramp(5000, -100, 1);
    // The loop covers the last 1000 of the 5000 words: 4000 + 1000 = 5000.
    a.loops = 1;
    a.loop_at = 4000;
    a.loop_length = 1000;
    // Blocks 8 and 9 are set aside first so that no other file is given them; the sample then
    // takes them in reverse, 9 before 8.
    d.reserve(p, 8, 2);
    d.add_file(p, v, "LOOP", sample_type, sample_file(a), {9, 8});
    SampleSpec b;
    b.s3000 = s3;
    b.words = ramp(40, 5, 5);
    for (const char* name : {"HITL", "HITR"}) {
      // The name is stored in the sample as well as in the directory, so it is changed before each
      // file is built.
      b.name = name;
      d.add_file(p, v, name, sample_type, sample_file(b));
    }
    for (const char* name : {"FIRST", "SECOND"}) {
      ProgramSpec pr;
      pr.s3000 = s3;
      pr.name = name;
      // Both programs get number 3 and differ in name only.
      pr.program = 3;
      KeygroupSpec k;
      k.high_key = 60;
      // Zones refer to samples by name, so these must match the files added above.
      k.zones = {{"LOOP", 1, 127, 255, -1, 10, -5}, {"HITL", 0, 63}};
      k.env1[0] = 20;
      k.env2_to_pitch = 4;
      KeygroupSpec k2;
      // Starts right above the first keygroup's high key of 60, so the two share no key.
      k2.low_key = 61;
      k2.zones = {{"HITR", 0, 127}};
      pr.keygroups = {k, k2};
      d.add_file(p, v, name, s3 ? TYPE_S3000_PROGRAM : TYPE_S1000_PROGRAM, program_file(pr));
    }
    std::vector<uint8_t> image = d.build();
    // One more than the highest block number in use. If the last block were 20, used would be 21
    // and the image would keep 22 blocks, 0 to 21.
    size_t used = 0;
    for (const auto& f : d.partitions[0].volumes[0].files)
      for (uint16_t block : f.blocks) used = std::max<size_t>(used, size_t(block) + 1);
    image.resize((used + 1) * BLOCK);
    // Appended after the resize, which would otherwise cut it off or leave it short of the end.
    // The two images carry different values, so they are read with different options.
    image.push_back(s3 ? 0x3F : 0x10);
    write_file(folder + (s3 ? "/s3000_volume.iso" : "/s1000_volume.iso"), image);
  }
}

}  // namespace
}  // namespace vrlp::test

int main(int argc, char** argv) {
  // The writers take their folders by position, so all three must be given; otherwise nothing is
  // written and the exit status is 2.
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HALION-CORPUS-FOLDER KONTAKT-CORPUS-FOLDER AKAI-DISC-CORPUS-FOLDER\n", argv[0]);
    return 2;
  }
  vrlp::test::write_halion_seeds(argv[1]);
  vrlp::test::write_kontakt_seeds(argv[2]);
  vrlp::test::write_akai_disc_seeds(argv[3]);
  return 0;
}
