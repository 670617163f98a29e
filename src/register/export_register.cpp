#include "register/export_register.h"

#include "register/csv_row.h"
#include "register/register_output.h"
#include "store/library_file.h"

namespace desk {
namespace {

constexpr std::string_view kHeaderRow = "book_id,book_name,author,student,issue_date\r\n";

static_assert(kCsvRowMaxSize <= OutputBuffer::kPieceMaxSize);

}  // namespace

int exportRegister(const std::string& path, ConsoleOutput& output) {
  File file;
  Status status = File::open(path, File::Access::ReadOnly, file);
  if (!status.ok()) return reportFileFailure("open", path, status);

  // Rows are formatted straight from the records where the reader holds
  // them into the output's buffer: nothing is copied or allocated per row.
  OutputBuffer out(output);
  out.append(kHeaderRow);
  RecordReader reader(file);
  for (;;) {
    std::span<const unsigned char> block;
    status = reader.nextRecords(block);
    if (!status.ok()) return reportFileFailure("read", path, status);
    if (block.empty()) break;
    for (std::size_t at = 0; at < block.size(); at += RECORD_SIZE)
      out.filledTo(putCsvRow(out.room(), RecordView(&block[at])));
    if (out.failed()) return reportOutputFailure();
  }
  status = file.close();
  if (!status.ok()) return reportFileFailure("read", path, status);
  if (!out.flush()) return reportOutputFailure();
  return kRegisterOk;
}

}  // namespace desk
