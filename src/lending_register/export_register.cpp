#include "lending_register/export_register.h"

#include "lending_register/csv_row.h"
#include "lending_register/register_output.h"

namespace desk {
namespace {

constexpr std::string_view kHeaderRow = "book_id,book_name,author,student,issue_date\r\n";

static_assert(kCsvRowMaxSize <= OutputBuffer::kPieceMaxSize);

}  // namespace

int exportRegister(const RegisterName& name, BookRegister& books, ConsoleOutput& output) {
  // Rows are formatted straight from the records where the register hands
  // them out into the output's buffer: nothing is copied or allocated per
  // row. A failed output stops the walk.
  OutputBuffer out(output);
  out.append(kHeaderRow);
  const RegisterOutcome outcome = books.forEachRecord([&](const RecordBlock& block) {
    for (RecordView record : block) out.filledTo(putCsvRow(out.room(), record));
    return !out.failed();
  });
  if (!outcome.ok()) return reportRegisterFailure(name, outcome);
  if (!out.flush()) return reportOutputFailure();
  return kRegisterOk;
}

}  // namespace desk
