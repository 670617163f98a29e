// Centring, the frame that starts every screen, the welcome screen's key
// wait, and how a clear and an erase reach the output.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "screens/frame.h"
#include "memory_console.h"

namespace desk::testing {
namespace {

#include "case_label.h"

// Runs one drawing function on a fresh console and returns what reached its output. The flush
// comes before the output is read, so text still held by the console is counted too.
std::string shownBy(void (*draw)(Console&, std::string_view), std::string_view text) {
  MemoryConsole mc;
  draw(mc.console, text);
  EXPECT_TRUE(mc.console.flush());
  return mc.output.shown;
}

// The blanks are those expected between the three tabs and the text.
struct CentringCase {
  const char* label;
  std::string text;
  std::size_t blanks;
};

// The expected blanks are (78 - length) / 2 rounded down: the 9 characters of MAIN MENU leave 69,
// so 34. From 77 characters on there are none, and 79 checks that a text wider than the line does
// not make the count wrap below zero.
const CentringCase kCentringCases[] = {
    {"Empty", "", 39},
    {"OneCharacter", "x", 38},
    {"MainMenu", "MAIN MENU", 34},
    {"AddNewBooks", "ADD NEW BOOKS", 32},
    {"SeventySix", std::string(76, 'a'), 1},
    {"SeventySeven", std::string(77, 'a'), 0},
    {"SeventyEight", std::string(78, 'a'), 0},
    {"SeventyNine", std::string(79, 'a'), 0},
};

class PrintMessageCenter : public ::testing::TestWithParam<CentringCase> {};

TEST_P(PrintMessageCenter, WritesTabsBlanksAndTextOnly) {
  const CentringCase& c = GetParam();
  EXPECT_EQ(shownBy(printMessageCenter, c.text), "\t\t\t" + std::string(c.blanks, ' ') + c.text);
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PrintMessageCenter, ::testing::ValuesIn(kCentringCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Splits at each line break and keeps what follows the last one, even if empty. A text ending in a
// line break therefore gives one more, empty line, which is how a stray break after the title's
// rule would show up.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

TEST(HeadMessage, ClearsThenDrawsBannerAndCentredTitle) {
  const std::string clear = "\x1b[H\x1b[2J\x1b[3J";
  std::string shown = shownBy(headMessage, "MAIN MENU");
  // Fatal on a mismatch, since the substr below would throw if the output were shorter than the
  // clear sequence.
  ASSERT_EQ(shown.substr(0, clear.size()), clear);

  const std::string tabs = "\t\t\t";
  const std::string hashes(75, '#');
  const std::string side(12, '#');
  const std::string empty = tabs + side + std::string(51, ' ') + side;
  const std::vector<std::string> expected = {
      tabs + hashes,
      empty,
      tabs + side + std::string(6, ' ') + "Lending Desk Book Register for Console" + std::string(7, ' ') + side,
      empty,
      tabs + hashes,
      tabs + std::string(75, '-'),
      tabs + std::string(34, ' ') + "MAIN MENU",
      tabs + std::string(76, '-'),  // last: no line break after it
  };
  EXPECT_EQ(linesOf(shown.substr(clear.size())), expected);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(expected[i].size(), 3u + 75u) << "banner line " << i;
}

TEST(WelcomeMessage, WaitsForAKeyOnceTheScreenIsShownAndTakesNoInput) {
  MemoryConsole mc("admin\n", Delivery::LineByLine);
  welcomeMessage(mc.console);
  ASSERT_EQ(mc.input.calls(), std::vector<std::string>{"key"});
  // The screen as it stood when the key was asked for, so a prompt drawn or flushed only after the
  // wait would fail here.
  const std::string& shown = mc.input.events[0].shown;
  EXPECT_EQ(shown.rfind(shownBy(headMessage, "www.lending-desk.example.org"), 0), 0u);
  const std::string prompt = "\n\n\n\t\t\t Enter any key to continue.....";
  ASSERT_GE(shown.size(), prompt.size());
  EXPECT_EQ(shown.substr(shown.size() - prompt.size()), prompt);
  std::array<char, 10> field{};
  // The typed line is still there whole, so the key wait consumed none of it.
  EXPECT_EQ(mc.console.readLine(field), ReadResult::Taken);
  EXPECT_STREQ(field.data(), "admin\n");
}

// How the screen is cleared, or the waiting line erased, between two texts.
struct ScreenControlCase {
  const char* label;
  void (*control)(Console&);
  std::string sequence;  // at a terminal
  std::string mark;      // where the output is drawn by calls
  std::size_t writes;    // at a terminal, from "before" to "after"
};

const ScreenControlCase kScreenControlCases[] = {
    {"Clear", [](Console& console) { console.clearScreen(); }, "\x1b[H\x1b[2J\x1b[3J", "<clear>", 1},
    {"Erase", [](Console& console) { console.eraseLine(); }, "\r\x1b[K", "<erase>", 1},
    // The waiting line's end, as every changing screen erases it: shown at
    // once, with what stood before it.
    {"LockWaitEnded", [](Console& console) { waitNotice(console).ended(); }, "\r\x1b[K", "<erase>", 2},
};

class ScreenControl : public ::testing::TestWithParam<ScreenControlCase> {};

// At a terminal the sequence joins the text queued around it and goes out in
// the same write: a flush of its own would be one more write to the screen.
TEST_P(ScreenControl, AtATerminalIsQueuedWithTheTextAroundIt) {
  const ScreenControlCase& c = GetParam();
  MemoryConsole mc;
  mc.console.write("before");
  c.control(mc.console);
  mc.console.write("after");
  ASSERT_TRUE(mc.console.flush());
  EXPECT_EQ(mc.output.shown, "before" + c.sequence + "after");
  EXPECT_EQ(mc.output.writes, c.writes);
}

// An output drawn by calls, as a console without escape sequences is: it
// writes what is queued before it acts.
class DrawnByCalls final : public MemoryOutput {
 public:
  bool clearScreen(OutputBuffer& queued) override { return queued.flush() && mark("<clear>"); }
  bool eraseLine(OutputBuffer& queued) override { return queued.flush() && mark("<erase>"); }

 private:
  bool mark(std::string_view what) {
    shown.append(what);
    return true;
  }
};

TEST_P(ScreenControl, ByCallsComesAfterWhatWasQueuedAndBeforeWhatFollows) {
  const ScreenControlCase& c = GetParam();
  DrawnByCalls output;
  MemoryInput input(output);
  Console console(input, output);
  console.write("before");
  c.control(console);
  console.write("after");
  ASSERT_TRUE(console.flush());
  EXPECT_EQ(output.shown, "before" + c.mark + "after");
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenControl, ::testing::ValuesIn(kScreenControlCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
