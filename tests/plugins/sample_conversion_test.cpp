// The engine's sample conversions between the driver's sample types and float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/asio_driver.h"
#include "plugins/asio_engine.h"

namespace vrlp {
namespace {

using namespace asio;

// Integer samples of a type as its bytes, least significant first, or most
// significant first for the MSB twin.
std::vector<uint8_t> int_bytes(const std::vector<int64_t>& values, int bytes, bool msb) {
  std::vector<uint8_t> out;
  for (int64_t v : values)
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (msb ? bytes - 1 - i : i);
      out.push_back(uint8_t(uint64_t(v) >> shift));
    }
  return out;
}

struct IntType {
  int32_t lsb;
  int bytes;
  int value_bits;  // the scale: a value v means v / 2^(value_bits - 1)
  std::vector<int64_t> samples;
};

// Every integer type, each value exactly representable in float: the value
// arrives as v / 2^(bits - 1) and goes back to the same bytes.
TEST(SampleConversion, IntegerTypesRoundTripInBothByteOrders) {
  const std::vector<IntType> types = {
      {Int16LSB, 2, 16, {0, 1, -1, 12345, -23456, 32767, -32768}},
      {Int24LSB, 3, 24, {0, 1, -1, 1234567, -7654321, 8388607, -8388608}},
      {Int32LSB, 4, 32, {0, 2, -2, 0x12345600, -0x40000000, 0x7FFFFF00, -0x80000000LL}},
      {Int32LSB16, 4, 16, {0, 1, -1, 12345, 32767, -32768}},
      {Int32LSB18, 4, 18, {0, 1, -1, 123456, 131071, -131072}},
      {Int32LSB20, 4, 20, {0, 1, -1, 523456, 524287, -524288}},
      {Int32LSB24, 4, 24, {0, 1, -1, 1234567, 8388607, -8388608}},
  };
  for (const IntType& t : types) {
    for (bool msb : {false, true}) {
      const int32_t type = msb ? t.lsb - 16 : t.lsb;
      SCOPED_TRACE(testing::Message() << "type " << type);
      const auto bytes = int_bytes(t.samples, t.bytes, msb);
      std::vector<float> floats(t.samples.size());
      ASSERT_TRUE(engine::to_float(type, bytes.data(), floats.data(), int32_t(floats.size())));
      for (size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(floats[i], float(std::ldexp(double(t.samples[i]), -(t.value_bits - 1)))) << t.samples[i];
      std::vector<uint8_t> back(bytes.size());
      ASSERT_TRUE(engine::from_float(type, floats.data(), back.data(), int32_t(floats.size())));
      EXPECT_EQ(back, bytes);
    }
  }
}

TEST(SampleConversion, FloatTypesRoundTripInBothByteOrders) {
  const std::vector<float> values = {0.0f, 0.5f, -0.25f, 1.0f, -1.5f, 3.0e-7f};
  for (int32_t type : {Float32LSB, Float32MSB, Float64LSB, Float64MSB}) {
    SCOPED_TRACE(type);
    const int bytes = sample_type_bytes(type);
    std::vector<uint8_t> raw(values.size() * size_t(bytes));
    ASSERT_TRUE(engine::from_float(type, values.data(), raw.data(), int32_t(values.size())));
    // The stored value, read back by hand in the type's byte order.
    for (size_t i = 0; i < values.size(); ++i) {
      uint8_t le[8];
      for (int b = 0; b < bytes; ++b) le[b] = raw[i * size_t(bytes) + size_t(type < 16 ? bytes - 1 - b : b)];
      double stored;
      if (bytes == 4) {
        float f;
        std::memcpy(&f, le, 4);
        stored = f;
      } else {
        std::memcpy(&stored, le, 8);
      }
      EXPECT_EQ(stored, double(values[i]));
    }
    std::vector<float> back(values.size());
    ASSERT_TRUE(engine::to_float(type, raw.data(), back.data(), int32_t(back.size())));
    EXPECT_EQ(back, values);
  }
}

// Float to integer truncates toward zero and clamps at the type's ends.
TEST(SampleConversion, FloatToIntegerTruncatesAndClamps) {
  struct Case {
    int32_t type;
    float x;
    int64_t stored;  // the integer in the buffer
  };
  const Case cases[] = {
      {Int16LSB, 1.0f, 32767},          {Int16LSB, -1.0f, -32768},         {Int16LSB, 2.0f, 32767},
      {Int16LSB, 1.75f / 32768, 1},     {Int16LSB, -1.75f / 32768, -1},    {Int24LSB, 1.0f, 8388607},
      {Int24LSB, -1.0f, -8388608},      {Int24LSB, -2.5f / 8388608, -2},   {Int32LSB, 1.0f, 0x7FFFFFFE},
      {Int32LSB, -1.0f, -0x80000000LL}, {Int32LSB16, 1.0f, 32767},         {Int32LSB16, -1.0f, -32768},
      {Int32LSB24, 1.0f, 8388607},      {Int32LSB16, 2.5f / 32768, 2},     {Int16LSB, std::nanf(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.x);
    const int bytes = sample_type_bytes(c.type);
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    ASSERT_TRUE(engine::from_float(c.type, &c.x, raw.data(), 1));
    int64_t v = 0;
    for (int b = bytes - 1; b >= 0; --b) v = v << 8 | raw[size_t(b)];
    if (v & (int64_t(1) << (8 * bytes - 1))) v -= int64_t(1) << (8 * bytes);  // sign
    EXPECT_EQ(v, c.stored);
  }
}

TEST(SampleConversion, TypesOutsideTheTableConvertNothing) {
  float f = 0.25f;
  uint8_t raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(engine::from_float(5, &f, raw, 1));
  EXPECT_FALSE(engine::to_float(28, raw, &f, 1));
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(f, 0.25f);
}

}  // namespace
}  // namespace vrlp
