#include "credentials/update_credential.h"

#include "console/frame.h"
#include "store/library_file.h"
#include "store/password_verifier.h"
#include "store/replacement_file.h"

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

  // Neither entry is checked: any line, an empty one included, is taken.
  console.write("\n\n\t\t\tNew Username:");
  console.discardPendingInput();
  if (console.readLine(header.username) == ReadResult::EndOfInput) endRunAtEndOfInput();
  console.write("\n\n\t\t\tNew Password:");
  console.discardPendingInput();
  if (console.readHiddenLine(password) == ReadResult::EndOfInput) endRunAtEndOfInput();

  bool verifierMade = makePasswordVerifier(fieldText(password), header.password);
  wipeSecret(password.data(), password.size());

  // All of the screen is shown before any wait for the lock, and the slow
  // digest is made before it is taken.
  if (!console.flush()) endRun(1);
  File file;
  if (!lockDataFile(File::Access::ReadWrite, file, lockWaitNotice(console)).ok()) endRunFileNotOpened(console);
  // The new header goes into a whole new file that replaces this one, so the
  // header comes out old or new whatever the disk does. The file is opened
  // for writing only so that one the desk may not change is refused.
  if (!verifierMade || !replaceHeader(file, encodeCredentialHeader(header)).ok()) reportUpdateFailure(console);
  (void)file.close();  // nothing was written through it, and it is replaced: only the lock goes

  console.write("\n\t\t\tYour Password has been changed successfully");
  console.write("\n\t\t\ttLogin Again:");
  console.discardPendingInput();
  if (console.readCharacter() == ReadResult::EndOfInput) endRunAtEndOfInput();
  endRun(1);
}

}  // namespace desk
