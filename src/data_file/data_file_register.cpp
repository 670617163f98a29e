#include "data_file/data_file_register.h"

#include <cstring>
#include <optional>

#include "data_file/first_run.h"
#include "data_file/header_journal.h"
#include "data_file/leftovers.h"
#include "data_file/library_file.h"
#include "data_file/replacement.h"

namespace desk {
namespace {

using Kind = RegisterOutcome::Kind;

RegisterOutcome failedWith(Kind kind, const Status& status) {
  return RegisterOutcome::failed(kind, status.reasonInWords());
}

RegisterOutcome refusedChange() {
  return RegisterOutcome::failed(Kind::NotOpened, "a data file named by its path is opened for reading only");
}

RegisterOutcome folderNotWritable(const std::string& scratchName) {
  return RegisterOutcome::failed(Kind::FolderNotWritable, "no file can be made in the folder of " + scratchName);
}

// A scratch file that could not be made: a folder that cannot be written,
// or a folder or another account's file under its name, has words of its
// own, since the data file is there and fine; a new file that could not
// be given the data file's group and bits, too; anything else is a data
// file that cannot be worked on.
RegisterOutcome scratchNotMade(const Status& status, const std::string& scratchName) {
  if (status.kind() == Status::Kind::NotKept) return failedWith(Kind::AccessNotKept, status);
  NameInfo standing;
  if (lookAtName(scratchName, standing).ok()) {
    if (standing.kind == NameInfo::Kind::Folder)
      return RegisterOutcome::obstructed({Obstruction::By::Folder, scratchName}, "a folder stands under " + scratchName);
    if (standing.kind != NameInfo::Kind::Nothing && !standing.ownedByThisAccount)
      return RegisterOutcome::obstructed({Obstruction::By::AnotherAccountsFile, scratchName},
                                         scratchName + " is another account's");
  }
  bool writable = true;
  if (status.kind() == Status::Kind::AccessDenied && folderOfNameIsWritable(scratchName, writable).ok() &&
      !writable) {
    return folderNotWritable(scratchName);
  }
  return failedWith(Kind::NotOpened, status);
}

// Whether a change could be made now, as far as can be told before it is:
// the lock file opens or can be made, and for a delete the folder where
// its new file is made may be written.
RegisterOutcome changeMayBeMade(BookRegister::Purpose purpose) {
  if (purpose == BookRegister::Purpose::Deleting) {
    std::string target;
    bool writable = true;
    Status status = nameLedTo(LIBRARY_FILE, target);
    if (status.ok()) status = folderOfNameIsWritable(target, writable);
    if (!status.ok()) return failedWith(Kind::NotOpened, status);
    if (!writable) return folderNotWritable(scratchNameBeside(target));
  }
  Status status = lockFileOpens();
  return status.ok() ? RegisterOutcome::done() : failedWith(Kind::NotOpened, status);
}

}  // namespace

DataFileRegister::DataFileRegister() : path_(LIBRARY_FILE), readOnly_(false) {}

DataFileRegister::DataFileRegister(std::string path) : path_(std::move(path)), readOnly_(true) {}

bool DataFileRegister::exists() {
  // One whose lock another window holds is that window's set-up at work, and
  // is not waited for: a set-up here waits for it only if it comes to make
  // its own file.
  if (!readOnly()) (void)removeLeftoverSetUpFile();
  return nameExists(path_);
}

SetUpObstacle DataFileRegister::findSetUpObstacle() { return desk::findSetUpObstacle(); }

SetUpOutcome DataFileRegister::setUp(const CredentialHeader& login, const WaitNotice& notice, std::string&) {
  // The desk's screen says in its own words what failed, and the data file
  // desk writes nothing on the standard error.
  if (readOnly()) return SetUpOutcome::NothingWritten;
  return createDataFile(login, notice);
}

bool DataFileRegister::putRightWhatKilledRunsLeft() { return readOnly() || desk::putRightWhatKilledRunsLeft(); }

RegisterOutcome DataFileRegister::opens(Purpose purpose) {
  if (purpose != Purpose::Reading && readOnly()) return refusedChange();
  // Add and the login's update write into the data file; Delete only reads
  // it, and puts a new file in its place.
  const bool writesInPlace = purpose == Purpose::Adding || purpose == Purpose::ReplacingLogin;
  File file;
  Status status = File::open(path_, writesInPlace ? File::Access::ReadWrite : File::Access::ReadOnly, file,
                             linksFollowed());
  if (status.ok()) status = file.close();
  if (!status.ok()) return failedWith(Kind::NotOpened, status);
  return purpose == Purpose::Reading ? RegisterOutcome::done() : changeMayBeMade(purpose);
}

File::Links DataFileRegister::linksFollowed() const {
  // The desk's data file is read and written through one name, so a link
  // under it is followed only as far as its maker could have changed the
  // register itself; a data file named by its path is only read.
  return readOnly() ? File::Links::OwnerMayRead : File::Links::OwnerMayReadAndWrite;
}

RegisterOutcome DataFileRegister::openToRead(File& file) {
  Status status = File::open(path_, File::Access::ReadOnly, file, linksFollowed());
  return status.ok() ? RegisterOutcome::done() : failedWith(Kind::NotOpened, status);
}

RegisterOutcome DataFileRegister::readLogin(CredentialHeader& login, std::size_t& loginBytes) {
  File file;
  if (RegisterOutcome opened = openToRead(file); !opened.ok()) return opened;
  HeaderBytes bytes;
  Status status = readHeaderBytes(file, bytes, loginBytes);
  if (status.ok()) status = file.close();
  if (!status.ok()) return failedWith(Kind::ReadFailed, status);
  login = decodeCredentialHeader(bytes);
  return RegisterOutcome::done();
}

RegisterOutcome DataFileRegister::replaceLogin(const CredentialHeader& login, const WaitNotice& notice) {
  if (readOnly()) return refusedChange();
  File file;
  Status status = lockDataFile(File::Access::ReadWrite, file, notice);
  if (!status.ok()) return failedWith(Kind::NotOpened, status);
  // The new header is written over the old one in place, guarded by a
  // journal, so the records are never copied and the file stays the same
  // file: a link to it, its owner and its other names are kept.
  status = writeHeaderInPlace(file, encodeCredentialHeader(login));
  if (!status.ok()) {
    (void)file.close();  // the failure is reported; only the lock is let go
    return failedWith(Kind::WriteFailed, status);
  }
  status = file.close();
  return status.ok() ? RegisterOutcome::done() : failedWith(Kind::WriteFailed, status);
}

RegisterOutcome DataFileRegister::appendRecord(const BookRecord& record, const WaitNotice& notice) {
  if (readOnly()) return refusedChange();
  File file;
  Status status = lockDataFile(File::Access::ReadWrite, file, notice);
  if (!status.ok()) return failedWith(Kind::NotOpened, status);
  // The record is on disk before the operation returns. A close that fails
  // after the sync is still reported, though the record is already safe.
  status = desk::appendRecord(file, encodeBookRecord(record));
  if (status.ok()) status = file.close();
  return status.ok() ? RegisterOutcome::done() : failedWith(Kind::WriteFailed, status);
}

RegisterOutcome DataFileRegister::forEachRecord(const RecordVisitor& visit, RegisterShape& shape) {
  File file;
  if (RegisterOutcome opened = openToRead(file); !opened.ok()) return opened;
  Status status = forEachRecordBlock(file, visit, shape);
  if (status.ok()) status = file.close();
  return status.ok() ? RegisterOutcome::done() : failedWith(Kind::ReadFailed, status);
}

namespace {

// The lock file of the desks that work on the data file `path`: the one
// beside it, when it has the data file's name; none for any other name.
std::optional<std::string> lockFileOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (base != LIBRARY_FILE) return std::nullopt;
  return path.substr(0, path.size() - base.size()) + kLockFile;
}

}  // namespace

