#include "screens/update_credential.h"

#include "screens/frame.h"
#include "register/password_verifier.h"

namespace desk {

void updateCredential(Console& console, BookRegister& books) {
  CredentialHeader header;
  TextField<kPasswordSize> password{};
  headMessage(console, "Update Credential");

  // Tried before the prompts, so that a missing register is reported at
  // once; changed only once both lines are in (book_register.h, design
  // note 1).
  if (!books.opens(BookRegister::Purpose::ReplacingLogin).ok()) endRunFileNotOpened(console);

  // Any line, an empty one included, is taken, but for one that holds a NUL:
  // the login's text would end there, and no line typed without the NUL
  // would ever match it again. Such a line is asked for again.
  for (;;) {
    console.write("\n\n\t\t\tNew Username:");
    console.discardPendingInput();
    header.username.fill('\0');
    if (console.readLine(header.username, LineRecall::Never) == ReadResult::EndOfInput) endRunAtEndOfInput();
    if (!console.lastLineHeldNul()) break;
    console.write(kUsernameHeldNul);
  }
  for (;;) {
    console.write("\n\n\t\t\tNew Password:");
    console.discardPendingInput();
    if (console.readHiddenLine(password) == ReadResult::EndOfInput) endRunAtEndOfInput();
    if (!console.lastLineHeldNul()) break;
    wipeSecret(password.data(), password.size());
    console.write(kPasswordHeldNul);
  }

  bool verifierMade = makePasswordVerifier(fieldText(password), header.password);
  wipeSecret(password.data(), password.size());

  // All of the screen is shown before any wait for another window, and the
  // slow digest is made before the register is touched.
  if (!console.flush()) endRun(1);
  if (!verifierMade) endRunFacingIssue(console, "updating password");
  switch (books.replaceLogin(header, waitNotice(console)).kind) {
    case RegisterOutcome::Kind::Done:
      break;
    case RegisterOutcome::Kind::WriteFailed:
      endRunFacingIssue(console, "updating password");
    default:
      endRunFileNotOpened(console);
  }

  console.write("\n\t\t\tYour Password has been changed successfully");
  console.write("\n\t\t\ttLogin Again:");
  console.discardPendingInput();
  if (console.readCharacter() == ReadResult::EndOfInput) endRunAtEndOfInput();
  endRun(1);
}

}  // namespace desk
