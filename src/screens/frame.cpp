/*
 * Draws the frame the screens share and words the reports that end a run, writing everything
 * through the Console it is given and keeping no state between calls. welcomeMessage builds on
 * headMessage, which clears the window, draws the banner and hands the title to
 * printMessageCenter. The wait notices write nothing when made: they only package callbacks that
 * show and erase a line later.
 */
#include "screens/frame.h"

#include <string>

namespace desk {
namespace {

constexpr std::size_t kCentringWidth = 78;
constexpr std::string_view kBannerTitle = "Lending Desk Book Register for Console";
constexpr std::string_view kPublisherAddress = "www.lending-desk.example.org";

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

}  // namespace

void printMessageCenter(Console& console, std::string_view text) {
  // The comparison guards the unsigned subtraction, which would wrap to a huge margin for a longer
  // text. "MAIN MENU" has 9 characters, so it gets (78 - 9) / 2 = 34 blanks.
  std::size_t margin = text.size() < kCentringWidth ? (kCentringWidth - text.size()) / 2 : 0;
  console.write("\t\t\t");
  console.write(repeated(' ', margin));
  console.write(text);
}

void headMessage(Console& console, std::string_view title) {
  const std::string hashes = repeated('#', 75);
  const std::string emptyBannerLine = "\n\t\t\t" + repeated('#', 12) + repeated(' ', 51) + repeated('#', 12);
  console.clearScreen();
  console.write("\t\t\t" + hashes);
  console.write(emptyBannerLine);
  // The blanks depend on the title's length: 12 + 6 + 38 + 7 + 12 makes the 75 columns of the
  // other rows, so a new title needs new counts.
  console.write("\n\t\t\t" + repeated('#', 12) + repeated(' ', 6) + std::string(kBannerTitle) +
                repeated(' ', 7) + repeated('#', 12));
  console.write(emptyBannerLine);
  console.write("\n\t\t\t" + hashes);
  console.writeLine("\n\t\t\t" + repeated('-', 75));
  printMessageCenter(console, title);
  console.write("\n\t\t\t" + repeated('-', 76));
}

void welcomeMessage(Console& console) {
  constexpr std::string_view kStars = "\n\t\t\t  **-**-**-**-**-**-**-**-**-**-**-**-**-**-**-**-**-**-**";
  constexpr std::string_view kDashes = "\n\t\t\t        =-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=";
  headMessage(console, kPublisherAddress);
  console.writeLine("\n\n\n\n");
  console.writeLine(kStars);
  console.write(kDashes);
  console.write("\n\t\t\t        =                 WELCOME                   =");
  console.write("\n\t\t\t        =                   TO                      =");
  console.write("\n\t\t\t        =                 LIBRARY                   =");
  console.write("\n\t\t\t        =               MANAGEMENT                  =");
  console.write("\n\t\t\t        =                 SYSTEM                    =");
  console.write(kDashes);
  console.writeLine(kStars);
  console.write("\n\n\n\t\t\t Enter any key to continue.....");
  console.waitForKey();
}

namespace {

// The callbacks outlive this call: console is held by reference and line as a view, so both must
// last as long as the notice. The callers here pass string literals.
WaitNotice noticeSaying(Console& console, std::string_view line) {
  WaitNotice notice;
  notice.begun = [&console, line] { console.showNotice(line); };
  notice.ended = [&console] { console.eraseNotice(); };
  return notice;
}

}  // namespace

WaitNotice waitNotice(Console& console) {
  return noticeSaying(console, "\t\t\tWaiting for another desk to finish with the data file...");
}

WaitNotice serverWaitNotice(Console& console) {
  return noticeSaying(console, "\t\t\tWaiting for the server to answer...");
}

// An empty lead continues from the cursor, as viewBooks asks for after its listing.
void endRunFacingIssue(Console& console, std::string_view doing, std::string_view lead) {
  console.write(lead);
  console.write("Facing issue while ");
  console.writeLine(doing);
  endRun(1);
}

void endRunFileNotOpened(Console& console, std::string_view lead) {
  console.write(lead);
  console.writeLine("File is not opened");
  endRun(1);
}

}  // namespace desk