RegisterOutcome DataFileRegister::readAtOneMoment(CredentialHeader& login, const RecordVisitor& visit,
                                                  RegisterShape& shape) {
  shape = {};
  // Every change of every desk takes this lock, so while it is held the
  // file is one state of the register: no append, delete or update is
  // half done. A read-only lending-register takes it as the desks do.
  File lock;
  File file;
  // No lock file is made beside a data file that is not there.
  if (!nameExists(path_)) return openToRead(file);
  if (const std::optional<std::string> lockFile = lockFileOf(path_)) {
    Status status = File::openLockFile(*lockFile, path_, kDataFilePermissions, lock);
    if (status.ok()) status = lock.lockExclusive({});
    if (!status.ok()) return failedWith(Kind::NotOpened, status);
  }
  if (RegisterOutcome opened = openToRead(file); !opened.ok()) return opened;
  HeaderBytes header;
  // An update cut short by a kill may have left a header of two logins,
  // which no desk would take: the journal beside the desk's own file tells.
  Status status = path_ == LIBRARY_FILE ? undoInterruptedUpdate(file, false) : Status::success();
  if (status.ok()) status = readHeaderBytes(file, header);
  if (status.ok()) {
    login = decodeCredentialHeader(header);
    status = forEachRecordBlock(file, visit, shape);
  }
  if (status.ok()) status = file.close();
  if (status.ok()) status = lock.close();
  return status.ok() ? RegisterOutcome::done() : failedWith(Kind::ReadFailed, status);
}

