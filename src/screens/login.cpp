#include "screens/login.h"

#include "screens/frame.h"
#include "screens/main_menu.h"
#include "register/password_verifier.h"

namespace desk {
namespace {

CredentialHeader readStoredCredentials(Console& console, BookRegister& books) {
  CredentialHeader stored;
  // A register that opens but cannot be read (a folder of the data file's
  // name, a disk error) is as unusable as one that does not open.
  if (!books.readLogin(stored).ok()) endRunFileNotOpened(console);
  return stored;
}

}  // namespace

void refuseLogin(Console& console) {
  headMessage(console, "Login");
  endRunFileNotOpened(console);
}

void login(Console& console, BookRegister& books) {
  constexpr int kAttempts = 4;
  headMessage(console, "Login");
  const CredentialHeader stored = readStoredCredentials(console, books);

  TextField<kUsernameSize> username{};
  TextField<kPasswordSize> password{};
  for (int failures = 0; failures < kAttempts; ++failures) {
    username.fill('\0');
    password.fill('\0');
    // Neither read discards pending input: the rest of a long username line
    // is taken as the password at once.
    console.write("\n\n\n\t\t\t\tUsername:");
    bool bothRead = console.readLine(username, LineRecall::Never) == ReadResult::Taken;
    console.write("\n\t\t\t\tPassword:");
    bothRead = console.readHiddenLine(password) == ReadResult::Taken && bothRead;

    // The password is checked even for a wrong username, so that the time
    // taken does not tell which of the two was wrong.
    bool admitted = bothRead && passwordMatches(stored.password, fieldText(password));
    // A header without a username text admits nobody, not even a typed line
    // whose text is empty too (one that starts with a NUL).
    admitted = admitted && !fieldText(stored.username).empty() && fieldText(username) == fieldText(stored.username);
    wipeSecret(password.data(), password.size());
    if (admitted) menu(console, books);

    console.writeLine("\t\t\t\tLogin Failed Enter Again Username & Password\n");
  }
  headMessage(console, "Login Failed");
  console.write("\t\t\t\tSorry,Unknown User.");
  console.waitForKey();
  console.clearScreen();
}

}  // namespace desk
