// The frame that starts every screen, the welcome screen, and the report
// that several screens end the run with.
//
// headMessage() clears the window, draws the banner and centres the screen's
// title under it. The frame ends without a line break: a screen's next text
// that does not begin with one stands right after the frame's last dashes.
#pragma once

#include <string_view>

#include "console/console.h"
#include "base/wait_notice.h"

namespace desk {

// Three tabs, then the text centred in a width of 78 columns (the remainder
// of an odd margin dropped; a text of 78 characters or more gets no blanks).
// No line break follows.
void printMessageCenter(Console& console, std::string_view text);

void headMessage(Console& console, std::string_view title);

// The first screen after start-up; returns after one key press.
void welcomeMessage(Console& console);

// "File is not opened" after `lead` (Search's starts it on a fresh indented
// line), a line break, then the end of the run with status 1.
[[noreturn]] void endRunFileNotOpened(Console& console, std::string_view lead = {});

// "Facing issue while <doing>" after `lead`, a line break, then the end of
// the run with status 1: how a screen says that its operation failed.
inline constexpr std::string_view kIndentedLine = "\n\t\t\t";
[[noreturn]] void endRunFacingIssue(Console& console, std::string_view doing, std::string_view lead = kIndentedLine);

// The refusals of a login line that held a NUL (Ctrl-@ types one), at set-up
// and at Update: each is followed by its prompt again.
inline constexpr std::string_view kUsernameHeldNul = "\n\t\t\tUsername must not hold a NUL character (Ctrl-@).";
inline constexpr std::string_view kPasswordHeldNul = "\n\t\t\tPassword must not hold a NUL character (Ctrl-@).";
// What a screen shows while it waits for another desk's work on the
// register: once the wait has lasted a second, one line saying so, written
// from the cursor's place (or on the line below, where the cursor stands
// after text); once the lock is taken, that text is erased and the cursor
// is back where the line began, so that the screen goes on as it would have
// without the wait. Nothing at all is written when no wait is that long.
WaitNotice waitNotice(Console& console);
// The same for a wait on the register's server that has gone two seconds
// without an answer, on any screen: "Waiting for the server to answer...".
WaitNotice serverWaitNotice(Console& console);

}  // namespace desk