RegisterOutcome DataFileRegister::findFirstRecordNamed(std::string_view bookName,
                                                       std::optional<RecordBytes>& match) {
  match.reset();
  File file;
  if (RegisterOutcome opened = openToRead(file); !opened.ok()) return opened;
  // Each name is compared where it lies in the read buffer; the first match
  // ends the walk.
  Status status = forEachRecordBlock(file, [&](const RecordBlock& block) {
    for (RecordView record : block) {
      if (!record.bookNameIs(bookName)) continue;
      match.emplace();
      std::memcpy(match->data(), record.bytes().data(), RECORD_SIZE);
      return false;
    }
    return true;
  });
  if (status.ok()) status = file.close();
  return status.ok() ? RegisterOutcome::done() : failedWith(Kind::ReadFailed, status);
}

RegisterOutcome DataFileRegister::deleteRecordsWithId(std::optional<std::uint32_t> bookId, bool& anyDeleted,
                                                      const WaitNotice& notice) {
  anyDeleted = false;
  if (readOnly()) return refusedChange();
  // The lock is held until the new file is in place, so no add, update or
  // other delete can slip in between the copy and the rename.
  File data;
  Status status = lockDataFile(File::Access::ReadOnly, data, notice);
  if (!status.ok()) return failedWith(Kind::NotOpened, status);
  // Through a symbolic link the new file goes where the link leads, so
  // that the link stays, as an update keeps it.
  std::string target;
  status = nameLedTo(LIBRARY_FILE, target);
  if (!status.ok()) return failedWith(Kind::NotOpened, status);
  Replacement replacement(data, target);
  status = replacement.begin();
  if (!status.ok()) return scratchNotMade(status, replacement.scratchName());

  // The header passes through unchanged; bytes that a short file lacks are
  // written as zeros. Then each run of kept records goes to the new file in
  // one piece, straight from the read buffer; bytes after the last whole
  // record are not copied.
  HeaderBytes header;
  status = readHeaderBytes(data, header);
  if (!status.ok()) return failedWith(Kind::WriteFailed, status);
  replacement.write(header);
  status = forEachRecordBlock(data, [&](const RecordBlock& block) {
    std::size_t runStart = 0;
    for (std::size_t index = 0; bookId && index < block.size(); ++index) {
      if (block[index].bookId() != *bookId) continue;
      anyDeleted = true;
      replacement.write(block.bytes(runStart, index - runStart));
      runStart = index + 1;
    }
    replacement.write(block.bytes(runStart, block.size() - runStart));
    return !replacement.failed();
  });
  if (status.ok()) status = replacement.commit();
  if (!status.ok()) return failedWith(Kind::WriteFailed, status);
  (void)data.close();  // read-only, and already replaced: only the lock goes
  return RegisterOutcome::done();
}

}  // namespace desk
