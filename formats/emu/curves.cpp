/*
 * Turns the parameter bytes of E-mu voices into seconds, percent and hertz. Each conversion first
 * forces its input into the range of its table, then looks it up: a single byte through piecewise,
 * a pair of bytes through bilinear, which asks bracket for the cell. Since bracket does not stop
 * values outside its keys, limit has to come first. The tables are constant, so the calls share no
 * changing state and may come in any order.
 */
#include <algorithm>
#include <cstddef>

#include "formats/emu/emu.h"

// The E-mu parameter curves: tables of (byte, value) points read piecewise
// linearly, and the E4's two-byte attack and release tables read bilinearly.

namespace {

struct Point {
  double x, y;
};

// The first segment with low <= x <= high, interpolated linearly.
template <size_t N>
double piecewise(const Point (&table)[N], double x) {
  // Neighbouring segments share a point, where the earlier one answers with its end value. For
  // example e4_time(12) lies halfway from (8, 0.011) to (16, 0.061) and gives 0.036.
  for (size_t i = 0; i + 1 < N; ++i) {
    const Point& a = table[i];
    const Point& b = table[i + 1];
    if (x < a.x || x > b.x) continue;
    // Two points with the same x would divide by zero, so the first one's value is taken.
    return b.x == a.x ? a.y : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
  }
  return x < table[0].x ? table[0].y : table[N - 1].y;
}

// Where x lies among the keys: the first pair with keys[i] <= x <= keys[i + 1] and the fraction between them.
template <size_t N>
void bracket(const double (&keys)[N], double x, size_t& i, double& t) {
  // Stopping at N - 2 keeps keys[i + 1] in range. When no earlier pair holds x the last pair is
  // used untested, and an x beyond the keys would give a fraction outside 0 to 1.
  for (i = 0; i + 2 < N; ++i)
    if (x >= keys[i] && x <= keys[i + 1]) break;
  t = (x - keys[i]) / (keys[i + 1] - keys[i]);
}

template <size_t R, size_t C>
double bilinear(const double (&rows)[R], const double (&cols)[C], const double (&v)[R][C], double r, double c) {
  size_t i, j;
  double tr, tc;
  bracket(rows, r, i, tr);
  bracket(cols, c, j, tc);
  // For attack_time(48, 48) both fractions are 0.5 in the cell from 32 to 64: low is 0.03, high is
  // 0.06, and the result is 0.045 s.
  const double low = v[i][j] + (v[i][j + 1] - v[i][j]) * tc;
  const double high = v[i + 1][j] + (v[i + 1][j + 1] - v[i + 1][j]) * tc;
  return low + (high - low) * tr;
}

double limit(int value, int high) { return double(std::clamp(value, 0, high)); }

}  // namespace

double EMU::attack_time(int first, int second) {
  static const double rows[] = {0, 32, 64, 96, 127};
  static const double cols[] = {0, 32, 64, 96, 127};
  // The table is symmetrical, so swapping the two bytes changes nothing, and a zero in either
  // gives no attack time.
  static const double v[5][5] = {
      {0, 0, 0, 0, 0},
      {0, 0.02, 0.04, 0.07, 0.1},
      {0, 0.04, 0.08, 0.2, 0.5},
      {0, 0.07, 0.2, 0.75, 2.5},
      {0, 0.1, 0.5, 2.5, 10},
  };
  return bilinear(rows, cols, v, limit(first, 127), limit(second, 127));
}

double EMU::release_time(int first, int second) {
  static const double rows[] = {0, 16, 32, 48, 64, 72, 80, 88, 96, 112, 127};
  static const double cols[] = {0, 8, 16, 32, 48, 127};
  // Down a column the time never falls, along a row it never rises. release_time(100, 0) lies a
  // quarter of the way from 15 to 25 and gives 17.5 s.
  static const double v[11][6] = {
      {0, 0, 0, 0, 0, 0},
      {0.094, 0.024, 0.012, 0.005, 0.005, 0.001},
      {0.235, 0.089, 0.062, 0.012, 0.005, 0.001},
      {0.512, 0.236, 0.135, 0.044, 0.005, 0.001},
      {1.747, 0.582, 0.271, 0.062, 0.005, 0.001},
      {3.568, 0.945, 0.412, 0.077, 0.005, 0.001},
      {5.769, 1.432, 0.582, 0.089, 0.005, 0.001},
      {9.551, 2.323, 0.823, 0.11, 0.005, 0.001},
      {15, 3.769, 1.247, 0.135, 0.005, 0.001},
      {25, 9.254, 2.489, 0.192, 0.005, 0.001},
      {40, 15, 4.969, 0.271, 0.005, 0.001},
  };
  return bilinear(rows, cols, v, limit(first, 127), limit(second, 127));
}

