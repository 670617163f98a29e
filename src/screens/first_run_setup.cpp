#include "screens/first_run_setup.h"

#include "screens/frame.h"
#include "register/password_verifier.h"

namespace desk {
namespace {

constexpr std::size_t kLongestUsername = kUsernameSize - 2;  // room for the line break and a NUL
constexpr std::size_t kLongestPassword = kPasswordSize - 2;

// A line that fitted whole (it ends in its line break) with 1 to `longest`
// characters before the break.
bool isWholeLineOfLength(std::string_view text, std::size_t longest) {
  return text.size() >= 2 && text.size() <= longest + 1 && text.back() == '\n';
}

template <std::size_t N>
void readSetUpLine(Console& console, TextField<N>& field, bool hidden) {
  console.discardPendingInput();
  field.fill('\0');
  ReadResult result = hidden ? console.readHiddenLine(field) : console.readLine(field, LineRecall::Never);
  if (result == ReadResult::EndOfInput) endRunAtEndOfInput();
}

// One line that names what keeps set-up from making its register.
std::string obstacleText(const SetUpObstacle& obstacle) {
  switch (obstacle.kind) {
    case SetUpObstacle::Kind::FolderNotWritable:
      return "\n\n\t\t\tThis folder cannot be written, so no data file can be set up here.";
    case SetUpObstacle::Kind::Obstructed:
      return obstacle.obstruction.by == Obstruction::By::Folder
                 ? "\n\n\t\t\tA folder named " + obstacle.obstruction.name + " blocks the set-up."
                 : "\n\n\t\t\t" + obstacle.obstruction.name + " is another account's and blocks the set-up.";
    case SetUpObstacle::Kind::None:
      break;
  }
  return {};
}

[[noreturn]] void reportCreationFailure(Console& console) { endRunFacingIssue(console, "creating file"); }

}  // namespace

void setUpOnFirstRun(Console& console, BookRegister& books) {
  if (books.exists()) return;

  headMessage(console, "First Run Setup");
  // Found before anything is asked: a login typed in vain, then a refusal
  // on every start, would tell the operator nothing.
  if (const SetUpObstacle obstacle = books.findSetUpObstacle(); obstacle.any()) {
    console.writeLine(obstacleText(obstacle));
    endRun(1);
  }
  console.write("\n\n\t\t\tNo library data file was found. Choose the login for this desk.");

  CredentialHeader header;
  for (;;) {
    console.write("\n\n\t\t\tNew Username:");
    readSetUpLine(console, header.username, false);
    if (console.lastLineHeldNul()) {
      console.write(kUsernameHeldNul);
      continue;
    }
    if (isWholeLineOfLength(fieldText(header.username), kLongestUsername)) break;
    console.write("\n\t\t\tUsername must be 1 to 28 characters.");
  }

  TextField<kPasswordSize> password{};
  TextField<kPasswordSize> repeated{};
  for (;;) {
    console.write("\n\t\t\tNew Password:");
    readSetUpLine(console, password, true);
    if (console.lastLineHeldNul()) {
      console.write(kPasswordHeldNul);
      continue;
    }
    if (!isWholeLineOfLength(fieldText(password), kLongestPassword)) {
      console.write("\n\t\t\tPassword must be 1 to 18 characters.");
      continue;
    }
    console.write("\n\t\t\tRepeat Password:");
    readSetUpLine(console, repeated, true);
    // A repeat that held a NUL is refused as a repeat that differs: its text
    // ends at the NUL, and the first entry held none.
    if (!console.lastLineHeldNul() && fieldText(repeated) == fieldText(password)) break;
    console.write("\n\t\t\tPasswords do not match. Please enter again.");
  }
  bool verifierMade = makePasswordVerifier(fieldText(password), header.password);
  wipeSecret(password.data(), password.size());
  wipeSecret(repeated.data(), repeated.size());
  if (!verifierMade) reportCreationFailure(console);

  // All of the screen is shown before any wait for another window's set-up.
  if (!console.flush()) endRun(1);
  // A file that could not be made is left to the login to report.
  switch (books.setUp(header, waitNotice(console))) {
    case SetUpOutcome::Failed:
      reportCreationFailure(console);
    case SetUpOutcome::TakenMeanwhile:
      // Another window finished its set-up first; its login is the desk's,
      // and the one typed here was not stored. Said before the welcome
      // screen, which clears the window, so it waits for a key.
      console.writeLine("\n\n\t\t\tThe desk was set up meanwhile in another window: its login is the one to use.");
      console.write("\t\t\t Enter any key to continue.....");
      console.waitForKey();
      return;
    case SetUpOutcome::Created:
    case SetUpOutcome::NothingWritten:
      return;
  }
}

}  // namespace desk
