#include "platform/text/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// The decimal point position p of 0.d1...dn x 10^p for which plain notation is used.
constexpr int PLAIN_FIRST = -3;
constexpr int PLAIN_LAST = 15;

// Room for the longest text: a sign, 17 digits, "0.000" or an exponent.
constexpr std::size_t MAX_TEXT = 32;

// The digits come from Grisu3 (Loitsch, "Printing floating-point numbers
// quickly and accurately", 2010): exact integer arithmetic on 64-bit
// significands. It either finds the shortest digits nearest the value or
// gives up, and a value it gives up on is written as printf's "%.17g" writes
// it, so the text of every value is settled by that one rule.

// A significand and a binary exponent: f * 2^e.
struct DiyFp {
  uint64_t f;
  int e;
};

// The product rounded to its upper 64 bits.
DiyFp multiply(DiyFp x, DiyFp y) {
  constexpr uint64_t LOW = 0xFFFFFFFF;
  const uint64_t a = x.f >> 32, b = x.f & LOW, c = y.f >> 32, d = y.f & LOW;
  const uint64_t ac = a * c, bc = b * c, ad = a * d, bd = b * d;
  uint64_t middle = (bd >> 32) + (ad & LOW) + (bc & LOW);
  middle += uint64_t{1} << 31;
  return {ac + (ad >> 32) + (bc >> 32) + (middle >> 32), x.e + y.e + 64};
}

DiyFp normalize(DiyFp x) {
  while ((x.f & (uint64_t{1} << 63)) == 0) {
    x.f <<= 1;
    --x.e;
  }
  return x;
}

// 10^k for k from -348 to 340 in steps of 8, with significands rounded to
// nearest: f * 2^e.
struct CachedPower {
  uint64_t f;
  int16_t e;
  int16_t k;
};
constexpr CachedPower CACHED_POWERS[] = {
    {0xFA8FD5A0081C0288, -1220, -348}, {0xBAAEE17FA23EBF76, -1193, -340},
    {0x8B16FB203055AC76, -1166, -332}, {0xCF42894A5DCE35EA, -1140, -324},
    {0x9A6BB0AA55653B2D, -1113, -316}, {0xE61ACF033D1A45DF, -1087, -308},
    {0xAB70FE17C79AC6CA, -1060, -300}, {0xFF77B1FCBEBCDC4F, -1034, -292},
    {0xBE5691EF416BD60C, -1007, -284}, {0x8DD01FAD907FFC3C, -980, -276},
    {0xD3515C2831559A83, -954, -268},  {0x9D71AC8FADA6C9B5, -927, -260},
    {0xEA9C227723EE8BCB, -901, -252},  {0xAECC49914078536D, -874, -244},
    {0x823C12795DB6CE57, -847, -236},  {0xC21094364DFB5637, -821, -228},
    {0x9096EA6F3848984F, -794, -220},  {0xD77485CB25823AC7, -768, -212},
    {0xA086CFCD97BF97F4, -741, -204},  {0xEF340A98172AACE5, -715, -196},
    {0xB23867FB2A35B28E, -688, -188},  {0x84C8D4DFD2C63F3B, -661, -180},
    {0xC5DD44271AD3CDBA, -635, -172},  {0x936B9FCEBB25C996, -608, -164},
    {0xDBAC6C247D62A584, -582, -156},  {0xA3AB66580D5FDAF6, -555, -148},
    {0xF3E2F893DEC3F126, -529, -140},  {0xB5B5ADA8AAFF80B8, -502, -132},
    {0x87625F056C7C4A8B, -475, -124},  {0xC9BCFF6034C13053, -449, -116},
    {0x964E858C91BA2655, -422, -108},  {0xDFF9772470297EBD, -396, -100},
    {0xA6DFBD9FB8E5B88F, -369, -92},   {0xF8A95FCF88747D94, -343, -84},
    {0xB94470938FA89BCF, -316, -76},   {0x8A08F0F8BF0F156B, -289, -68},
    {0xCDB02555653131B6, -263, -60},   {0x993FE2C6D07B7FAC, -236, -52},
    {0xE45C10C42A2B3B06, -210, -44},   {0xAA242499697392D3, -183, -36},
    {0xFD87B5F28300CA0E, -157, -28},   {0xBCE5086492111AEB, -130, -20},
    {0x8CBCCC096F5088CC, -103, -12},   {0xD1B71758E219652C, -77, -4},
    {0x9C40000000000000, -50, 4},      {0xE8D4A51000000000, -24, 12},
    {0xAD78EBC5AC620000, 3, 20},       {0x813F3978F8940984, 30, 28},
    {0xC097CE7BC90715B3, 56, 36},      {0x8F7E32CE7BEA5C70, 83, 44},
    {0xD5D238A4ABE98068, 109, 52},     {0x9F4F2726179A2245, 136, 60},
    {0xED63A231D4C4FB27, 162, 68},     {0xB0DE65388CC8ADA8, 189, 76},
    {0x83C7088E1AAB65DB, 216, 84},     {0xC45D1DF942711D9A, 242, 92},
    {0x924D692CA61BE758, 269, 100},    {0xDA01EE641A708DEA, 295, 108},
    {0xA26DA3999AEF774A, 322, 116},    {0xF209787BB47D6B85, 348, 124},
    {0xB454E4A179DD1877, 375, 132},    {0x865B86925B9BC5C2, 402, 140},
    {0xC83553C5C8965D3D, 428, 148},    {0x952AB45CFA97A0B3, 455, 156},
    {0xDE469FBD99A05FE3, 481, 164},    {0xA59BC234DB398C25, 508, 172},
    {0xF6C69A72A3989F5C, 534, 180},    {0xB7DCBF5354E9BECE, 561, 188},
    {0x88FCF317F22241E2, 588, 196},    {0xCC20CE9BD35C78A5, 614, 204},
    {0x98165AF37B2153DF, 641, 212},    {0xE2A0B5DC971F303A, 667, 220},
    {0xA8D9D1535CE3B396, 694, 228},    {0xFB9B7CD9A4A7443C, 720, 236},
    {0xBB764C4CA7A44410, 747, 244},    {0x8BAB8EEFB6409C1A, 774, 252},
    {0xD01FEF10A657842C, 800, 260},    {0x9B10A4E5E9913129, 827, 268},
    {0xE7109BFBA19C0C9D, 853, 276},    {0xAC2820D9623BF429, 880, 284},
    {0x80444B5E7AA7CF85, 907, 292},    {0xBF21E44003ACDD2D, 933, 300},
    {0x8E679C2F5E44FF8F, 960, 308},    {0xD433179D9C8CB841, 986, 316},
    {0x9E19DB92B4E31BA9, 1013, 324},   {0xEB96BF6EBADF77D9, 1039, 332},
    {0xAF87023B9BF0EE6B, 1066, 340},
};

