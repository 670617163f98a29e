// The register kept in the data file: the first store of BookRegister, and
// the desk's default.
//
// The desk's register is LIBRARY_FILE in the working folder, with its lock
// file, its update journal, its set-up file and its scratch file beside it
// (library_file.h, header_journal.h, first_run.h, replacement.h say how each
// is used). Every change takes the lock as book_register.h's design note 1
// says, and is durable and whole as its design note 3 says, so that reads
// take no lock. Nothing is kept open between two operations: on Windows an
// open file cannot be replaced.
//
// lending-register reads other data files too, by path: a register made
// with a path is for reading alone, and every change to it is refused
// (NotOpened), since the lock, the journal and the scratch file are those of
// the working folder's data file.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "register/book_register.h"

namespace desk {

class DataFileRegister final : public BookRegister {
 public:
  // The desk's data file, LIBRARY_FILE in the working folder.
  DataFileRegister();
  // Any data file, to read.
  explicit DataFileRegister(std::string path);

  bool exists() override;
  SetUpObstacle findSetUpObstacle() override;
  SetUpOutcome setUp(const CredentialHeader& login, const WaitNotice& notice, std::string& reason) override;
  using BookRegister::setUp;
  bool putRightWhatKilledRunsLeft() override;
  RegisterOutcome opens(Purpose purpose) override;
  using BookRegister::readLogin;
  RegisterOutcome readLogin(CredentialHeader& login, std::size_t& loginBytes) override;
  RegisterOutcome replaceLogin(const CredentialHeader& login, const WaitNotice& notice) override;
  RegisterOutcome appendRecord(const BookRecord& record, const WaitNotice& notice) override;
  using BookRegister::forEachRecord;
  RegisterOutcome forEachRecord(const RecordVisitor& visit, RegisterShape& shape) override;
  // Under the desks' lock beside the file (one of LIBRARY_FILE's name alone:
  // no desk locks another), held while the bytes are read.
  RegisterOutcome readAtOneMoment(CredentialHeader& login, const RecordVisitor& visit, RegisterShape& shape) override;
  RegisterOutcome findFirstRecordNamed(std::string_view bookName, std::optional<RecordBytes>& match) override;
  RegisterOutcome deleteRecordsWithId(std::optional<std::uint32_t> bookId, bool& anyDeleted,
                                      const WaitNotice& notice) override;

 private:
  // Opens the file read-only, or gives the outcome of a failed open.
  RegisterOutcome openToRead(File& file);
  bool readOnly() const { return readOnly_; }
  // Which symbolic link under the data file's name an open follows.
  File::Links linksFollowed() const;

  std::string path_;
  bool readOnly_;
};

}  // namespace desk
