// The register of book issues as the screens and lending-register see it: a
// login and records in order, and nothing about where they are kept.
//
// Two stores answer it: the data file in the working folder
// (data_file/data_file_register.h) and a database server
// (database/database_register.h). Each screen calls one operation and puts
// its outcome in its own words; no screen opens, locks or names a file, and
// none reaches a store (design note 2).
//
// Calling sequence at start-up:
//
//   std::unique_ptr<BookRegister> books = ...;               // the store this desk uses
//   if (!books->exists()) {                                   // first run
//     if (books->findSetUpObstacle().any()) ...              // say why, ask nothing
//     ... ask for the login ...
//     switch (books->setUp(login, notice)) ...
//   }
//   if (!books->putRightWhatKilledRunsLeft()) ...             // "File is not opened"
//   books->readLogin(login) ...
//
// then any operation, in any order. An operation that changes the register
// is whole on its own, takes its lock as design note 1 below says, and is
// durable before it returns Done, as design note 3 says. Between two
// operations the data file's store keeps nothing open; the database store
// keeps its connection, idle and with no transaction open, and asks the
// server whether it still stands before each change.
//
// Screens check that the register opens for what they are about to do
// before they ask for anything (opens()), so that an operator never types
// an entry in vain: a register that may be read but not changed refuses a
// change there, before its first prompt. The operation itself may still
// fail if the register went meanwhile.
//
// Design notes, which the files that keep them point to by number:
//
// 1. The lock is taken only once every answer is typed. A screen asks for
//    everything a change needs and shows all of itself before it calls the
//    operation; the operation takes what the change needs (the data file's
//    lock, a transaction) only then, holds it only while it reads and
//    writes, and lets go of it before it returns. So no desk ever waits on
//    another desk's operator; a desk that waits for another desk's change
//    says so (WaitNotice, screens/frame.h's waitNotice).
//
// 2. Each folder of src/ uses only the folders that this list gives it,
//    and CMakeLists.txt builds one library a folder that links only those:
//      base/              nothing of the project's;
//      platform/          base/;
//      register/          base/, platform/;
//      data_file/         base/, platform/, register/;
//      database/          base/, platform/, register/ (never data_file/:
//                         import reads its source through this interface);
//      console/           base/, platform/;
//      screens/           base/, platform/, register/, console/;
//      lending_register/  base/, platform/, register/, data_file/,
//                         database/ (never console/ or screens/);
//    and main.cpp, which chooses the store and starts the screens, any of
//    them. So the screens never reach a store: they speak to this interface
//    alone, and the same screens run on either store. Only platform/, and
//    database/odbc.cpp behind odbc.h, include a header of the system; every
//    other file reaches the system through a seam of platform/.
//    tests/layering_check.sh (the test `layering`) checks every include.
//
// 3. A change is durable before it is Done, and whole or not made at all.
//    An operation returns Done only once its change would survive a power
//    cut, and a screen tells of success only on Done. The data file's store
//    syncs what it wrote, and the folder where it made, removed or renamed
//    a name, before it returns; the database store has the server commit.
//    A failure or a kill at any moment leaves the register as it was
//    before the change or as after it, never a mix:
//      - a whole new data file (Delete's, set-up's) is written under a
//        scratch name, synced, and then put in place by one rename: over
//        the old file (renameOver), never by removing the old one first,
//        which would leave a moment with no register; set-up's only where
//        the name is still free (placeWithoutReplacing);
//      - the login is rewritten in place under a rollback journal
//        (data_file/header_journal.h);
//      - Add appends one record after the last whole one and cuts a failed
//        append back off; a torn piece that a kill leaves lies after the
//        last whole record, where no reader looks;
//      - a database change is one transaction, undone whole by the server
//        when any statement or the commit fails.
//    So a reader needs no lock: it sees the old data file or the new one,
//    whole, or the tables as the last commit left them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/wait_notice.h"
#include "register/record_format.h"

namespace desk {

// What an operation came to. The screens map the kind to their own words;
// `reason` says why in words of the store (a file's name and the system's
// reason, a server's SQLSTATE and message), for whoever debugs it: the
// screens never show it, lending-register writes it on the standard error.
// A name that a store needs for a change and finds taken, by a folder or by
// a file this account may not remove; the store gives the name as it spells
// it, and the screen puts it into its own words.
struct Obstruction {
  enum class By { Folder, AnotherAccountsFile };
  By by = By::Folder;
  std::string name;
};

struct RegisterOutcome {
  enum class Kind {
    Done,
    NotOpened,    // the register is not there or cannot be opened, locked or reached
    ReadFailed,   // it opened, but reading it failed part way
    WriteFailed,  // the change was not made, or could not be made durable
    Obstructed,   // the register is fine, but a name the change needs is taken (`obstruction`)
    FolderNotWritable,  // the register is fine, but the change must make a file where this account may not
    AccessNotKept,      // the change would leave the register with another group or other access rights: not made
  };
  Kind kind = Kind::Done;
  std::string reason;
  Obstruction obstruction;

