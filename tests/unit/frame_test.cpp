// Centring, the frame that starts every screen, and the welcome screen's
// key wait.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/frame.h"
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

}  // namespace
}  // namespace desk::testing
