// vrlp_akai_tunes IMAGE
// Lists the tune bytes of every sample and every program's keygroups of an
// AKAI S1000/S3000 disc image as libgig's AKAI classes read them, one line
// each, the values as the signed bytes libgig gives:
//   sample PARTITION VOLUME NAME SEMITONES CENTS
//   keygroup PARTITION VOLUME PROGRAM K SEMITONES CENTS
// Names are given with their blanks turned into "_". The tests compare our
// disc reader's tunes with these. The library does not read a velocity
// zone's tune bytes (its fields are left as they were), and reads a
// program's one byte early (it takes 11 bytes for the 12 of the key
// temperament before them): neither is listed.
#include <libgig/Akai.h>

#include <cstdio>
#include <list>
#include <string>

namespace {

std::string word(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  for (char& c : s)
    if (c == ' ') c = '_';
  return s.empty() ? std::string("-") : s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
    return 2;
  }
  DiskImage image(argv[1]);
  AkaiDisk disk(&image);
  const unsigned partitions = disk.GetPartitionCount();
  for (unsigned p = 0; p < partitions; ++p) {
    AkaiPartition* partition = disk.GetPartition(p);
    if (!partition) continue;
    std::list<AkaiDirEntry> volumes;
    partition->ListVolumes(volumes);
    for (unsigned v = 0; v < volumes.size(); ++v) {
      AkaiVolume* volume = partition->GetVolume(v);
      if (!volume) continue;
      std::list<AkaiDirEntry> samples, programs;
      volume->ListSamples(samples);
      for (unsigned s = 0; s < samples.size(); ++s) {
        AkaiSample* sample = volume->GetSample(s);
        if (!sample) continue;
        std::printf("sample %u %u %s %d %d\n", p, v, word(sample->mName).c_str(), sample->mTuneSemitones,
                    sample->mTuneCents);
      }
      volume->ListPrograms(programs);
      for (unsigned n = 0; n < programs.size(); ++n) {
        AkaiProgram* program = volume->GetProgram(n);
        if (!program) continue;
        const std::string name = word(program->mName);
        for (unsigned k = 0; k < program->mNumberOfKeygroups; ++k) {
          const AkaiKeygroup& g = program->mpKeygroups[k];
          std::printf("keygroup %u %u %s %u %d %d\n", p, v, name.c_str(), k, g.mTuneSemitones, g.mTuneCents);
        }
      }
    }
  }
  return 0;
}
