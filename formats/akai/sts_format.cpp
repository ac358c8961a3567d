// The parts of the STS and Akai program layout that the reader and the
// writer share: the Akai alphabet, the value curves, the resonance steps.
#include <algorithm>

#include "formats/akai/akp.h"
#include "formats/akai/sts.h"

namespace vrlp::formats::STS {
namespace {

// The attack, decay and release curves are the AKAI program's; sustain ends
// at 99 here, and the filter has curves of its own.
constexpr float kSustain[][2] = {{0, -60},    {1, -57.4f},  {5, -55.5f},  {10, -52.9f}, {15, -50.1f}, {20, -47.3f},
                                   {25, -44.4f}, {30, -41.4f}, {35, -38.4f}, {40, -35.5f}, {45, -32.5f}, {50, -29.5f},
                                   {55, -26.5f}, {60, -23.5f}, {65, -20.5f}, {70, -17.5f}, {75, -14.4f}, {80, -11.4f},
                                   {85, -8.4f},  {90, -5.4f},  {95, -2.4f},  {99, 0}};
constexpr float kCutoff[][2] = {{14, 20},  {30, 50},   {42, 100},  {54, 200},  {61, 300},  {66, 400},  {70, 500},
                                  {73, 600}, {76, 700},  {78, 800},  {80, 900},  {82, 1000}, {89, 1500}, {91, 2000},
                                  {93, 2500}, {95, 3000}, {96, 3500}, {97, 4000}, {98, 4500}, {99, 5000}};
constexpr float kResonance[][2] = {{0, 0},     {100, 0.5f}, {200, 1},   {250, 1.5f}, {300, 2},   {400, 3},
                                     {450, 4},   {500, 6},    {550, 7},   {600, 9},    {650, 10},  {700, 12},
                                     {750, 14},  {800, 16},   {850, 18},  {900, 20},   {950, 21},  {999, 22}};

constexpr int kResonanceValues[16] = {0, 34, 100, 167, 234, 300, 367, 434, 500, 567, 633, 700, 766, 833, 900, 999};
// The first value of each step when writing.
constexpr int kResonanceFrom[16] = {0, 34, 100, 167, 234, 300, 367, 434, 500, 567, 633, 700, 766, 833, 900, 966};

constexpr char kAlphabet[] = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ#+-.";
static_assert(sizeof kAlphabet == 42);

}  // namespace

void akai_to_ascii(uint8_t* bytes, size_t count) {
  if (!bytes) return;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] <= 40) bytes[i] = uint8_t(kAlphabet[bytes[i]]);
    else if (bytes[i] <= 127) bytes[i] = '_';
  }
}

std::array<uint8_t, 12> ascii_to_akai(const std::string& name) {
  // Each byte's code: its place in the alphabet (lower case as upper case),
  // a blank for any other byte.
  static constexpr std::array<uint8_t, 256> kCode = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      char c = char(b);
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      t[size_t(b)] = 10;
      for (int k = 0; k < 41 && c; ++k)
        if (kAlphabet[k] == c) {
          t[size_t(b)] = uint8_t(k);
          break;
        }
    }
    return t;
  }();
  std::array<uint8_t, 12> codes;
  codes.fill(10);
  for (size_t i = 0; i < codes.size() && i < name.size(); ++i) codes[i] = kCode[static_cast<unsigned char>(name[i])];
  return codes;
}

Curve curve(int n) {
  switch (n) {
    case 0: return AKP::ATTACK;
    case 1: return AKP::DECAY;
    case 2: return kSustain;
    case 3: return AKP::RELEASE;
    case 4: return kCutoff;
    case 5: return kResonance;
    default: return {};
  }
}

float curve_value(int n, float x) { return AKP::convert_curve(curve(n), x, CurveDirection::Forward); }
float curve_inverse(int n, float y) { return AKP::convert_curve(curve(n), y, CurveDirection::Inverse); }

int resonance_value(int step) { return step < 0 ? 0 : step > 15 ? 999 : kResonanceValues[step]; }

int resonance_step(int value) {
  int step = 0;
  for (int s = 0; s < 16; ++s)
    if (value >= kResonanceFrom[s]) step = s;
  return step;
}

}  // namespace vrlp::formats::STS
