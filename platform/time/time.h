// Points in time with their calendar reading, spans between them, and their
// strftime-style text. The request log stamps and times requests with it, the
// SQLite driver writes time parameters, the benchmark runners measure:
//
//   Time start = Time::now();                      // local time, 100 ns resolution
//   ...
//   Time::Span elapsed = Time::now() - start;
//   elapsed.milliseconds();                        // 1.2346
//   start.to_s("%F %T %z");                        // "2017-05-04 13:07:09 +0200"
//   Time::local(2017, 5, 4, 13, 7, 9, 42'000'000).to_s("%F %H:%M:%S.%L");
//                                                  // "2017-05-04 13:07:09.042"
//   Time::Span t0 = Time::monotonic();             // for elapsed times only
//
// A Time is an instant counted in ticks of 100 nanoseconds since 1970-01-01
// 00:00 UTC, together with the offset from UTC at which it is read (UTC itself,
// or the local zone's offset at that instant as the C library reports it). Its
// calendar fields are read in that offset. Leap seconds do not exist here. The
// calendar is the proleptic Gregorian one; years 1 to 9999 are supported.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

class Time {
 public:
  // A signed duration in ticks of 100 nanoseconds.
  class Span {
   public:
    static constexpr int64_t TICKS_PER_MICROSECOND = 10;
    static constexpr int64_t TICKS_PER_MILLISECOND = 10'000;
    static constexpr int64_t TICKS_PER_SECOND = 10'000'000;

    constexpr Span() = default;
    [[nodiscard]] static constexpr Span from_ticks(int64_t ticks) { return Span(ticks); }
    [[nodiscard]] static constexpr Span from_nanoseconds(int64_t ns) { return Span(ns / 100); }
    [[nodiscard]] static constexpr Span from_milliseconds(int64_t ms) {
      return Span(ms * TICKS_PER_MILLISECOND);
    }
    // Rounded to the nearest tick.
    [[nodiscard]] static Span from_seconds(double seconds);

    [[nodiscard]] constexpr int64_t ticks() const { return ticks_; }
    // The span in these units, fractions kept.
    [[nodiscard]] constexpr double seconds() const {
      return static_cast<double>(ticks_) / TICKS_PER_SECOND;
    }
    [[nodiscard]] constexpr double milliseconds() const {
      return static_cast<double>(ticks_) / TICKS_PER_MILLISECOND;
    }
    [[nodiscard]] constexpr double microseconds() const {
      return static_cast<double>(ticks_) / TICKS_PER_MICROSECOND;
    }
    [[nodiscard]] constexpr int64_t nanoseconds() const { return ticks_ * 100; }

    constexpr Span operator+(Span other) const { return Span(ticks_ + other.ticks_); }
    constexpr Span operator-(Span other) const { return Span(ticks_ - other.ticks_); }
    constexpr Span operator-() const { return Span(-ticks_); }
    constexpr auto operator<=>(const Span&) const = default;

   private:
    explicit constexpr Span(int64_t ticks) : ticks_(ticks) {}
    int64_t ticks_ = 0;
  };

  // The current time read in the local zone.
  [[nodiscard]] static Time now();
  // The current time read in UTC.
  [[nodiscard]] static Time utc_now();
  // A reading of a clock that never jumps, for elapsed times only: the span
  // since some fixed point of the running system.
  [[nodiscard]] static Span monotonic();

  // The instant with these calendar fields in the local zone. A reading that
  // the zone skips (daylight saving starts) moves forward by the gap; one that
  // it repeats gives one of its two instants.
  // Throws ArgumentError "Invalid time" for a field outside its range (month 1 to
  // 12, day 1 to the month's last, hour 0 to 23, minute and second 0 to 59,
  // nanosecond 0 to 999999999, year 1 to 9999).
  [[nodiscard]] static Time local(int year, int month, int day, int hour = 0, int minute = 0,
                                  int second = 0, int nanosecond = 0);
  // The same in UTC.
  [[nodiscard]] static Time utc(int year, int month, int day, int hour = 0, int minute = 0,
                                int second = 0, int nanosecond = 0);
  // The instant `seconds` (and `nanoseconds`) after 1970-01-01 00:00 UTC, read in
  // UTC: a file's modification time, for example.
  [[nodiscard]] static Time from_unix(int64_t seconds, int64_t nanoseconds = 0);

