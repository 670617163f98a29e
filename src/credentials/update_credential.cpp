#include "credentials/update_credential.h"

#include "console/frame.h"
#include "store/header_journal.h"
#include "store/library_file.h"
#include "store/password_verifier.h"

namespace desk {
namespace {

[[noreturn]] void reportUpdateFailure(Console& console) {
  console.writeLine("\n\t\t\tFacing issue while updating password");
  endRun(1);
}

}  // namespace

void updateCredential(Console& console) {
  CredentialHeader header;
  TextField<kPasswordSize> password{};
  headMessage(console, "Update Credential");

  // Tried before the prompts, so that a missing file is reported at once;
  // opened and locked only once both lines are in, so that no other window
  // waits while this one is typing.
  if (!checkDataFile(File::Access::ReadWrite).ok()) endRunFileNotOpened(console);

  // Any line, an empty one included, is taken, but for one that holds a NUL:
  // the login's text would end there, and no line typed without the NUL
  // would ever match it again. Such a line is asked for again.
  for (;;) {
    console.write("\n\n\t\t\tNew Username:");
    console.discardPendingInput();
    header.username.fill('\0');
    if (console.readLine(header.username) == ReadResult::EndOfInput) endRunAtEndOfInput();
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

  // All of the screen is shown before any wait for the lock, and the slow
  // digest is made before it is taken.
  if (!console.flush()) endRun(1);
  File file;
  if (!lockDataFile(File::Access::ReadWrite, file, lockWaitNotice(console)).ok()) endRunFileNotOpened(console);
  // The new header is written over the old one in place, guarded by a
  // journal, so the records are never copied and the file stays the same
  // file: a link to it, its owner and its other names are kept.
  if (!verifierMade || !writeHeaderInPlace(file, encodeCredentialHeader(header)).ok()) {
    (void)file.close();  // the failure is reported; only the lock is let go
    reportUpdateFailure(console);
  }
  if (!file.close().ok()) reportUpdateFailure(console);

  console.write("\n\t\t\tYour Password has been changed successfully");
  console.write("\n\t\t\ttLogin Again:");
  console.discardPendingInput();
  if (console.readCharacter() == ReadResult::EndOfInput) endRunAtEndOfInput();
  endRun(1);
}

}  // namespace desk