// The window for the binary exponent of the scaled value, so that its integral
// part fits 32 bits and its fraction leaves room for ten times a digit.
constexpr int MIN_TARGET_EXPONENT = -60;

// Steps the last digit down towards `w` while that stays inside the interval,
// then tells whether the digits are certainly the nearest and inside.
bool round_weed(char* digits, int count, uint64_t distance_too_high_w, uint64_t unsafe_interval,
                uint64_t rest, uint64_t ten_kappa, uint64_t unit) {
  const uint64_t small_distance = distance_too_high_w - unit;
  const uint64_t big_distance = distance_too_high_w + unit;
  while (rest < small_distance && unsafe_interval - rest >= ten_kappa &&
         (rest + ten_kappa < small_distance ||
          small_distance - rest >= rest + ten_kappa - small_distance)) {
    --digits[count - 1];
    rest += ten_kappa;
  }
  if (rest < big_distance && unsafe_interval - rest >= ten_kappa &&
      (rest + ten_kappa < big_distance || big_distance - rest > rest + ten_kappa - big_distance)) {
    return false;
  }
  return 2 * unit <= rest && rest <= unsafe_interval - 4 * unit;
}

// Writes the shortest digits of a finite, positive `value` to `digits` and sets
// `count` and `exponent` (value = digits x 10^exponent). False when Grisu3
// cannot settle them.
bool grisu3(double value, char* digits, int& count, int& exponent) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  constexpr uint64_t HIDDEN = uint64_t{1} << 52;
  const uint64_t fraction = bits & (HIDDEN - 1);
  const int biased = static_cast<int>(bits >> 52);
  const DiyFp v = biased == 0 ? DiyFp{fraction, -1074} : DiyFp{fraction | HIDDEN, biased - 1075};

  // The boundaries halfway to the neighbours; the lower one is closer when the
  // value is a power of two above the subnormals.
  const DiyFp w = normalize(v);
  const DiyFp plus = normalize({(v.f << 1) + 1, v.e - 1});
  DiyFp minus =
      fraction == 0 && biased > 1 ? DiyFp{(v.f << 2) - 1, v.e - 2} : DiyFp{(v.f << 1) - 1, v.e - 1};
  minus = {minus.f << (minus.e - plus.e), plus.e};

  // The smallest cached power that lifts the exponent into the window.
  const CachedPower* power = CACHED_POWERS;
  while (power->e + w.e + 64 < MIN_TARGET_EXPONENT) ++power;
  const DiyFp ten_mk{power->f, power->e};
  const DiyFp scaled_w = multiply(w, ten_mk);
  const DiyFp low = multiply(minus, ten_mk);
  const DiyFp high = multiply(plus, ten_mk);

  // Digit generation on the interval widened by one unit of error each way.
  uint64_t unit = 1;
  const uint64_t too_low = low.f - unit;
  const uint64_t too_high = high.f + unit;
  uint64_t unsafe_interval = too_high - too_low;
  const int shift = -scaled_w.e;
  const uint64_t one = uint64_t{1} << shift;
  auto integrals = static_cast<uint32_t>(too_high >> shift);
  uint64_t fractionals = too_high & (one - 1);
  uint32_t divisor = 1;
  int kappa = 1;
  while (divisor <= integrals / 10) {
    divisor *= 10;
    ++kappa;
  }
  count = 0;
  const int decimal_base = -power->k;
  while (kappa > 0) {
    digits[count++] = static_cast<char>('0' + integrals / divisor);
    integrals %= divisor;
    --kappa;
    const uint64_t rest = (static_cast<uint64_t>(integrals) << shift) + fractionals;
    if (rest < unsafe_interval) {
      exponent = decimal_base + kappa;
      return round_weed(digits, count, too_high - scaled_w.f, unsafe_interval, rest,
                        static_cast<uint64_t>(divisor) << shift, unit);
    }
    divisor /= 10;
  }
  for (;;) {
    fractionals *= 10;
    unit *= 10;
    unsafe_interval *= 10;
    digits[count++] = static_cast<char>('0' + (fractionals >> shift));
    fractionals &= one - 1;
    --kappa;
    if (fractionals < unsafe_interval) {
      exponent = decimal_base + kappa;
      return round_weed(digits, count, (too_high - scaled_w.f) * unit, unsafe_interval, fractionals,
                        one, unit);
    }
  }
}