  // Whole seconds since 1970-01-01 00:00 UTC, rounded towards the past.
  [[nodiscard]] int64_t to_unix() const;
  // The same instant read in UTC / in the local zone.
  [[nodiscard]] Time to_utc() const;
  [[nodiscard]] Time to_local() const;
  // Seconds east of UTC at which the fields are read.
  [[nodiscard]] int32_t offset() const { return offset_; }

  // Calendar fields in the time's offset.
  [[nodiscard]] int year() const;
  [[nodiscard]] int month() const;        // 1 to 12
  [[nodiscard]] int day() const;          // 1 to 31
  [[nodiscard]] int hour() const;         // 0 to 23
  [[nodiscard]] int minute() const;       // 0 to 59
  [[nodiscard]] int second() const;       // 0 to 59
  [[nodiscard]] int millisecond() const;  // 0 to 999
  [[nodiscard]] int nanosecond() const;   // 0 to 999999900, in steps of 100
  [[nodiscard]] int day_of_week() const;  // 0 Sunday to 6 Saturday
  [[nodiscard]] int day_of_year() const;  // 1 to 366

  // The time written after `format`: each directive below is replaced, every
  // other character copied. Numbers have leading zeros to the width shown.
  //   %Y year (4)    %C century (2)  %y year of century (2)  %m month (2)
  //   %d day (2)     %e day, blank-padded (2)   %j day of year (3)
  //   %H hour (2)    %k hour, blank-padded   %I hour of 12 (2)   %l the same blank-padded
  //   %M minute (2)  %S second (2)   %L millisecond (3)  %N nanosecond (9)
  //   %p AM/PM       %P am/pm        %A Sunday   %a Sun   %B January   %b %h Jan
  //   %u weekday 1 Monday to 7       %w weekday 0 Sunday to 6
  //   %z offset as sign and four digits, "+0000" for UTC   %:z the same as +hh:mm
  //   %s seconds since 1970 UTC      %F %Y-%m-%d   %T %H:%M:%S   %D %m/%d/%y
  //   %R %H:%M       %n line feed    %t tab        %% "%"
  // A "%" before any other character, or at the end, is copied unchanged.
  [[nodiscard]] std::string to_s(std::string_view format) const;

  // The span from `other` to this time.
  Span operator-(const Time& other) const { return Span::from_ticks(ticks_ - other.ticks_); }
  // The instant `span` later, read at the same offset (a local time is read at
  // the local offset of the new instant).
  Time operator+(Span span) const;
  Time operator-(Span span) const { return *this + -span; }
  // Instants compare; the offset they are read at does not matter.
  bool operator==(const Time& other) const { return ticks_ == other.ticks_; }
  std::strong_ordering operator<=>(const Time& other) const { return ticks_ <=> other.ticks_; }

 private:
  Time(int64_t ticks, int32_t offset, bool utc) : ticks_(ticks), offset_(offset), utc_(utc) {}
  [[nodiscard]] static Time from_fields(int year, int month, int day, int hour, int minute,
                                        int second, int nanosecond, bool utc);
  [[nodiscard]] static Time local_at(int64_t ticks);
  // Ticks since 1970 of the calendar reading (the instant shifted by the offset),
  // the days of it and the ticks since its midnight.
  [[nodiscard]] int64_t local_ticks() const;
  [[nodiscard]] int64_t day_number() const;
  [[nodiscard]] int64_t ticks_of_day() const;

  int64_t ticks_;
  int32_t offset_;
  bool utc_;
};
