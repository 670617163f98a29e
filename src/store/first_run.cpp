#include "store/first_run.h"

#include "console/frame.h"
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

// A set-up file is only ever written by the program that holds its lock and
// has checked, holding it, that the name still refers to the file locked.
// Whoever finds one therefore waits for its lock: the set-up of another
// window that is writing it ends soon, and a set-up that was killed holds no
// lock any more, so what is left of it is removed.
Status removeLeftoverSetUpFile() {
  if (!nameExists(kSetUpFile)) return Status::success();
  File leftover;
  Status opened = File::open(kSetUpFile, File::Access::ReadOnly, leftover);
  // Another account's file is not this program's to remove.
  if (opened.kind() == Status::Kind::AccessDenied) return opened;
  // Not a regular file (a FIFO or a dangling link, say): no set-up writes it.
  if (!opened.ok()) return removeName(kSetUpFile);
  Status status = leftover.lockExclusive();
  FileIdentity locked;
  FileIdentity named;
  if (status.ok()) status = leftover.identity(locked);
  if (status.ok()) {
    Status underName = identityOfName(kSetUpFile, named);
    if (underName.ok() && named == locked) {
      status = removeName(kSetUpFile);
    } else if (!underName.ok() && underName.kind() != Status::Kind::NotFound) {
      // A name that cannot be looked at is not known to be gone; trying
      // again would only find it again.
      status = underName;
    }
  }
  (void)leftover.close();
  return status;
}

// Creates a fresh set-up file and locks it (see above). Fails without a word
// where no file can be made, as when the folder cannot be written.
Status createSetUpFile(File& out) {
  for (;;) {
    Status status = removeLeftoverSetUpFile();
    if (!status.ok()) return status;
    File created;
    status = File::createNew(kSetUpFile, kDataFilePermissions, created);
    // Taken again at once: by another window's set-up, whose end is waited
    // for on the next round.
    if (status.kind() == Status::Kind::AlreadyExists) continue;
    if (!status.ok()) return status;
    status = created.lockExclusive();
    FileIdentity locked;
    FileIdentity named;
    if (status.ok()) status = created.identity(locked);
    if (status.ok()) status = identityOfName(kSetUpFile, named);
    if (status.ok() && named == locked) {
      out = std::move(created);
      return Status::success();
    }
    // Removed as a leftover between its creation and the lock, or not known
    // to be this program's (the lock or a look at it failed): start again.
    // The next round removes this file as a leftover, under its lock, so a
    // failure here leaves nothing behind; one that persists ends the rounds
    // there.
  }
}

// Removes the set-up file's name while its lock is still held. A signal stops
// removing it just before: once removed, the name may be another window's,
// and a name left by a signal in between is removed by the next start.
void removeSetUpFile() {
  removeOnSignal(nullptr);
  (void)removeName(kSetUpFile);
}

// Puts the header in place as a whole data file, never over a file that
// another window has put there first, and never leaving a data file with
// less than its header. The header is written and synced under the set-up
// file's name, then linked to the data file's name; a kill at any moment
// leaves no data file or a whole one, and at most a set-up file that the
// next start removes.
void createDataFile(Console& console, const CredentialHeader& header) {
  // All of the screen is shown before any wait for another window's set-up.
  if (!console.flush()) endRun(1);
  File file;
  if (!createSetUpFile(file).ok()) return;
  removeOnSignal(kSetUpFile);
  const HeaderBytes bytes = encodeCredentialHeader(header);
  Status status = file.writeAt(0, bytes.data(), bytes.size());
  if (status.ok()) status = file.sync();
  bool placed = false;
  if (status.ok()) {
    status = placeWithoutReplacing(kSetUpFile, LIBRARY_FILE);
    placed = status.ok();
    if (status.kind() == Status::Kind::AlreadyExists) {
      // Another window finished its set-up first; its login is the desk's.
      removeSetUpFile();
      (void)file.close();
      return;
    }
  }
  if (status.ok()) {
    removeOnSignal(nullptr);
    status = removeName(kSetUpFile);
  }
  if (status.ok()) status = syncWorkingFolder();
  if (!status.ok()) {
    // Nobody else can have changed the data file yet: its lock is still
    // this program's.
    if (placed) (void)removeName(LIBRARY_FILE);
    removeSetUpFile();
    (void)file.close();
    reportCreationFailure(console);
  }
  if (!file.close().ok()) reportCreationFailure(console);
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

  createDataFile(console, header);
}

}  // namespace desk
