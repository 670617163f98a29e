// A register whose failures are told, reason and all, to a sink (the
// standard error): the screens show only their own words ("File is not
// opened"), while whoever runs a desk on a database server needs the
// server's words (host, SQLSTATE, message) to put it right.
//
//   ReportedFailures books(std::make_unique<DatabaseRegister>(...), systemErrorOutput(), "lending-desk");
//
// Every operation is handed on unchanged; an outcome that failed, and a
// set-up that failed, is written as one line, "<program>: <reason>", before
// it is returned. The reasons
// hold no password: the store masks any in what it reports.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "base/output_buffer.h"
#include "register/book_register.h"

namespace desk {

class ReportedFailures final : public BookRegister {
 public:
  ReportedFailures(std::unique_ptr<BookRegister> books, ByteSink& sink, std::string program)
      : books_(std::move(books)), sink_(sink), program_(std::move(program)) {}

  bool exists() override { return books_->exists(); }
  SetUpObstacle findSetUpObstacle() override { return books_->findSetUpObstacle(); }
  SetUpOutcome setUp(const CredentialHeader& login, const WaitNotice& notice, std::string& reason) override {
    const SetUpOutcome outcome = books_->setUp(login, notice, reason);
    // Only a set-up that Failed is told: one that wrote nothing leaves the
    // login to fail, and to tell its own reason.
    if (outcome == SetUpOutcome::Failed && !reason.empty()) tell(reason);
    return outcome;
  }
  using BookRegister::setUp;
  bool putRightWhatKilledRunsLeft() override { return books_->putRightWhatKilledRunsLeft(); }
  RegisterOutcome opens(Purpose purpose) override { return told(books_->opens(purpose)); }
  using BookRegister::readLogin;
  RegisterOutcome readLogin(CredentialHeader& login, std::size_t& loginBytes) override {
    return told(books_->readLogin(login, loginBytes));
  }
  RegisterOutcome replaceLogin(const CredentialHeader& login, const WaitNotice& notice) override {
    return told(books_->replaceLogin(login, notice));
  }
  RegisterOutcome appendRecord(const BookRecord& record, const WaitNotice& notice) override {
    return told(books_->appendRecord(record, notice));
  }
  using BookRegister::forEachRecord;
  RegisterOutcome forEachRecord(const RecordVisitor& visit, RegisterShape& shape) override {
    return told(books_->forEachRecord(visit, shape));
  }
  RegisterOutcome readAtOneMoment(CredentialHeader& login, const RecordVisitor& visit, RegisterShape& shape) override {
    return told(books_->readAtOneMoment(login, visit, shape));
  }
  RegisterOutcome findFirstRecordNamed(std::string_view bookName, std::optional<RecordBytes>& match) override {
    return told(books_->findFirstRecordNamed(bookName, match));
  }
  RegisterOutcome deleteRecordsWithId(std::optional<std::uint32_t> bookId, bool& anyDeleted,
                                      const WaitNotice& notice) override {
    return told(books_->deleteRecordsWithId(bookId, anyDeleted, notice));
  }

 private:
  RegisterOutcome told(RegisterOutcome outcome) {
    if (!outcome.ok()) tell(outcome.reason);
    return outcome;
  }

  void tell(const std::string& reason) {
    // A driver's message may run over several lines; the reason is kept to
    // one, so that each failure is one line of the log.
    std::string line = program_ + ": " + reason;
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    line += '\n';
    // Nothing more can be done when even the standard error refuses: the
    // screen still says that the operation failed.
    (void)sink_.writeAll(line.data(), line.size());
  }

  std::unique_ptr<BookRegister> books_;
  ByteSink& sink_;
  std::string program_;
};

}  // namespace desk