  bool ok() const { return kind == Kind::Done; }
  static RegisterOutcome done() { return {}; }
  static RegisterOutcome failed(Kind kind, std::string reason) { return {kind, std::move(reason), {}}; }
  static RegisterOutcome obstructed(Obstruction obstruction, std::string reason) {
    return {Kind::Obstructed, std::move(reason), std::move(obstruction)};
  }
};

// What keeps set-up from making a register, found before anything is asked.
struct SetUpObstacle {
  enum class Kind {
    None,
    FolderNotWritable,  // no file can be created or removed in the working folder
    Obstructed,         // a name that set-up needs is taken (`obstruction`)
  };
  Kind kind = Kind::None;
  Obstruction obstruction;

  bool any() const { return kind != Kind::None; }
};

enum class SetUpOutcome {
  Created,        // the register now holds the login alone
  TakenMeanwhile, // another desk set it up first; its login stands unchanged
  NothingWritten, // nothing could be made (a folder that cannot be written): left to the login to report
  Failed,         // the login could not be stored whole: no register is left
};

// What a register does for a screen, and what it does not: how its records
// are kept. Every call may be made at any time; none writes to the screen.
class BookRegister {
 public:
  // What a screen is about to do: read, or make one of the changes.
  enum class Purpose { Reading, Adding, Deleting, ReplacingLogin };

  virtual ~BookRegister() = default;

  // Whether there is a register at all, one that cannot be read included:
  // only where there is certainly none does first-run set-up begin. What a
  // set-up killed part way left behind is cleared first.
  virtual bool exists() = 0;

  // What would make any set-up fail, so that the operator is told before
  // typing a login that cannot be stored.
  virtual SetUpObstacle findSetUpObstacle() = 0;

  // Makes the register holding `login` alone, never over one that another
  // desk made first. May wait for another desk: `notice` tells the screen.
  // `reason` says why a set-up Failed, in words of the store as an
  // outcome's reason does, or stays empty where the store has none.
  virtual SetUpOutcome setUp(const CredentialHeader& login, const WaitNotice& notice, std::string& reason) = 0;
  SetUpOutcome setUp(const CredentialHeader& login, const WaitNotice& notice) {
    std::string reason;
    return setUp(login, notice, reason);
  }

  // Puts right what a run killed in the middle of a change left behind.
  // False when the login cannot be trusted, so that none may be tried.
  virtual bool putRightWhatKilledRunsLeft() = 0;

  // Whether the register opens now for `purpose`, and so may be read or
  // take that change as far as the store can tell before it is made (for
  // a change: its lock may be had, and the files the change makes may be
  // made); opens and lets go at once, waiting for no other desk.
  virtual RegisterOutcome opens(Purpose purpose) = 0;

  // The stored login; the bytes that a short data file lacks read as zeros.
  // `loginBytes` tells how many of its 50 bytes the register holds.
  virtual RegisterOutcome readLogin(CredentialHeader& login, std::size_t& loginBytes) = 0;
  RegisterOutcome readLogin(CredentialHeader& login) {
    std::size_t loginBytes;
    return readLogin(login, loginBytes);
  }

  // Replaces the login; the records are kept as they are.
  virtual RegisterOutcome replaceLogin(const CredentialHeader& login, const WaitNotice& notice) = 0;

  // Adds a record after every other.
  virtual RegisterOutcome appendRecord(const BookRecord& record, const WaitNotice& notice) = 0;

  // Hands every record to `visit`, in order, a block at a time, so that a
  // register of any size takes the same memory. Records already handed out
  // stay handed out when a read fails part way.
  virtual RegisterOutcome forEachRecord(const RecordVisitor& visit, RegisterShape& shape) = 0;
  RegisterOutcome forEachRecord(const RecordVisitor& visit) {
    RegisterShape shape;
    return forEachRecord(visit, shape);
  }

  // The login and every record as one state that the register was in at
  // one moment, whatever other desks change meanwhile (a backup): `login`
  // is filled before `visit` is first called, then the records come as
  // forEachRecord() hands them out. What keeps other desks' changes out
  // meanwhile (the data file's lock, a transaction) is held only for the
  // call, so `visit` should do little more than copy what it is handed.
  virtual RegisterOutcome readAtOneMoment(CredentialHeader& login, const RecordVisitor& visit,
                                          RegisterShape& shape) = 0;

  // The first record whose book name's text is exactly `bookName`.
  virtual RegisterOutcome findFirstRecordNamed(std::string_view bookName, std::optional<RecordBytes>& match) = 0;

  // Removes every record with the ID, keeping the others in order; with no
  // ID (an entry that names no record) it removes none. `anyDeleted` tells
  // whether any went.
  virtual RegisterOutcome deleteRecordsWithId(std::optional<std::uint32_t> bookId, bool& anyDeleted,
                                              const WaitNotice& notice) = 0;
};

}  // namespace desk
