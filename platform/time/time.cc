/*
 * Converts between calendar fields and a signed count of 100-nanosecond ticks since 1970, and
 * writes such counts as text. Clock readings and checked fields become ticks, and local_at
 * attaches the zone offset in force at that instant. Reading goes the other way: local_ticks adds
 * the stored offset, then day_number and ticks_of_day split the sum, and civil_from_days turns the
 * day into a date. to_s gathers all fields into one Reading before the formatter walks the format
 * string. Instants before 1970 are negative, so these splits rely on floor_div.
 */
#include "platform/time/time.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/exception.h"

namespace {

constexpr int64_t TPS = Time::Span::TICKS_PER_SECOND;
constexpr int64_t TICKS_PER_DAY = 86'400 * TPS;

// Indexed by day_of_week, so Sunday must stay first; %a cuts the first three letters from the same
// entry.
constexpr std::array<std::string_view, 7> DAY_NAMES = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Rounds towards negative infinity, where C++ division truncates towards zero. One tick before
// 1970 thus falls in second -1: floor_div(-1, 10'000'000) is -1, not 0. `b` must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be 1 to 12, since it indexes the table directly.
int days_in_month(int64_t year, int month) {
  constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : DAYS[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil): years are shifted to start in March so that the leap day
// falls at the end of the cycle.
int64_t days_from_civil(int64_t year, int month, int day) {
  // January and February count as months 10 and 11 of the year before.
  year -= month <= 2 ? 1 : 0;
  int64_t era = floor_div(year, 400);
  int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April (m
  // = 1), 61 for May (m = 2).
  int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01,
  // which therefore comes out as day 0.
  return era * 146097 + day_of_era - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

Civil civil_from_days(int64_t days) {
  days += 719468;
  int64_t era = floor_div(days, 146097);
  int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing by 365, or the last days of a cycle would run into a
  // year too many. For the last day, 146096, this gives (146096 - 100 + 4 - 1) / 365 = 399.
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula of days_from_civil: day 30 gives 152 / 153 = 0, March, and day 31
  // gives 157 / 153 = 1, April, whose day is then 31 - 31 + 1 = 1.
  int64_t shifted_month = (5 * day_of_year + 2) / 153;
  int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The local zone's offset from UTC, in seconds east, at `seconds` since 1970.
int32_t local_offset(int64_t seconds) {
  auto t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return 0;  // beyond the C library's range
  return static_cast<int32_t>(fields.tm_gmtoff);
}

int64_t read_clock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * TPS + now.tv_nsec / 100;
}

// `width` is a minimum, so longer numbers are written whole. The sign goes before the padding and
// does not count towards the width: -5 at width 2 gives "-05".
void append_number(std::string& out, int64_t value, int width, char pad = '0') {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value);
  auto size = static_cast<int>(end - digits);
  if (value < 0) out.push_back('-');
  if (size < width) out.append(static_cast<std::size_t>(width - size), pad);
  out.append(digits, end);
}

// The sign is written apart from the digits so that both parts stay positive: -12600 seconds are
// 210 minutes, hence "-0330". Seconds beyond a whole minute are dropped.
void append_offset(std::string& out, int32_t offset, bool colon) {
  out.push_back(offset < 0 ? '-' : '+');
  int32_t minutes = std::abs(offset) / 60;
  append_number(out, minutes / 60, 2);
  if (colon) out.push_back(':');
  append_number(out, minutes % 60, 2);
}

// The calendar reading of a time, worked out once per text.
struct Reading {
  int64_t year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int nanosecond;
  int day_of_week;
  int day_of_year;
  int32_t offset;
  // Counted from the instant itself, so unlike the fields above it does not depend on the offset.
  int64_t unix_seconds;
};

// Declared ahead because append_directive calls it for %F, %T, %D and %R. Those formats hold only
// simple directives, so the recursion ends after one level.
void append_format(std::string& out, std::string_view format, const Reading& r);

// Appends the text of "%" + `directive`; false for a directive it does not know.
bool append_directive(std::string& out, char directive, const Reading& r) {
  switch (directive) {
    case 'Y':
      append_number(out, r.year, 4);
      break;
    case 'C':
      append_number(out, r.year / 100, 2);
      break;
    case 'y':
      append_number(out, r.year % 100, 2);
      break;
    case 'm':
      append_number(out, r.month, 2);
      break;
    case 'd':
      append_number(out, r.day, 2);
      break;
    case 'e':
      append_number(out, r.day, 2, ' ');
      break;
    case 'j':
      append_number(out, r.day_of_year, 3);
      break;
    case 'H':
      append_number(out, r.hour, 2);
      break;
    case 'k':
      append_number(out, r.hour, 2, ' ');
      break;
    case 'I':
      // Maps hour 0 to 12, 12 to 12 and 13 to 1.
      append_number(out, (r.hour + 11) % 12 + 1, 2);
      break;
    case 'l':
      append_number(out, (r.hour + 11) % 12 + 1, 2, ' ');
      break;
    case 'M':
      append_number(out, r.minute, 2);
      break;
    case 'S':
      append_number(out, r.second, 2);
      break;
    case 'L':
      // Truncates rather than rounds, so 999'999'900 nanoseconds give 999 and never 1000.
      append_number(out, r.nanosecond / 1'000'000, 3);
      break;
    case 'N':
      append_number(out, r.nanosecond, 9);
      break;
    case 'p':
      out += r.hour < 12 ? "AM" : "PM";
      break;
    case 'P':
      out += r.hour < 12 ? "am" : "pm";
      break;
    case 'A':
      out += DAY_NAMES[r.day_of_week];
      break;
    case 'a':
      out += DAY_NAMES[r.day_of_week].substr(0, 3);
      break;
    case 'B':
      out += MONTH_NAMES[r.month - 1];
      break;
    case 'b':
    case 'h':
      out += MONTH_NAMES[r.month - 1].substr(0, 3);
      break;
    case 'u':
      append_number(out, r.day_of_week == 0 ? 7 : r.day_of_week, 1);
      break;
    case 'w':
      append_number(out, r.day_of_week, 1);
      break;
    case 'z':
      append_offset(out, r.offset, /*colon=*/false);
      break;
    case 's':
      append_number(out, r.unix_seconds, 1);
      break;
    case 'F':
      append_format(out, "%Y-%m-%d", r);
      break;
    case 'T':
      append_format(out, "%H:%M:%S", r);
      break;
    case 'D':
      append_format(out, "%m/%d/%y", r);
      break;
    case 'R':
      append_format(out, "%H:%M", r);
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 't':
      out.push_back('\t');
      break;
    case '%':
      out.push_back('%');
      break;
    default:
      // Nothing has been appended at this point, so the caller can still copy the "%" itself.
      return false;
  }
  return true;
}

void append_format(std::string& out, std::string_view format, const Reading& r) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out.push_back(format[i]);
      continue;
    }
    // Checked here because append_directive sees a single character. Adding 2, plus the loop's own
    // step, passes all of "%:z".
    if (format.substr(i + 1).starts_with(":z")) {
      append_offset(out, r.offset, /*colon=*/true);
      i += 2;
      continue;
    }
    if (!append_directive(out, format[i + 1], r)) {
      out.push_back('%');
      // `i` stays on the "%", so the next round copies the following character as plain text: "%Q"
      // comes out as "%Q".
      continue;
    }
    ++i;
  }
}

}  // namespace

