#include "lending_register/check_register.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lending_register/register_output.h"
#include "register/listed_records.h"
#include "register/record_rules.h"
#include "register/password_verifier.h"

namespace desk {
namespace {

bool endsInNul(std::span<const char> field) { return fieldText(field).size() < field.size(); }
// A name's text as a RecordView gives it: the whole field when it has no NUL.
bool endsInNul(std::string_view nameText) { return nameText.size() < kNameSize; }

std::string findingLine(std::string_view what, const ListedRecords& finding) {
  std::string line(what);
  line += ": " + std::to_string(finding.count);
  if (finding.count > 0) line += " (" + recordsListed(finding.first, finding.count) + ")";
  return line + "\n";
}

// One ID held by more than one record.
struct SharedId {
  std::uint32_t bookId = 0;
  std::uint64_t holders = 0;
  std::vector<std::uint64_t> first;  // the first few record numbers
};

// The IDs held by more than one record: how many, and the first few, in the
// order of the first record that holds each.
std::string sharedIdsLine(std::vector<RegisterCheck::IdHolder>& holders) {
  std::sort(holders.begin(), holders.end());
  std::uint64_t sharedCount = 0;
  std::vector<SharedId> firstShared;
  for (std::size_t begin = 0; begin < holders.size();) {
    std::size_t end = begin + 1;
    while (end < holders.size() && holders[end].bookId == holders[begin].bookId) ++end;
    if (end - begin > 1) {
      ++sharedCount;
      SharedId shared{holders[begin].bookId, end - begin, {}};
      for (std::size_t i = begin; i < end && shared.first.size() < kRecordsListedAtMost; ++i)
        shared.first.push_back(holders[i].recordNumber);
      // Keep the few whose first record comes first.
      auto at = std::upper_bound(firstShared.begin(), firstShared.end(), shared,
                                 [](const SharedId& a, const SharedId& b) { return a.first[0] < b.first[0]; });
      firstShared.insert(at, std::move(shared));
      if (firstShared.size() > kRecordsListedAtMost) firstShared.pop_back();
    }
    begin = end;
  }

  std::string line = "IDs held by more than one record: " + std::to_string(sharedCount);
  if (sharedCount == 0) return line + "\n";
  line += " (";
  for (std::size_t i = 0; i < firstShared.size(); ++i) {
    if (i > 0) line += "; ";
    line += "ID " + std::to_string(firstShared[i].bookId) + " in " +
            recordsListed(firstShared[i].first, firstShared[i].holders);
  }
  if (sharedCount > firstShared.size()) line += "; ...";
  return line + "); not damage, a delete removes them all\n";
}

std::string usernameState(const CredentialHeader& header) {
  if (!endsInNul(header.username)) return "has no NUL";
  return fieldText(header.username).empty() ? "empty" : "holds text";
}

std::string passwordState(const CredentialHeader& header) {
  switch (passwordFieldKind(header.password)) {
    case PasswordFieldKind::Verifier:
      return "verifier";
    case PasswordFieldKind::ClearText:
      return "clear text";
    case PasswordFieldKind::Empty:
      break;
  }
  return "empty, no password matches it";
}

}  // namespace

void RegisterCheck::take(const RecordBlock& block, const RegisterShape& shape) {
  for (RecordView record : block) {
    ++records_;
    // A name that a field cannot hold (only tables written by another
    // program have one) is handed out cut, with a NUL: it is listed as the
    // data file's field without a NUL would be.
    const bool cut = nextCut_ < shape.recordsWithANameCut.size() && shape.recordsWithANameCut[nextCut_] == records_;
    if (cut) ++nextCut_;
    if (cut || !endsInNul(record.bookName()) || !endsInNul(record.authorName()) || !endsInNul(record.studentName()))
      withoutNul_.add(records_);
    // A field that the tables hold no value for is handed out as zeros,
    // which may look sound: the store says which records.
    if (nextNull_ < shape.recordsWithANull.size() && shape.recordsWithANull[nextNull_] == records_) {
      ++nextNull_;
      withANull_.add(records_);
    }
    if (!isValidDate(record.issueDate())) refusedDates_.add(records_);
    holders_.push_back({record.bookId(), records_});
  }
}

void RegisterCheck::finish(const RegisterName& name, const CredentialHeader& header, const RegisterShape& shape) {
  // The header's length and what stands after the last whole record come
  // from the same reads as the records.
  const std::size_t headerLength = shape.loginBytes;
  const std::uint64_t after = shape.bytesAfterLastRecord;

  whole_ = headerLength == HEADER_SIZE && endsInNul(header.username) && after == 0 && withoutNul_.count == 0 &&
           withANull_.count == 0 && refusedDates_.count == 0;

  report_ = (name.database ? "Database: " : "Data file: ") + printableName(name.text) + "\n";
  report_ += "Header: " + std::to_string(headerLength) + " bytes";
  report_ += headerLength < HEADER_SIZE ? ", short of " + std::to_string(HEADER_SIZE) + "\n" : "\n";
  report_ += "Username field: " + usernameState(header) + "\n";
  report_ += "Password field: " + passwordState(header) + "\n";
  report_ += "Whole records: " + std::to_string(records_) + "\n";
  report_ += "Bytes after the last whole record: " + std::to_string(after) + "\n";
  report_ += findingLine("Records with a text field without a NUL", withoutNul_);
  // Only tables can hold no value; a data file's report has no such line.
  if (name.database) report_ += findingLine("Records with a NULL field", withANull_);
  report_ += findingLine("Records with a date that Add would refuse", refusedDates_);
  report_ += sharedIdsLine(holders_);
  const std::string_view register_ = name.database ? "The register" : "The data file";
  report_.append(register_).append(whole_ ? " is whole.\n" : " is damaged.\n");
}

int checkRegister(const RegisterName& name, BookRegister& books, ConsoleOutput& output) {
  CredentialHeader header;
  RegisterOutcome outcome = books.readLogin(header);
  if (!outcome.ok()) return reportRegisterFailure(name, outcome);
  RegisterCheck check;
  RegisterShape shape;
  outcome = books.forEachRecord(
      [&](const RecordBlock& block) {
        check.take(block, shape);
        return true;
      },
      shape);
  if (!outcome.ok()) return reportRegisterFailure(name, outcome);
  check.finish(name, header, shape);

  OutputBuffer out(output);
  out.append(check.report());
  if (!out.flush()) return reportOutputFailure();
  return check.whole() ? kRegisterOk : kRegisterDamaged;
}

}  // namespace desk