double EMU::e4_time(int value) {
  static const Point t[] = {{0, 0},      {8, 0.011},  {16, 0.061}, {24, 0.105}, {32, 0.179},
                            {40, 0.304}, {48, 0.515}, {56, 0.872}, {64, 1.475}, {72, 2.493},
                            {80, 4.212}, {96, 10},    {127, 10}};
  return piecewise(t, limit(value, 127));
}

double EMU::e4_sustain(int value) {
  // Percent of full level, reached at 88 and held from there.
  static const Point t[] = {{0, 0},    {8, 21.4},  {16, 29.4}, {24, 45.6}, {32, 54.9},  {40, 61.4},
                            {48, 67.8}, {56, 74.6}, {64, 81.3}, {72, 87},   {80, 93.5},  {88, 100},
                            {96, 100}, {104, 100}, {112, 100}, {120, 100}, {127, 100}};
  return piecewise(t, limit(value, 127));
}

namespace {

// Seconds of the Emulator III times: tiny results are no time at all, and none is above 100 s.
double e3_seconds(double s) {
  if (s < 0.0001) return 0;
  return std::min(s, 100.0);
}

}  // namespace

double EMU::e3_attack(int value) {
  static const Point t[] = {{0, 0},      {8, 0.016},  {16, 0.023}, {24, 0.055}, {32, 0.074}, {40, 0.096},
                            {48, 0.19},  {56, 0.34},  {64, 0.5},   {72, 0.75},  {80, 1.17},  {88, 1.7},
                            {96, 2.28},  {104, 2.84}, {112, 3.6},  {120, 5},    {127, 8.99}, {255, 10}};
  // The input stops at 254, one short of the last point, so the longest attack is about 9.98 s.
  return e3_seconds(piecewise(t, limit(value, 254)));
}

double EMU::e3_decay(int value) {
  static const Point t[] = {{0, 0},        {8, 0.038},    {16, 0.095},   {24, 0.175},   {32, 0.325},
                            {40, 0.45},    {48, 0.74},    {56, 1.143},   {64, 1.886},   {72, 3.466},
                            {80, 5.997},   {88, 13.423},  {96, 20.846},  {104, 27.143}, {112, 32.559},
                            {120, 37.143}, {127, 41.427}, {255, 100}};
  return e3_seconds(piecewise(t, limit(value, 254)));
}

double EMU::e3_sustain(int value) {
  static const Point t[] = {{0, 0},     {2, 11.9},  {4, 17.1},  {6, 21.2},  {8, 23.8},   {16, 33.1},  {24, 40.5},
                            {32, 44.4}, {40, 48.3}, {48, 51.8}, {56, 55.1}, {64, 58.4},  {72, 62.1},  {80, 66.3},
                            {88, 70.6}, {96, 76.3}, {104, 81.8}, {112, 87}, {120, 93.2}, {127, 100}};
  return std::clamp(piecewise(t, limit(value, 127)), 0.0, 100.0);
}

double EMU::e3_cutoff(int value) {
  static const Point t[] = {{0, 97},      {8, 118},     {16, 142},    {24, 167},    {32, 191},   {40, 233},
                            {48, 285},    {56, 337},    {64, 389},    {72, 470},    {80, 580},   {88, 691},
                            {96, 801},    {104, 960},   {112, 1200},  {120, 1441},  {128, 1682}, {136, 1974},
                            {144, 2420},  {152, 2866},  {160, 3314},  {168, 4197},  {176, 8150}, {184, 12098},
                            {192, 20009}, {255, 20009}};
  // The curve is flat from 192 up. An input of 132 lies halfway from 1682 to 1974 and gives 1828
  // Hz.
  return std::clamp(piecewise(t, limit(value, 255)), 10.0, 20009.0);
}
