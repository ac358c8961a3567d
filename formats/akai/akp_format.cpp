// The layout of an AKAI program that the reader and the writer share: the
// value curves, the chunk places and the writer's template bytes.
#include <initializer_list>
#include <utility>

#include "formats/akai/akp.h"
#include "model/io/endian.h"

namespace vrlp::formats::AKP {
namespace {

constexpr float kCutoff[][2] = {{13, 20}, {54, 200}, {80, 2000}, {90, 5000}, {100, 20000}};

constexpr float kAttack[][2] = {
    {0, 0.001f},  {10, 0.002f}, {20, 0.0033f}, {30, 0.0096f}, {40, 0.0202f}, {50, 0.0512f}, {51, 0.056f},
    {52, 0.066f}, {53, 0.071f}, {54, 0.08f},   {55, 0.087f},  {56, 0.096f},  {57, 0.108f},  {58, 0.123f},
    {59, 0.135f}, {60, 0.15f},  {61, 0.168f},  {62, 0.187f},  {63, 0.208f},  {64, 0.231f},  {65, 0.257f},
    {66, 0.288f}, {67, 0.321f}, {68, 0.358f},  {69, 0.4f},    {70, 0.447f},  {71, 0.498f},  {72, 0.554f},
    {73, 0.616f}, {74, 0.686f}, {75, 0.769f},  {76, 0.857f},  {77, 0.955f},  {78, 1.067f},  {79, 1.192f},
    {80, 1.33f},  {81, 1.483f}, {82, 1.654f},  {83, 1.848f},  {84, 2.064f},  {85, 2.3f},    {86, 2.566f},
    {87, 2.863f}, {88, 3.201f}, {89, 3.573f},  {90, 3.986f},  {91, 4.449f},  {92, 4.968f},  {93, 5.542f},
    {94, 6.189f}, {95, 6.91f},  {96, 7.711f},  {97, 8.61f},   {98, 9.612f},  {99, 10.726f}};

constexpr float kDecay[][2] = {
    {0, 0.001f},   {5, 0.0035f},  {10, 0.0042f}, {15, 0.006f},  {20, 0.009f},  {25, 0.0145f}, {30, 0.024f},
    {35, 0.039f},  {40, 0.062f},  {45, 0.099f},  {50, 0.161f},  {51, 0.178f},  {52, 0.196f},  {53, 0.217f},
    {54, 0.239f},  {55, 0.264f},  {56, 0.291f},  {57, 0.321f},  {58, 0.352f},  {59, 0.39f},   {60, 0.431f},
    {61, 0.476f},  {62, 0.522f},  {63, 0.578f},  {64, 0.635f},  {65, 0.703f},  {66, 0.777f},  {67, 0.856f},
    {68, 0.945f},  {69, 1.041f},  {70, 1.149f},  {71, 1.27f},   {72, 1.399f},  {73, 1.543f},  {74, 1.706f},
    {75, 1.883f},  {76, 2.072f},  {77, 2.288f},  {78, 2.526f},  {79, 2.788f},  {80, 3.079f},  {81, 3.388f},
    {82, 3.747f},  {83, 4.121f},  {84, 4.557f},  {85, 5.034f},  {86, 5.548f},  {87, 6.126f},  {88, 6.752f},
    {89, 7.458f},  {90, 8.242f},  {91, 9.078f},  {92, 10.025f}, {93, 11.054f}, {94, 12.198f}, {95, 13.433f},
    {96, 14.854f}, {97, 16.389f}, {98, 18.084f}, {99, 19.965f}};

constexpr float kSustain[][2] = {{0, -60},    {1, -57.4f},  {5, -55.5f},  {10, -52.9f}, {15, -50.1f}, {20, -47.3f},
                                   {25, -44.4f}, {30, -41.4f}, {35, -38.4f}, {40, -35.5f}, {45, -32.5f}, {50, -29.5f},
                                   {55, -26.5f}, {60, -23.5f}, {65, -20.5f}, {70, -17.5f}, {75, -14.4f}, {80, -11.4f},
                                   {85, -8.4f},  {90, -5.4f},  {95, -2.4f},  {100, 0}};

constexpr float kRelease[][2] = {{0, 0.001f}, {34, 0.05f}, {41, 0.1f}, {49, 0.2f}, {53, 0.3f}, {56, 0.4f}, {58, 0.5f},
                                   {60, 0.6f},  {62, 0.7f},  {63, 0.8f}, {65, 0.9f}, {66, 1},    {73, 2},    {77, 3},
                                   {80, 4},     {83, 5},     {85, 6},    {90, 10},   {94, 15},   {99, 20}};

static_assert(std::size(kAttack) == 55 && std::size(kDecay) == 60 && std::size(kSustain) == 22 &&
              std::size(kRelease) == 20);

using Bytes = std::initializer_list<std::pair<size_t, uint8_t>>;

template <size_t N>
void chunk(std::array<uint8_t, N>& image, size_t at, const char (&id)[5], uint32_t length, Bytes bytes) {
  for (size_t i = 0; i < 4; ++i) image[at + i] = uint8_t(id[i]);
  io::put_u32le(&image[at + 4], length);
  for (const auto& [index, value] : bytes) image[at + 8 + index] = value;
}

}  // namespace

const Curve CUTOFF{kCutoff};
const Curve ATTACK{kAttack};
const Curve DECAY{kDecay};
const Curve SUSTAIN{kSustain};
const Curve RELEASE{kRelease};

HeaderImage header_template() {
  HeaderImage h{};
  chunk(h, PRG - 8, "prg ", 6, {{0, 2}, {4, 2}});
  chunk(h, OUT - 8, "out ", 8, {{0, 1}, {1, 85}, {7, 20}});
  chunk(h, TUNE - 8, "tune", 24, {{0, 2}, {15, 2}, {16, 2}});
  chunk(h, LFO1 - 8, "lfo ", 14, {{0, 2}, {1, 1}, {2, 43}, {5, 1}, {6, 1}, {7, 15}});
  chunk(h, LFO2 - 8, "lfo ", 14, {{0, 2}, {1, 1}, {2, 15}, {5, 1}, {6, 1}});
  chunk(h, MODS - 8, "mods", 38,
        {{0, 1},  {2, 17}, {4, 2},  {5, 6},  {6, 2},  {7, 3},  {8, 1},  {9, 8},   {10, 1}, {11, 6}, {12, 1}, {13, 1},
         {14, 4}, {15, 6}, {16, 5}, {17, 6}, {18, 3}, {19, 6}, {20, 7}, {22, 8},  {24, 6}, {27, 7}, {29, 10}, {30, 2},
         {31, 5}, {32, 9}, {33, 5}, {34, 9}, {35, 3}, {36, 9}, {37, 10}});
  return h;
}

KeygroupImage keygroup_template() {
  KeygroupImage k{};
  chunk(k, 0, "kgrp", 344, {});
  chunk(k, KLOC - 8, "kloc", 16, {{0, 2}, {1, 3}, {2, 1}, {3, 4}, {4, 21}, {5, 127}});
  chunk(k, ENV1 - 8, "env ", 18, {{0, 1}, {7, 100}});
  chunk(k, ENV2 - 8, "env ", 18, {{0, 1}, {7, 100}});
  chunk(k, ENV3 - 8, "env ", 18, {{0, 1}, {2, 50}, {3, 50}, {4, 15}, {5, 100}, {6, 100}, {7, 100}, {17, 133}});
  chunk(k, FILT - 8, "filt", 10, {{0, 2}, {2, 100}, {9, 5}});
  for (int z = 0; z < 4; ++z) chunk(k, zone_data(z) - 8, "zone", 48, {{0, 3}, {35, 127}, {40, 6}, {43, 1}});
  return k;
}

}  // namespace vrlp::formats::AKP
