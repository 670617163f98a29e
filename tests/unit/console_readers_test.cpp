// The console readers: each reader over a table of inputs, delivered by the
// system in one chunk, line by line, or byte by byte, with the same results.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "memory_console.h"

namespace desk::testing {
namespace {

#include "case_label.h"

using ::testing::Combine;
using ::testing::Values;
using ::testing::ValuesIn;

// Each parameterized suite below is combined with these three, so one table row becomes a test per
// delivery with the same expectation. A reader that depends on where the system cuts the input
// then fails under one delivery's name and passes under the others.
constexpr Delivery kAllDeliveries[] = {Delivery::AllAtOnce, Delivery::LineByLine, Delivery::ByteByByte};

// Fills fields before a read so that bytes a read must not touch show; no
// test input holds this byte.
constexpr char kUntouched = '\x7f';

// Reads one line into a field of `size` bytes and returns what was stored
// before the terminating NUL, or nothing at the end of the input. Fails the
// test when bytes after the NUL were touched, or anything at all at the end.
std::optional<std::string> takeLine(Console& console, std::size_t size, bool hidden = false) {
  // The field has exactly the size under test, and the reader gets it as a whole, so the room for
  // the terminating NUL counts within `size`.
  std::vector<char> field(size, kUntouched);
  ReadResult result = hidden ? console.readHiddenLine(field) : console.readLine(field);
  if (result == ReadResult::EndOfInput) {
    // The whole field is compared, so even a lone NUL written at the end of the input fails the
    // test.
    EXPECT_EQ(std::string(field.begin(), field.end()), std::string(size, kUntouched)) << "field changed at end";
    return std::nullopt;
  }
  EXPECT_EQ(result, ReadResult::Taken);
  // The scan runs from the back because the stored text may itself hold NULs, which a search for
  // the first NUL would take for the end. For a taken line of "a\0b\0\n" in a field of 10, six
  // bytes are written (an a, four NULs and the terminator), so `end` stops at 6 and five bytes are
  // returned.
  std::size_t end = size;
  while (end > 0 && field[end - 1] == kUntouched) --end;
  // The test for 0 comes first, since a reader that wrote nothing would otherwise make `end - 1`
  // index before the field.
  if (end == 0 || field[end - 1] != '\0') {
    ADD_FAILURE() << "no NUL after the stored bytes";
    return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // The last byte written is the terminator, so it is left off; a field of one byte gives an empty
  // string here, which differs from the nullopt of the end of the input.
  return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(end - 1));
}

// Everything still to come, line by line.
std::string rest(Console& console) {
  // The pieces are joined without a mark between them, so a line longer than 4095 bytes would
  // still come out whole. The loop ends only at the end of the input, which leaves the console
  // used up: callers do this last.
  std::string all;
  while (std::optional<std::string> line = takeLine(console, 4096)) all += *line;
  return all;
}

// ---- read line and read hidden line ---------------------------------------

struct LineCase {
  // The label becomes part of the test's name, where GoogleTest takes only letters, digits and
  // underscores and wants no name twice.
  const char* label;
  std::string input;
  // The field's full size; the reader can store one byte less, because the NUL takes the last.
  std::size_t size;
  std::optional<std::string> stored;  // nothing: the read meets the end of the input
  // As the line reader returns it, so a CR LF still pending in the input is written here as an LF.
  std::string rest;
};

// With a size of 5, "abcdefg\n" stores "abcd" and leaves "efg\n". "ab\0cdefg\n" also gives up four
// bytes, but the c comes after the NUL and is stored as a NUL, so "defg\n" is left. Inputs with a
// NUL are built with an explicit length, since a string made from the bare literal would stop at
// the first one.
const LineCase kLineCases[] = {
    {"Fits", "abc\nxyz\n", 10, "abc\n", "xyz\n"},
    {"TooLongLeavesRestPending", "abcdefg\nxyz\n", 5, "abcd", "efg\nxyz\n"},
    {"LineOfSizeMinusOneLeavesLineBreak", "abcd\nxyz\n", 5, "abcd", "\nxyz\n"},
    {"LineWithBreakOfSizeMinusOneFits", "abc\nxyz\n", 5, "abc\n", "xyz\n"},
    {"EmptyLine", "\nxyz\n", 10, "\n", "xyz\n"},
    // A typed NUL ends the text: the line is still taken to its line break,
    // but nothing after the NUL is stored.
    {"TextEndsAtTheFirstNul", std::string("a\0b\0\n", 5) + "x\n", 10, std::string(5, '\0').replace(0, 1, "a"), "x\n"},
    {"NulFirstStoresOnlyNuls", std::string("\0b\n", 3) + "x\n", 10, std::string(3, '\0'), "x\n"},
    {"NulInALongLineLeavesTheRestPending", std::string("ab\0cdefg\n", 9), 5, std::string("ab\0\0", 4), "defg\n"},
    {"LastLineWithoutBreak", "abc", 10, "abc", ""},
    // A CR LF ends the line as an LF does and is stored as that LF, however
    // the system cuts the input; a CR alone is an ordinary character.
    {"CrLfIsALineBreak", "abc\r\nxyz\r\n", 10, "abc\n", "xyz\n"},
    {"CrLfAtTheFieldsEndIsTheLineBreakLeftPending", "abcd\r\nxyz\n", 5, "abcd", "\nxyz\n"},
    {"LoneCrIsACharacter", "a\rb\r\r\n", 10, "a\rb\r\n", ""},
    {"CrAtTheEndOfTheInputStays", "abc\r", 10, "abc\r", ""},
    {"FieldOfOneByteTakesNothing", "abc\n", 1, "", "abc\n"},
    {"EndOfInputLeavesFieldUntouched", "", 10, std::nullopt, ""},
};

// The bool picks the hidden reader, which has to store and leave the same bytes as the plain one.
class ReadLine : public ::testing::TestWithParam<std::tuple<LineCase, Delivery, bool>> {};

// What is left is checked as well as what was stored, so a reader that drops the overflow of a
// long line fails even when its field is right.
TEST_P(ReadLine, StoresUpToSizeMinusOneAndLeavesTheRest) {
  const auto& [c, delivery, hidden] = GetParam();
  MemoryConsole mc(c.input, delivery);
  EXPECT_EQ(takeLine(mc.console, c.size, hidden), c.stored);
  EXPECT_EQ(rest(mc.console), c.rest);
}

// All three parameters go into the name; leaving one out would give several tests the same name,
// which GoogleTest refuses.
INSTANTIATE_TEST_SUITE_P(Cases, ReadLine, Combine(ValuesIn(kLineCases), ValuesIn(kAllDeliveries), Values(false, true)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  deliveryName(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) ? "_Hidden" : "_Plain");
                         });

// ---- read character ---------------------------------------------------------

struct CharacterCase {
  const char* label;
  std::string input;
  // The reader reports only this result and not the character, so `rest` is what shows that
  // exactly one was consumed.
  ReadResult result;
  std::string rest;
};

const CharacterCase kCharacterCases[] = {
    {"TakesOne", "ab\ncd\n", ReadResult::Taken, "b\ncd\n"},
    {"TakesALineBreak", "\ncd\n", ReadResult::Taken, "cd\n"},
    {"EndOfInput", "", ReadResult::EndOfInput, ""},
};

class ReadCharacter : public ::testing::TestWithParam<std::tuple<CharacterCase, Delivery>> {};

// An input of "ab\n" must leave "b\n": the remainder of the line stays pending until a later read
// or a discard takes it.
TEST_P(ReadCharacter, TakesOneCharacter) {
  const auto& [c, delivery] = GetParam();
  MemoryConsole mc(c.input, delivery);
  EXPECT_EQ(mc.console.readCharacter(), c.result);
  EXPECT_EQ(rest(mc.console), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadCharacter, Combine(ValuesIn(kCharacterCases), ValuesIn(kAllDeliveries)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  deliveryName(std::get<1>(info.param));
                         });

// ---- discard pending input --------------------------------------------------

struct DiscardCase {
  const char* label;
  std::string input;
  // A function and not a fixed read, because each reader leaves the console in a different state
  // for the discard to deal with; an empty function stands for no read at all.
  std::function<void(Console&)> before;  // the read that takes a line first
  std::string rest;                      // what the reads after the discard get
};

// The line itself is ignored, as the row's `rest` is what counts, but takeLine still checks the
// field's bounds on the way.
void readInto(Console& console, std::size_t size) { (void)takeLine(console, size); }
// The result is ignored on purpose: the table uses this both where a number is taken and where
// "xyz" gives no match.
void readSigned(Console& console) {
  std::int32_t value = 0;
  (void)console.readNumber(value);
}

// In the short read, a field of 3 takes "ab", and the discard drops "cdef\n". A failed number read
// takes no text, yet its line counts as begun, so "xyz\n" goes as a whole. After "\n\n7 x\n" the
// two empty lines were skipped by the read and " x\n" is dropped. Where the read already took the
// line break, the next line must survive.
const DiscardCase kDiscardCases[] = {
    {"NothingTakenYet", "abc\ndef\n", [](Console&) {}, "abc\ndef\n"},
    {"RestOfAShortRead", "abcdef\nnext\n", [](Console& c) { readInto(c, 3); }, "next\n"},
    {"NothingAfterAWholeLine", "abc\ndef\n", [](Console& c) { readInto(c, 10); }, "def\n"},
    {"LineOfAFailedNumberRead", "xyz\nnext\n", readSigned, "next\n"},
    {"RestAfterANumber", "12 34\n56\n", readSigned, "56\n"},
    {"LineBreakAfterANumber", "12\n34\n", readSigned, "34\n"},
    {"LineOfANumberAfterEmptyLines", "\n\n7 x\nnext\n", readSigned, "next\n"},
    {"RestAfterACharacter", "ab\ncd\n", [](Console& c) { (void)c.readCharacter(); }, "cd\n"},
    {"NothingAfterALineBreakCharacter", "\ncd\n", [](Console& c) { (void)c.readCharacter(); }, "cd\n"},
    {"RestAfterADate", "1/2/2024 junk\nnext\n",
     [](Console& c) {
       DateFields date;
       (void)c.readDate(date);
     },
     "next\n"},
    {"LastLineWithoutBreak", "abc", [](Console& c) { readInto(c, 2); }, ""},
};

class DiscardPendingInput : public ::testing::TestWithParam<std::tuple<DiscardCase, Delivery>> {};

// The discard must stop at the current line's break. Under AllAtOnce the following lines may
// already lie in the buffer, and clearing all of it would lose them.
TEST_P(DiscardPendingInput, ThrowsAwayOnlyTheRestOfTheTakenLine) {
  const auto& [c, delivery] = GetParam();
  MemoryConsole mc(c.input, delivery);
  c.before(mc.console);
  mc.console.discardPendingInput();
  EXPECT_EQ(rest(mc.console), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscardPendingInput, Combine(ValuesIn(kDiscardCases), ValuesIn(kAllDeliveries)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  deliveryName(std::get<1>(info.param));
                         });

TEST(DiscardPendingInputAlone, WaitsForNoLineWhenNoneIsTaken) {
  MemoryConsole mc("abc\n", Delivery::LineByLine);
  mc.console.discardPendingInput();
  // Checked before rest(), which fetches and would fill the list. A discard that fetched here
  // would keep a user at the keyboard waiting for a line nobody asked for.
  EXPECT_TRUE(mc.input.events.empty());
  EXPECT_EQ(rest(mc.console), "abc\n");
}

// ---- read number --------------------------------------------------------------

struct NumberCase {
  const char* label;
  std::string input;
  // Chooses the readNumber overload, and also the prefix of the test's name, which keeps labels
  // found in both halves of the table, such as Plain, apart.
  bool isUnsigned;
  ReadResult result;
  // Sixty-four bits, so that one field holds both the negative signed results and the unsigned
  // ones above 2147483647.
  std::int64_t value;               // the target afterwards; it starts at 99
  // Left open for "-x", so the table does not settle whether a sign without digits is consumed.
  std::optional<std::string> rest;  // nothing: not checked
};

// No row that takes a number expects 99, so a target that was never stored to cannot pass for a
// result.
constexpr std::int64_t kStart = 99;
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kUintMax = std::numeric_limits<std::uint32_t>::max();

// Signed values outside the range become the nearest limit, and all their digits are consumed.
// Unsigned input may carry a minus and wraps: "-5" gives 4294967296 - 5 = 4294967291, which is
// kUintMax - 4, and "-4294967295" gives 1. A magnitude above the largest clamps before any
// wrapping, so "-4294967296" gives kUintMax and not 0.
const NumberCase kNumberCases[] = {
    {"Plain", "42\n", false, ReadResult::Taken, 42, "\n"},
    {"CharacterAfterStaysPending", "42x y\n", false, ReadResult::Taken, 42, "x y\n"},
    {"BlankAfterStaysPending", "1 2\n", false, ReadResult::Taken, 1, " 2\n"},
    {"SkipsWhiteSpaceAndEmptyLines", " \t\n\n\r\n  -17\n", false, ReadResult::Taken, -17, "\n"},
    {"PlusSign", "+5\n", false, ReadResult::Taken, 5, "\n"},
    {"LeadingZeros", "007\n", false, ReadResult::Taken, 7, "\n"},
    {"NumberWithoutLineBreakAtEnd", "12", false, ReadResult::Taken, 12, ""},
    {"NoNumberKeepsTargetAndText", "abc\n", false, ReadResult::NoMatch, kStart, "abc\n"},
    {"NoNumberAfterWhiteSpace", "\n  x1\n", false, ReadResult::NoMatch, kStart, "x1\n"},
    {"SignWithoutDigits", "-x\n", false, ReadResult::NoMatch, kStart, std::nullopt},
    {"EndOfInput", "", false, ReadResult::EndOfInput, kStart, ""},
    {"EndOfInputAfterWhiteSpace", " \n\n ", false, ReadResult::EndOfInput, kStart, ""},
    {"Largest", "2147483647\n", false, ReadResult::Taken, kIntMax, "\n"},
    {"Smallest", "-2147483648\n", false, ReadResult::Taken, kIntMin, "\n"},
    {"TooLargeClamps", "2147483648\n", false, ReadResult::Taken, kIntMax, "\n"},
    {"TooSmallClamps", "-2147483649\n", false, ReadResult::Taken, kIntMin, "\n"},
    {"HugeIsTakenWhole", "123456789012345678901234567890 x\n", false, ReadResult::Taken, kIntMax, " x\n"},
    {"HugeNegative", "-123456789012345678901234567890\n", false, ReadResult::Taken, kIntMin, "\n"},

    {"Plain", "42\n", true, ReadResult::Taken, 42, "\n"},
    {"SkipsWhiteSpaceAndEmptyLines", "\n \n\t7,\n", true, ReadResult::Taken, 7, ",\n"},
    {"PlusSign", "+5\n", true, ReadResult::Taken, 5, "\n"},
    {"MinusOneIsTwosComplement", "-1\n", true, ReadResult::Taken, kUintMax, "\n"},
    {"MinusFiveIsTwosComplement", "-5\n", true, ReadResult::Taken, kUintMax - 4, "\n"},
    {"MinusLargestIsOne", "-4294967295\n", true, ReadResult::Taken, 1, "\n"},
    {"Largest", "4294967295\n", true, ReadResult::Taken, kUintMax, "\n"},
    {"TooLargeClamps", "4294967296\n", true, ReadResult::Taken, kUintMax, "\n"},
    {"TooLargeNegativeClamps", "-4294967296\n", true, ReadResult::Taken, kUintMax, "\n"},
    {"HugeIsTakenWhole", "99999999999999999999999\n", true, ReadResult::Taken, kUintMax, "\n"},
    {"NoNumberKeepsTargetAndText", "x\n", true, ReadResult::NoMatch, kStart, "x\n"},
    {"EndOfInput", "\n", true, ReadResult::EndOfInput, kStart, ""},
};

class ReadNumber : public ::testing::TestWithParam<std::tuple<NumberCase, Delivery>> {};

TEST_P(ReadNumber, TakesAnOptionallySignedDecimal) {
  const auto& [c, delivery] = GetParam();
  MemoryConsole mc(c.input, delivery);
  std::int64_t value;
  ReadResult result;
  // The target's type selects the overload, so each branch needs a variable of its own; both are
  // then widened without loss into `value` for a single comparison.
  if (c.isUnsigned) {
    std::uint32_t target = kStart;
    result = mc.console.readNumber(target);
    value = target;
  } else {
    std::int32_t target = kStart;
    result = mc.console.readNumber(target);
    value = target;
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(value, c.value);
  if (c.rest) {
    EXPECT_EQ(rest(mc.console), *c.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadNumber, Combine(ValuesIn(kNumberCases), ValuesIn(kAllDeliveries)),
                         [](const auto& info) {
                           // The labels alone repeat between the signed and unsigned rows, hence
                           // the prefix.
                           const NumberCase& c = std::get<0>(info.param);
                           return std::string(c.isUnsigned ? "Unsigned" : "Signed") + c.label + "_" +
                                  deliveryName(std::get<1>(info.param));
                         });

// ---- read date ------------------------------------------------------------------

struct DateCase {
  const char* label;
  std::string input;
  // The number of fields converted, from 0 to 3, or -1 when the input ends before any number
  // begins.
  int converted;
  // A field the reader did not reach keeps its -9, a value that no row's input contains.
  DateFields fields;  // afterwards; each starts at -9
  std::string rest;
};

// White space, line breaks included, is skipped before a number but not before a slash: "5/\n6/7"
// gives three fields, while "1 /2/3" stops after the first and leaves " /2/3". A slash is consumed
// before the next number is tried, so "5/x/7" leaves "x/7". An end after "5/" returns 1, not -1,
// because one field was converted.
const DateCase kDateCases[] = {
    {"AllThree", "12/5/2024\n", 3, {12, 5, 2024}, "\n"},
    {"WhiteSpaceBeforeEachNumber", "  1/ 2/\t3\n", 3, {1, 2, 3}, "\n"},
    {"LineBreakBeforeANumber", "5/\n6/7\n", 3, {5, 6, 7}, "\n"},
    {"EmptyLinesBeforeTheFirst", "\n\n 5/6/7\n", 3, {5, 6, 7}, "\n"},
    {"Signs", "-1/+2/-3\n", 3, {-1, 2, -3}, "\n"},
    {"BlankBeforeSlashStops", "1 /2/3\n", 1, {1, -9, -9}, " /2/3\n"},
    {"DayAndMonthOnly", "29/2\n", 2, {29, 2, -9}, "\n"},
    {"MismatchAfterSlashStays", "5/x/7\n", 1, {5, -9, -9}, "x/7\n"},
    {"OtherSeparator", "5-6-7\n", 1, {5, -9, -9}, "-6-7\n"},
    {"FourthFieldStaysPending", "1/2/3/4\n", 3, {1, 2, 3}, "/4\n"},
    {"NoNumber", "x\n", 0, {-9, -9, -9}, "x\n"},
    {"EndAfterSlash", "5/", 1, {5, -9, -9}, ""},
    {"EndBeforeTheFirst", "", -1, {-9, -9, -9}, ""},
    {"EndAfterWhiteSpace", "  \n\n", -1, {-9, -9, -9}, ""},
};

class ReadDate : public ::testing::TestWithParam<std::tuple<DateCase, Delivery>> {};

// Only the conversion is tested, not the calendar: "-1/+2/-3" counts as three fields.
TEST_P(ReadDate, ConvertsUpToTheFirstMismatch) {
  const auto& [c, delivery] = GetParam();
  MemoryConsole mc(c.input, delivery);
  DateFields date{-9, -9, -9};
  EXPECT_EQ(mc.console.readDate(date), c.converted);
  EXPECT_EQ(date.day, c.fields.day);
  EXPECT_EQ(date.month, c.fields.month);
  EXPECT_EQ(date.year, c.fields.year);
  EXPECT_EQ(rest(mc.console), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadDate, Combine(ValuesIn(kDateCases), ValuesIn(kAllDeliveries)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  deliveryName(std::get<1>(info.param));
                         });

// ---- hidden input, key waits, flushing, end of input ------------------------------

TEST(ReadHiddenLine, HidesOnlyWhileFetching) {
  MemoryConsole mc("user\npass\n", Delivery::LineByLine);
  EXPECT_EQ(takeLine(mc.console, 20), "user\n");
  EXPECT_EQ(takeLine(mc.console, 20, true), "pass\n");
  // The first line is fetched openly. The second is not in the buffer yet, so hiding starts just
  // before its fetch and ends right after it.
  EXPECT_EQ(mc.input.calls(), (std::vector<std::string>{"fetch", "hide", "fetch", "show"}));
  EXPECT_FALSE(mc.input.hidden);
}

// One fetch brings both lines, so the hidden read is served from the buffer and has no reason to
// touch the echo.
TEST(ReadHiddenLine, LineFetchedEarlierNeedsNoHiding) {
  MemoryConsole mc("user\npass\n", Delivery::AllAtOnce);
  EXPECT_EQ(takeLine(mc.console, 20), "user\n");
  EXPECT_EQ(takeLine(mc.console, 20, true), "pass\n");
  EXPECT_EQ(mc.input.calls(), std::vector<std::string>{"fetch"});
}

// The show must follow even when the fetch brings nothing, or the terminal would be left hiding
// what is typed.
TEST(ReadHiddenLine, ShowsAgainAtEndOfInput) {
  MemoryConsole mc("", Delivery::LineByLine);
  EXPECT_EQ(takeLine(mc.console, 20, true), std::nullopt);
  EXPECT_EQ(mc.input.calls(), (std::vector<std::string>{"hide", "fetch", "show"}));
  EXPECT_FALSE(mc.input.hidden);
}

// The fake sees the Console's own input buffer, where fetched bytes lie.
TEST(ReadHiddenLine, WipesTheTakenBytesFromTheBuffer) {
  MemoryConsole mc("secret\nnext\n", Delivery::AllAtOnce);
  EXPECT_EQ(takeLine(mc.console, 20, true), "secret\n");
  // Twelve is "secret\n" (7) plus "next\n" (5). This is an ASSERT because the next line reads that
  // many bytes through the pointer.
  ASSERT_EQ(mc.input.lastFetchCount, 12u);
  // Looked at before rest(), whose reads go on using the same buffer. Just the taken line is
  // zeroed; the five bytes still pending must stay readable.
  EXPECT_EQ(std::string(mc.input.lastFetchAt, 12), std::string(7, '\0') + "next\n");
  EXPECT_EQ(rest(mc.console), "next\n");
}

TEST(ReadHiddenLine, DiscardWipesTheRestOfAHiddenLine) {
  MemoryConsole mc("secretword\nnext\n", Delivery::AllAtOnce);
  EXPECT_EQ(takeLine(mc.console, 4, true), "sec");
  // The field of 4 takes "sec"; "retword\n" was never handed out, so the discard has to clear it,
  // which makes 11 zeroed bytes together with the first three.
  mc.console.discardPendingInput();
  ASSERT_EQ(mc.input.lastFetchCount, 16u);
  EXPECT_EQ(std::string(mc.input.lastFetchAt, 16), std::string(11, '\0') + "next\n");
  EXPECT_EQ(rest(mc.console), "next\n");
}

TEST(WaitForKey, TakesNothingFromTheInput) {
  MemoryConsole mc("ab\ncd\n", Delivery::LineByLine);
  mc.console.waitForKey();
  EXPECT_EQ(mc.console.readCharacter(), ReadResult::Taken);
  mc.console.waitForKey();
  EXPECT_EQ(rest(mc.console), "b\ncd\n");
  // The one character needs the fetch of "ab\n". The second key wait fetches nothing, and rest()
  // then uses up the "b\n" it has before fetching "cd\n" and the end.
  EXPECT_EQ(mc.input.calls(), (std::vector<std::string>{"key", "fetch", "key", "fetch", "fetch"}));
}

TEST(Write, IsOnTheScreenBeforeEachReadAndKeyWait) {
  MemoryConsole mc("name\n7\npass\n", Delivery::LineByLine);
  Console& console = mc.console;
  console.write("A:");
  (void)takeLine(console, 20);
  console.write("B:");
  std::int32_t number = 0;
  EXPECT_EQ(console.readNumber(number), ReadResult::Taken);
  console.discardPendingInput();
  console.writeLine("C:");
  (void)takeLine(console, 20, true);
  console.clearScreen();
  console.waitForKey();
  using Event = MemoryInput::Event;
  // Each event pairs a call with all the text on the screen at that moment, so output still held
  // back would show as a missing prompt. "C:" is there before the hide, not just before the fetch.
  // The discard adds no event, as the break after 7 is already buffered. The last row ends in the
  // sequences for cursor home, clear screen and clear scrollback.
  EXPECT_EQ(mc.input.events, (std::vector<Event>{{"fetch", "A:"},
                                                  {"fetch", "A:B:"},
                                                  {"hide", "A:B:C:\n"},
                                                  {"fetch", "A:B:C:\n"},
                                                  {"show", "A:B:C:\n"},
                                                  {"key", "A:B:C:\n\x1b[H\x1b[2J\x1b[3J"}}));
}

TEST(EndOfInput, StaysEndedForEveryReader) {
  // A system that would hand out more after reporting the end.
  MemoryConsole mc(std::vector<std::string>{"a\n", "12", "", "b\n"});
  Console& console = mc.console;
  EXPECT_EQ(takeLine(console, 10), "a\n");
  std::int32_t number = 0;
  // "12" has no line break, so the reader must fetch again to learn whether more digits follow.
  // That fetch meets the empty chunk, and the end is known from here on.
  EXPECT_EQ(console.readNumber(number), ReadResult::Taken);
  EXPECT_EQ(number, 12);

  EXPECT_EQ(takeLine(console, 10), std::nullopt);
  EXPECT_EQ(takeLine(console, 10, true), std::nullopt);
  EXPECT_EQ(console.readCharacter(), ReadResult::EndOfInput);
  EXPECT_EQ(console.readNumber(number), ReadResult::EndOfInput);
  // Given a value of its own, like the date below, so that a reader storing anything at the end of
  // the input is caught.
  std::uint32_t unsignedNumber = 5;
  EXPECT_EQ(console.readNumber(unsignedNumber), ReadResult::EndOfInput);
  DateFields date{1, 2, 3};
  EXPECT_EQ(console.readDate(date), -1);
  console.discardPendingInput();
  EXPECT_EQ(number, 12);
  EXPECT_EQ(unsignedNumber, 5u);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.year, 3);
  // The three are "a\n", "12" and the empty chunk. None of the reads after that, nor the discard,
  // may ask the system again, or "b\n" would turn up.
  EXPECT_EQ(mc.input.calls(), (std::vector<std::string>{"fetch", "fetch", "fetch"}));
}

}  // namespace
}  // namespace desk::testing