// Writes the text of a finite, non-zero, positive `value` at `out`; returns its end.
char* write_magnitude(char* out, double value) {
  char digits[20];
  int count = 0;
  int exponent = 0;
  if (!grisu3(value, digits, count, exponent)) {
    return out + std::snprintf(out, MAX_TEXT - 1, "%.17g", value);
  }
  const int point = count + exponent;
  exponent = point - 1;  // of the first digit, for exponent notation
  if (point < PLAIN_FIRST || point > PLAIN_LAST) {
    *out++ = digits[0];
    *out++ = '.';
    if (count == 1) {
      *out++ = '0';
    } else {
      std::memcpy(out, digits + 1, count - 1);
      out += count - 1;
    }
    *out++ = 'e';
    if (exponent > 0) *out++ = '+';
    return std::to_chars(out, out + 8, exponent).ptr;
  }
  if (point <= 0) {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', -point);
    out += -point;
    std::memcpy(out, digits, count);
    return out + count;
  }
  if (point < count) {
    std::memcpy(out, digits, point);
    out += point;
    *out++ = '.';
    std::memcpy(out, digits + point, count - point);
    return out + (count - point);
  }
  std::memcpy(out, digits, count);
  out += count;
  std::memset(out, '0', point - count);
  out += point - count;
  *out++ = '.';
  *out++ = '0';
  return out;
}

char* write_float(char* out, double value) {
  if (std::signbit(value)) *out++ = '-';
  const double magnitude = std::fabs(value);
  auto copy = [out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (std::isnan(magnitude)) return copy("NaN");
  if (std::isinf(magnitude)) return copy("Infinity");
  if (magnitude == 0.0) return copy("0.0");
  return write_magnitude(out, magnitude);
}

}  // namespace

std::string float_to_s(double value) {
  char text[MAX_TEXT];
  return std::string(text, write_float(text, value));
}

void append_float(std::string& out, double value) {
  char text[MAX_TEXT];
  out.append(text, write_float(text, value));
}
