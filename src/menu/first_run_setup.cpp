#include "menu/first_run_setup.h"

#include "console/frame.h"
#include "store/first_run.h"
#include "store/library_file.h"
#include "store/password_verifier.h"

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
  ReadResult result = hidden ? console.readHiddenLine(field) : console.readLine(field);
  if (result == ReadResult::EndOfInput) endRunAtEndOfInput();
}

[[noreturn]] void reportCreationFailure(Console& console) {
  console.writeLine("\n\t\t\tFacing issue while creating file");
  endRun(1);
}

}  // namespace

void init(Console& console) {
  // What a set-up killed at its very end may have left beside a whole data
  // file; any other leftover is removed by the next set-up.
  (void)removeLeftoverSetUpFile();
  if (isFileExists(LIBRARY_FILE)) return;

  headMessage(console, "First Run Setup");
  console.write("\n\n\t\t\tNo library data file was found. Choose the login for this desk.");

  CredentialHeader header;
  for (;;) {
    console.write("\n\n\t\t\tNew Username:");
    readSetUpLine(console, header.username, false);
    if (isWholeLineOfLength(fieldText(header.username), kLongestUsername)) break;
    console.write("\n\t\t\tUsername must be 1 to 28 characters.");
  }

  TextField<kPasswordSize> password{};
  TextField<kPasswordSize> repeated{};
  for (;;) {
    console.write("\n\t\t\tNew Password:");
    readSetUpLine(console, password, true);
    if (!isWholeLineOfLength(fieldText(password), kLongestPassword)) {
      console.write("\n\t\t\tPassword must be 1 to 18 characters.");
      continue;
    }
    console.write("\n\t\t\tRepeat Password:");
    readSetUpLine(console, repeated, true);
    if (fieldText(repeated) == fieldText(password)) break;
    console.write("\n\t\t\tPasswords do not match. Please enter again.");
  }
  bool verifierMade = makePasswordVerifier(fieldText(password), header.password);
  wipeSecret(password.data(), password.size());
  wipeSecret(repeated.data(), repeated.size());
  if (!verifierMade) reportCreationFailure(console);

  // All of the screen is shown before any wait for another window's set-up.
  if (!console.flush()) endRun(1);
  // A file that could not be made, or another window's that stands under
  // the name, is left to the login to report or to admit.
  if (createDataFile(header, lockWaitNotice(console)) == DataFileCreation::Failed) reportCreationFailure(console);
}

}  // namespace desk