Time::Span Time::Span::from_seconds(double seconds) {
  // llround takes halves away from zero. The product must fit its 64-bit result.
  return Span(std::llround(seconds * static_cast<double>(TICKS_PER_SECOND)));
}

Time Time::now() { return local_at(read_clock(CLOCK_REALTIME)); }

Time Time::utc_now() { return Time(read_clock(CLOCK_REALTIME), 0, true); }

Time::Span Time::monotonic() { return Span::from_ticks(read_clock(CLOCK_MONOTONIC)); }

Time Time::local(int year, int month, int day, int hour, int minute, int second, int nanosecond) {
  return from_fields(year, month, day, hour, minute, second, nanosecond, /*utc=*/false);
}

Time Time::utc(int year, int month, int day, int hour, int minute, int second, int nanosecond) {
  return from_fields(year, month, day, hour, minute, second, nanosecond, /*utc=*/true);
}

Time Time::from_fields(int year, int month, int day, int hour, int minute, int second,
                       int nanosecond, bool utc) {
  // The order of the tests matters: `month` is checked before days_in_month uses it as an index.
  bool valid = year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
               day <= days_in_month(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
               minute <= 59 && second >= 0 && second <= 59 && nanosecond >= 0 &&
               nanosecond <= 999'999'999;
  if (!valid) throw ArgumentError("Invalid time");
  int64_t seconds =
      days_from_civil(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second;
  // Anything below one tick is dropped: 150 nanoseconds become 1 tick.
  int64_t fraction = nanosecond / 100;
  if (utc) return Time(seconds * TPS + fraction, 0, true);
  // The offset to subtract is the one in force at the instant sought: guess it
  // from the reading taken as UTC, then take the one at the guessed instant.
  int32_t offset = local_offset(seconds - local_offset(seconds));
  return local_at((seconds - offset) * TPS + fraction);
}

Time Time::from_unix(int64_t seconds, int64_t nanoseconds) {
  // `nanoseconds` may be negative or exceed a second, as it simply adds to the tick count; -1
  // gives one tick earlier.
  return Time(seconds * TPS + floor_div(nanoseconds, 100), 0, true);
}

Time Time::local_at(int64_t ticks) {
  // Floors to the second containing the instant, so a tick before 1970 looks up second -1.
  return Time(ticks, local_offset(floor_div(ticks, TPS)), false);
}

int64_t Time::to_unix() const { return floor_div(ticks_, TPS); }

Time Time::to_utc() const { return Time(ticks_, 0, true); }

Time Time::to_local() const { return local_at(ticks_); }

Time Time::operator+(Span span) const {
  int64_t ticks = ticks_ + span.ticks();
  // Tests utc_ and not a zero offset, because a local zone can stand at offset 0 in winter and at
  // another in summer.
  return utc_ ? Time(ticks, 0, true) : local_at(ticks);
}

int64_t Time::local_ticks() const { return ticks_ + static_cast<int64_t>(offset_) * TPS; }

int64_t Time::day_number() const { return floor_div(local_ticks(), TICKS_PER_DAY); }

// Never negative, as day_number rounds down: local tick -1 is day -1 with 863'999'999'999 ticks,
// that is 23:59:59.9999999.
int64_t Time::ticks_of_day() const { return local_ticks() - day_number() * TICKS_PER_DAY; }

int Time::year() const { return static_cast<int>(civil_from_days(day_number()).year); }
int Time::month() const { return civil_from_days(day_number()).month; }
int Time::day() const { return civil_from_days(day_number()).day; }
int Time::hour() const { return static_cast<int>(ticks_of_day() / (3'600 * TPS)); }
int Time::minute() const { return static_cast<int>(ticks_of_day() / (60 * TPS) % 60); }
int Time::second() const { return static_cast<int>(ticks_of_day() / TPS % 60); }
int Time::millisecond() const { return nanosecond() / 1'000'000; }
// Evaluated left to right: the remainder is at most 9'999'999 ticks, so the product fits an int.
int Time::nanosecond() const { return static_cast<int>(ticks_of_day() % TPS * 100); }

int Time::day_of_week() const {
  int64_t days = day_number() + 4;  // 1970-01-01 was a Thursday
  // Flooring keeps the result in 0 to 6 before 1970 as well: day -5 gives -1 + 7 = 6, a Saturday.
  return static_cast<int>(days - floor_div(days, 7) * 7);
}

int Time::day_of_year() const {
  int64_t days = day_number();
  // Subtracts January 1 of the same year; the 1 added makes that day number 1.
  return static_cast<int>(days - days_from_civil(civil_from_days(days).year, 1, 1) + 1);
}

std::string Time::to_s(std::string_view format) const {
  Civil date = civil_from_days(day_number());
  // The values are matched to Reading's fields by position, and most are plain ints, so a swapped
  // pair would still compile. Keep both orders the same.
  Reading reading{date.year,    date.month,    date.day,      hour(),  minute(), second(),
                  nanosecond(), day_of_week(), day_of_year(), offset_, to_unix()};
  std::string out;
  out.reserve(format.size() + 16);
  append_format(out, format, reading);
  return out;
}
