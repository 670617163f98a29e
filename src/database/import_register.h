// Moving a register into a database server: the login and every whole
// record of another register (a data file), in order, in one transaction.
//
// Calling sequence:
//
//   DataFileRegister file("MorvantquistLibBookS.bin");
//   ImportSummary summary;
//   ImportOutcome outcome = importRegister(file, "DSN=library", ImportMode::IntoEmpty, summary);
//   switch (outcome.kind) ...    // Done, or why nothing was imported
//
// The tables are made when the database has none, as a desk's set-up makes
// them, and then hold the source's login. A source from an earlier program
// that holds its password as typed has a verifier of that password stored
// in its place, so that no password reaches the server as typed; the same
// login still admits. A register that holds records
// already is refused (RegisterNotEmpty) unless the mode is Append; an empty
// one takes the source's login in place of its own, while Append keeps the
// login that the register holds. The records come after any that the
// register holds, in the source's order, and a desk's Add that runs at the
// same time waits for the import and comes after them.
//
// The tables keep a record's fields as the screens show them: each name's
// text (up to its first NUL, or the whole field when it has none), the ID
// and the date as they are. A record that Add could not have made (bytes
// after a name's NUL or in the reserved bytes, a field without a NUL, a
// date that Add refuses) is imported so and counted in the summary; what
// stands after the source's last whole record is not imported.
//
// Rows go to the server many at a time, each value a parameter of the
// statement, never SQL text: one INSERT of kImportRowsPerStatement rows,
// prepared once and run for each block of records, so that the server
// parses and plans it once, and one of the rows left over at the end. Either every record and the login are
// committed, or nothing in the database changes: a failure of the source's
// reads, of a statement or of the commit rolls the whole transaction back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "register/book_register.h"

namespace desk {

enum class ImportMode { IntoEmpty, Append };

struct ImportOutcome {
  enum class Kind {
    Done,
    SourceFailed,      // the source could not be opened or read: `source` says why
    RegisterNotEmpty,  // the register holds records and the mode is IntoEmpty
    DatabaseFailed,    // the server could not be reached or refused a statement or the commit
  };
  Kind kind = Kind::Done;
  RegisterOutcome source;  // for SourceFailed: the source's own outcome
  std::string reason;      // for DatabaseFailed and RegisterNotEmpty, any password masked

  bool ok() const { return kind == Kind::Done; }
};

struct ImportSummary {
  // Records the import added.
  std::uint64_t records = 0;
  // Records that Add could not have made: how many, and the numbers (from
  // 1, in the source's order) of the first kListedAtMost.
  static constexpr std::size_t kListedAtMost = 5;
  std::uint64_t notAsAddMakesThem = 0;
  std::vector<std::uint64_t> firstNotAsAddMakesThem;
  // Bytes after the source's last whole record, left out.
  std::uint64_t bytesAfterLastRecord = 0;
  // Whether the register's own login was kept (Append into a register that
  // had one), rather than the source's stored.
  bool loginKept = false;
  // Whether the tables were made by this import.
  bool tablesMade = false;
};

// Rows sent to the server in one INSERT: the more, the fewer round trips,
// up to what the driver takes (import_register.cpp).
inline constexpr std::size_t kImportRowsPerStatement = 512;

ImportOutcome importRegister(BookRegister& source, const std::string& connectionString, ImportMode mode,
                             ImportSummary& summary);

}  // namespace desk
