/*
 * Checks Time in three ways: against tables of fixed texts and numbers, against the C library's
 * strftime on random instants, and against the order of successive clock reads. Zone swaps the
 * process-wide TZ variable, so a test keeps one alive for as long as it converts local times.
 * Tests without a Zone use UTC or compare with the zone the process runs in.
 */
#include "platform/time/time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

#include "platform/exception.h"

namespace {

using ::testing::ThrowsMessage;

// Sets the local zone for one test. POSIX rules need no zone database.
class Zone {
 public:
  explicit Zone(const char* rule) {
    // The old value is copied into a string first, because the pointer from getenv() may dangle
    // once setenv() replaces the variable.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", rule, 1);
    tzset();
  }
  ~Zone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      // A TZ that was absent is removed again, since a TZ set to an empty text is a different
      // setting.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// POSIX counts offsets westwards, so CET-1 is one hour ahead of UTC. Summer time runs from the
// last Sunday of March (week 5 means the last) at the default 02:00 to the last Sunday of October
// at 03:00.
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(Time, FormatsDirectives) {
  Time time = Time::utc(2017, 5, 4, 13, 7, 9, 42'123'400);
  struct Row {
    std::string_view format;
    std::string_view text;
  };
  const Row rows[] = {
      {"%F %H:%M:%S.%L", "2017-05-04 13:07:09.042"},  // the SQLite driver's form
      {"%F %T %z", "2017-05-04 13:07:09 +0000"},      // the request log's form
      {"%Y|%C|%y|%m|%d|%e|%j", "2017|20|17|05|04| 4|124"},
      {"%H|%k|%I|%l|%p|%P|%M|%S|%N", "13|13|01| 1|PM|pm|07|09|042123400"},
      {"%A %a %B %b %h %u %w", "Thursday Thu May May May 4 4"},
      {"%s %D %R %:z", "1493903229 05/04/17 13:07 +00:00"},
      {"a%%b%n%t", "a%b\n\t"},
      {"%Q %-d %", "%Q %-d %"},  // unknown directives and a last "%" are copied
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(time.to_s(row.format), row.text);
  }
  EXPECT_EQ(Time::utc(1, 1, 1).to_s("%Y-%m-%d %A %j"), "0001-01-01 Monday 001");
  EXPECT_EQ(Time::utc(9999, 12, 31, 23, 59, 59).to_s("%F %T %j"), "9999-12-31 23:59:59 365");
  EXPECT_EQ(Time::utc(2016, 12, 31, 0, 0).to_s("%j %I %l %p"), "366 12 12 AM");
}

// The C library's strftime as the second opinion, on random instants of years
// 1000 to 9999 read in a zone with daylight saving (glibc does not pad %Y and %C
// to four and two digits before).
TEST(Time, AgreesWithStrftime) {
  Zone zone(BERLIN);
  const char* format = "%Y %C %y %m %d %e %j %H %k %I %l %M %S %p %P %A %a %B %b %h %u %w %z %s";
  std::mt19937_64 random(1493903229);
  // From 1000-01-01 00:00 UTC to one hour before the end of 9999 UTC: Berlin is an hour ahead in
  // winter, so a later instant would fall into the local year 10000.
  std::uniform_int_distribution<int64_t> seconds(-30610224000, 253402297199);
  for (int i = 0; i < 20000; ++i) {
    auto t = static_cast<std::time_t>(seconds(random));
    std::tm fields{};
    ASSERT_NE(localtime_r(&t, &fields), nullptr);
    char expected[256];
    // strftime() returns 0 when the text does not fit, and the buffer's contents are then
    // unspecified.
    ASSERT_GT(std::strftime(expected, sizeof expected, format, &fields), 0u);
    Time time = Time::from_unix(t).to_local();
    ASSERT_EQ(time.to_s(format), expected) << t;
  }
}

TEST(Time, LocalTimeCarriesZoneOffset) {
  struct Row {
    const char* zone;
    int month;
    std::string_view text;
  };
  // In a POSIX rule a name in angle brackets may hold digits and a sign, and the 3:30 after it
  // counts westwards, hence -03:30.
  const Row rows[] = {
      {BERLIN, 5, "2017-05-04 13:07:09 +0200 +02:00"},
      {BERLIN, 1, "2017-01-04 13:07:09 +0100 +01:00"},
      {"UTC0", 5, "2017-05-04 13:07:09 +0000 +00:00"},
      {"<-0330>3:30", 5, "2017-05-04 13:07:09 -0330 -03:30"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.zone);
    Zone zone(row.zone);
    Time time = Time::local(2017, row.month, 4, 13, 7, 9);
    EXPECT_EQ(time.to_s("%F %T %z %:z"), row.text);
    EXPECT_EQ(time.to_utc().to_s("%F %T"), Time::from_unix(time.to_unix()).to_s("%F %T"));
    EXPECT_EQ(time.to_utc(), time);  // the same instant, read elsewhere
  }
  Zone zone(BERLIN);
  EXPECT_EQ(Time::local(2017, 5, 4, 13).to_unix(), Time::utc(2017, 5, 4, 11).to_unix());
  // 02:30 does not exist that night. Read with the offset before the jump it is 01:30 UTC, which
  // is 03:30 in summer time.
  EXPECT_EQ(Time::local(2017, 3, 26, 2, 30).to_s("%T %z"), "03:30:00 +0200");  // skipped
  // Adding a span re-reads the offset: across the end of summer time.
  Time before = Time::local(2017, 10, 29, 1, 30);
  // 01:30 +0200 is 23:30 UTC; three hours later it is 02:30 UTC, or 03:30 +0100. Keeping the old
  // offset would give 04:30.
  EXPECT_EQ((before + Time::Span::from_seconds(3 * 3600)).to_s("%T %z"), "03:30:00 +0100");
  EXPECT_EQ(Time::utc(2017, 5, 4).to_local().to_s("%F %T %z"), "2017-05-04 02:00:00 +0200");
}

TEST(Time, RejectsInvalidFields) {
  struct Row {
    int year, month, day, hour, minute, second, nanosecond;
  };
  // Each row puts a single field just past its limit and leaves the others valid. Second 60 is
  // among them, so a leap second cannot be expressed.
  const Row rows[] = {
      {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0}, {2017, 0, 1, 0, 0, 0, 0},
      {2017, 13, 1, 0, 0, 0, 0}, {2017, 2, 29, 0, 0, 0, 0}, {2017, 4, 31, 0, 0, 0, 0},
      {2017, 1, 0, 0, 0, 0, 0},  {2017, 1, 1, 24, 0, 0, 0}, {2017, 1, 1, 0, 60, 0, 0},
      {2017, 1, 1, 0, 0, 60, 0}, {2017, 1, 1, 0, 0, 0, -1}, {2017, 1, 1, 0, 0, 0, 1'000'000'000},
      {2017, 1, 1, -1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << row.year << "-" << row.month << "-" << row.day << " " << row.hour << ":"
                 << row.minute << ":" << row.second << "." << row.nanosecond);
    EXPECT_THAT(
        [&] {
          (void)Time::utc(row.year, row.month, row.day, row.hour, row.minute, row.second,
                          row.nanosecond);
        },
        ThrowsMessage<ArgumentError>("Invalid time"));
  }
  // 2000 is a leap year because 400 divides it; 1900 is not, as 100 divides it and 400 does not.
  EXPECT_EQ(Time::utc(2016, 2, 29).to_s("%F"), "2016-02-29");
  EXPECT_EQ(Time::utc(2000, 2, 29).to_s("%F"), "2000-02-29");
  EXPECT_THROW((void)Time::utc(1900, 2, 29), ArgumentError);
}

TEST(Time, SpansCountTicksOfHundredNanoseconds) {
  Time start = Time::utc(2017, 5, 4, 13, 7, 9, 0);
  Time end = Time::utc(2017, 5, 4, 13, 7, 9, 1'234'600);
  Time::Span span = end - start;
  EXPECT_EQ(span.ticks(), 12'346);
  EXPECT_DOUBLE_EQ(span.milliseconds(), 1.2346);
  EXPECT_DOUBLE_EQ(span.microseconds(), 1234.6);
  EXPECT_DOUBLE_EQ(span.seconds(), 0.0012346);
  EXPECT_EQ(span.nanoseconds(), 1'234'600);
  EXPECT_EQ((start - end).ticks(), -12'346);
  EXPECT_EQ(start + span, end);
  EXPECT_EQ(end - span, start);
  EXPECT_LT(start, end);
  EXPECT_EQ(Time::Span::from_milliseconds(1).ticks(), 10'000);
  EXPECT_EQ(Time::Span::from_nanoseconds(250).ticks(), 2);
  EXPECT_EQ(Time::Span::from_seconds(0.25).milliseconds(), 250.0);
  EXPECT_EQ(Time::Span::from_seconds(2) + Time::Span::from_ticks(1),
            Time::Span::from_ticks(20'000'001));
  // Nanoseconds below a tick are dropped, towards the past.
  EXPECT_EQ(Time::utc(2017, 1, 1, 0, 0, 0, 199).nanosecond(), 100);
  // Half a second before the epoch: whole seconds round down to -1 and the fraction stays
  // positive, so %L shows 500.
  EXPECT_EQ(Time::from_unix(-1, 500'000'000).to_s("%F %T.%L %s"), "1969-12-31 23:59:59.500 -1");
  EXPECT_EQ(Time::from_unix(1'500'000'000).to_unix(), 1'500'000'000);
}

TEST(Time, ClocksAdvance) {
  Time::Span monotonic = Time::monotonic();
  Time before = Time::now();
  Time utc = Time::utc_now();
  Time after = Time::now();
  EXPECT_LE(before, after);
  EXPECT_LE(before, utc);
  EXPECT_LE(monotonic, Time::monotonic());
  EXPECT_LT(after - before, Time::Span::from_seconds(1));
  EXPECT_EQ(utc.offset(), 0);
  // now() reads the local zone at this instant.
  auto seconds = static_cast<std::time_t>(before.to_unix());
  std::tm fields{};
  localtime_r(&seconds, &fields);
  EXPECT_EQ(before.offset(), fields.tm_gmtoff);
}

}  // namespace
