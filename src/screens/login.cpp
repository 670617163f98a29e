#include "screens/login.h"

#include <optional>
#include <string>
#include <string_view>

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

// The password is checked even for a wrong username, so that the time
// taken does not tell which of the two was wrong.
bool matches(const CredentialHeader& stored, std::string_view username, std::string_view password) {
  const bool passwordMatched = passwordMatches(stored.password, password);
  // A header without a username text admits nobody, not even a typed line
  // whose text is empty too (one that starts with a NUL).
  return passwordMatched && !fieldText(stored.username).empty() && username == fieldText(stored.username);
}

}  // namespace

bool loginAdmits(const Console& console, const CredentialHeader& stored, std::string_view username,
                 std::string_view password) {
  if (matches(stored, username, password)) return true;
  std::optional<std::string> oldUsername = console.inConsoleCodePage(username);
  std::optional<std::string> oldPassword = console.inConsoleCodePage(password);
  // The same bytes would only fail again.
  const bool another = oldUsername && oldPassword && (*oldUsername != username || *oldPassword != password);
  const bool admitted = another && matches(stored, *oldUsername, *oldPassword);
  if (oldPassword) wipeSecret(oldPassword->data(), oldPassword->size());
  return admitted;
}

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

    const bool admitted = bothRead && loginAdmits(console, stored, fieldText(username), fieldText(password));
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
