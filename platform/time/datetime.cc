#include "platform/time/datetime.h"

#include <array>
#include <optional>

namespace platform::time {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;
constexpr std::uint32_t kNanosPerMilli = 1'000'000;
constexpr std::uint32_t kNanosPerMicro = 1'000;
constexpr int kFractionDigits = 9;  // nanoseconds; digits beyond are read and dropped

// The reader's failure texts.
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTrailing = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kImpossible = "no possible date and time matching input";
constexpr const char* kNotEnough = "input is not enough for unique date and time";

Unexpected<std::string> fail(const char* text) { return Unexpected(std::string(text)); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a % b < 0) != (b < 0)) ? q - 1 : q;
}

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(std::int64_t year, unsigned month) {
  constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

void append_digits(std::string& out, std::uint64_t value, int width) {
  char buffer[20];
  int length = 0;
  do {
    buffer[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = length; i < width; ++i) out += '0';
  while (length > 0) out += buffer[--length];
}

// The accepted text, as a list of steps the reader walks in order:
//
//   YYYY "-" MM "-" DD ("T" | "t" | blank) hh ":" mm ":" ss ["." digits] offset
//   offset = "Z" | "z" | ("+" | "-") hh ":" mm
//
// Blanks between the parts are skipped. Each number has a fixed width of
// digits and a range; a number outside its range fails at once, before the
// rest of the text is looked at. The fraction has 1 or more digits, of which
// the first nine count. A text that stops where the offset should begin is
// well-formed but names no single instant.
enum class Step { Number, Literal, DateTimeSeparator, Fraction, Offset };
enum Field { kYear, kMonth, kDay, kHour, kMinute, kSecond, kFieldCount };

struct FormatItem {
  Step step;
  Field field = kYear;  // Number only
  int width = 0;
  unsigned min = 0;
  unsigned max = 0;
  char literal = 0;  // Literal only
};

constexpr FormatItem kRfc3339[] = {
    {Step::Number, kYear, 4, 0, 9999},
    {Step::Literal, kYear, 0, 0, 0, '-'},
    {Step::Number, kMonth, 2, 1, 12},
    {Step::Literal, kYear, 0, 0, 0, '-'},
    {Step::Number, kDay, 2, 1, 31},
    {Step::DateTimeSeparator},
    {Step::Number, kHour, 2, 0, 23},
    {Step::Literal, kYear, 0, 0, 0, ':'},
    {Step::Number, kMinute, 2, 0, 59},
    {Step::Literal, kYear, 0, 0, 0, ':'},
    {Step::Number, kSecond, 2, 0, 59},
    {Step::Fraction},
    {Step::Offset},
};

constexpr unsigned kMaxOffsetHours = 23;  // a whole day or more is refused

class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view text) : text_(text) {}

  Expected<UtcDateTime, std::string> read() {
    bool first = true;
    for (const FormatItem& item : kRfc3339) {
      // The fraction belongs to the seconds, and the separator may itself be
      // a blank, so neither skips blanks before it.
      if (!first && item.step != Step::Fraction && item.step != Step::DateTimeSeparator) skip_blanks();
      first = false;
      switch (item.step) {
        case Step::Number:
          fields_[item.field] = TRY(number(item.width, item.min, item.max));
          break;
        case Step::Literal:
          TRY(literal(item.literal));
          break;
        case Step::DateTimeSeparator:
          TRY(date_time_separator());
          break;
        case Step::Fraction:
          TRY(fraction());
          break;
        case Step::Offset:
          TRY(offset());
          break;
      }
    }
    if (position_ != text_.size()) return fail(kTrailing);
    return resolve();
  }

 private:
  bool at_end() const { return position_ == text_.size(); }
  char peek() const { return text_[position_]; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void skip_blanks() {
    while (!at_end() && peek() == ' ') ++position_;
  }

  Expected<unsigned, std::string> number(int width, unsigned min, unsigned max) {
    unsigned value = 0;
    for (int i = 0; i < width; ++i) {
      if (at_end()) return fail(kTooShort);
      if (!is_digit(peek())) return fail(kInvalid);
      value = value * 10 + static_cast<unsigned>(peek() - '0');
      ++position_;
    }
    if (value < min || value > max) return fail(kOutOfRange);
    return value;
  }

  Expected<void, std::string> literal(char expected) {
    if (at_end()) return fail(kTooShort);
    if (peek() != expected) return fail(kInvalid);
    ++position_;
    return {};
  }

  Expected<void, std::string> date_time_separator() {
    if (at_end()) return fail(kTooShort);
    char c = peek();
    if (c != 'T' && c != 't' && c != ' ') return fail(kInvalid);
    ++position_;
    return {};
  }

  Expected<void, std::string> fraction() {
    if (at_end() || peek() != '.') return {};
    ++position_;
    if (at_end()) return fail(kTooShort);
    if (!is_digit(peek())) return fail(kInvalid);
    std::uint32_t scale = kNanosPerSecond;
    int digits = 0;
    for (; !at_end() && is_digit(peek()); ++position_) {
      if (digits == kFractionDigits) continue;
      ++digits;
      scale /= 10;
      nanos_ += static_cast<std::uint32_t>(peek() - '0') * scale;
    }
    return {};
  }

  Expected<void, std::string> offset() {
    if (at_end()) return {};  // no offset: resolve() tells
    char sign = peek();
    if (sign == 'Z' || sign == 'z') {
      ++position_;
      offset_seconds_ = 0;
      return {};
    }
    if (sign != '+' && sign != '-') return fail(kInvalid);
    ++position_;
    unsigned hours = TRY(number(2, 0, kMaxOffsetHours));
    TRY(literal(':'));
    unsigned minutes = TRY(number(2, 0, 59));
    std::int64_t seconds = static_cast<std::int64_t>(hours) * 3600 + static_cast<std::int64_t>(minutes) * 60;
    offset_seconds_ = sign == '-' ? -seconds : seconds;
    return {};
  }

  Expected<UtcDateTime, std::string> resolve() const {
    if (!offset_seconds_) return fail(kNotEnough);
    std::int64_t year = fields_[kYear];
    if (fields_[kDay] > days_in_month(year, fields_[kMonth])) return fail(kImpossible);
    std::int64_t days = days_from_civil(year, fields_[kMonth], fields_[kDay]);
    std::int64_t local = days * kSecondsPerDay + static_cast<std::int64_t>(fields_[kHour]) * 3600 +
                         static_cast<std::int64_t>(fields_[kMinute]) * 60 + fields_[kSecond];
    // The text shows local time at the offset; UTC is the local time minus it.
    return UtcDateTime{local - *offset_seconds_, nanos_};
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::array<unsigned, kFieldCount> fields_{};
  std::uint32_t nanos_ = 0;
  std::optional<std::int64_t> offset_seconds_;
};

}  // namespace

UtcDateTime UtcDateTime::from_unix_millis(std::int64_t millis) {
  // Floor division written so that no intermediate overflows at the ends of
  // the 64-bit range.
  std::int64_t seconds = millis / 1000;
  std::int64_t remainder = millis % 1000;
  if (remainder < 0) {
    remainder += 1000;
    seconds -= 1;
  }
  return {seconds, static_cast<std::uint32_t>(remainder) * kNanosPerMilli};
}

// Civil-date arithmetic over 400-year eras of 146097 days, with years that
// start on 1 March so that the leap day falls at the end of a year.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  std::int64_t era = floor_div(year, 400);
  std::int64_t year_of_era = year - era * 400;                                          // [0, 399]
  std::int64_t shifted_month = month > 2 ? month - 3 : month + 9;                       // [0, 11], March first
  std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + static_cast<std::int64_t>(day) - 1;  // [0, 365]
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  std::int64_t era = floor_div(days, 146097);
  std::int64_t day_of_era = days - era * 146097;                                                    // [0, 146096]
  std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;  // [0, 399]
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // [0, 365]
  std::int64_t month_index = (5 * day_of_year + 2) / 153;                                           // [0, 11], March first
  day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

void append_rfc3339(std::string& out, const UtcDateTime& time) {
  // Written without days * kSecondsPerDay, which overflows at the low end.
  std::int64_t days = floor_div(time.seconds, kSecondsPerDay);
  std::int64_t second_of_day = time.seconds % kSecondsPerDay;
  if (second_of_day < 0) second_of_day += kSecondsPerDay;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);

  if (year < 0 || year > 9999) {
    out += year < 0 ? '-' : '+';
    append_digits(out, year < 0 ? static_cast<std::uint64_t>(-year) : static_cast<std::uint64_t>(year), 4);
  } else {
    append_digits(out, static_cast<std::uint64_t>(year), 4);
  }
  out += '-';
  append_digits(out, month, 2);
  out += '-';
  append_digits(out, day, 2);
  out += 'T';
  append_digits(out, static_cast<std::uint64_t>(second_of_day / 3600), 2);
  out += ':';
  append_digits(out, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  out += ':';
  append_digits(out, static_cast<std::uint64_t>(second_of_day % 60), 2);
  if (time.nanos != 0) {
    out += '.';
    if (time.nanos % kNanosPerMilli == 0) {
      append_digits(out, time.nanos / kNanosPerMilli, 3);
    } else if (time.nanos % kNanosPerMicro == 0) {
      append_digits(out, time.nanos / kNanosPerMicro, 6);
    } else {
      append_digits(out, time.nanos, 9);
    }
  }
  out += 'Z';
}

std::string format_rfc3339(const UtcDateTime& time) {
  std::string out;
  append_rfc3339(out, time);
  return out;
}

std::size_t rfc3339_size(const UtcDateTime& time) {
  // The years 0000 to 9999: "YYYY-MM-DDTHH:MM:SSZ" and the fraction's dot
  // and digits.
  constexpr std::int64_t kFirstSecondOfYear0 = -62167219200;
  constexpr std::int64_t kLastSecondOfYear9999 = 253402300799;
  if (time.seconds >= kFirstSecondOfYear0 && time.seconds <= kLastSecondOfYear9999) {
    if (time.nanos == 0) return 20;
    if (time.nanos % kNanosPerMilli == 0) return 24;
    if (time.nanos % kNanosPerMicro == 0) return 27;
    return 30;
  }
  // Other years are written with a sign and as many digits as they take.
  thread_local std::string text;
  text.clear();
  append_rfc3339(text, time);
  return text.size();
}

Expected<UtcDateTime, std::string> parse_rfc3339(std::string_view text) { return Rfc3339Reader(text).read(); }

}  // namespace platform::time
