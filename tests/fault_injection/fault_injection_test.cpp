// Every file and console call of every operation, made to fail in every way
// its family can fail (fault_plan.h), one call and one fault per run.
//
// For each operation a run without faults gives the trace of its calls and
// the data file as it must be after the operation. Then, for k = 1, 2, ...
// over the operation's calls and for each fault of call k's family, the
// program runs again in a fresh folder with call k failing, until k is past
// the last call. After every run:
//   - the data file is exactly as before the operation or exactly as after,
//     and nothing else is left in the folder (no scratch file, unless its
//     removal was the call that failed);
//   - a fault that the program should retry leaves the run exactly as
//     without it; a failed lock or look at a file may also be done again,
//     which shows as calls that the run without the fault does not make;
//   - a fault that fails the operation shows the operation's own failure
//     text after what the screen had shown so far, and ends with status 1; a
//     console read that fails plays as the input ending there, and a console
//     write that fails ends the run with the screen as it was;
//   - a screen that says the operation was done means the file is as after;
//   - nothing goes to the standard error (a sanitizer report would).
// A second test kills the program just before each call instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "fault_plan.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"
#include "register/password_verifier.h"

namespace desk::testing {
namespace {

#include "case_label.h"

using faults::Fault;
using faults::FaultCase;
using faults::Family;
using faults::Outcome;

struct Call {
  Family family;
  std::size_t outputBefore;  // bytes the screen had been sent before the call
  std::size_t inputBefore;   // bytes of input taken before the call
  bool faulted;
};

Family familyNamed(std::string_view name) {
  for (const auto& family : faults::kFamilies) {
    if (family.name == name) return family.family;
  }
  ADD_FAILURE() << "unknown call family in the trace: " << name;
  return Family::Control;
}

std::vector<Call> readTrace(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, mark;
    Call call{};
    fields >> name >> call.outputBefore >> call.inputBefore >> mark;
    call.family = familyNamed(name);
    call.faulted = mark == "faulted";
    calls.push_back(call);
  }
  return calls;
}

// What one run of lending-desk-faults did and left.
struct FaultRun {
  RunResult result;
  std::vector<Call> calls;
  std::optional<std::string> dataFile;
  std::vector<std::string> names;  // what the working folder holds afterwards
  // An update's journal was left, and dataFile and names are as the next
  // start left them, which undoes the update.
  bool journalUndone = false;
  std::optional<std::string> dataFileBeforeStart;  // as the run itself left it, then
};

// An update cut short leaves its journal, and its promise is kept by the
// next start, which puts the old header back: what counts is the file as
// that start leaves it. The start here gets no input, so its login fails.
void startAgainAfterAJournal(const TestFolder& folder, FaultRun& run) {
  if (std::find(run.names.begin(), run.names.end(), kJournalFile) == run.names.end()) return;
  run.journalUndone = true;
  run.dataFileBeforeStart = run.dataFile;
  RunResult start = runProgram(folder, "");
  EXPECT_EQ(start.output.find("File is not opened"), std::string::npos) << "the start after the journal was left";
  EXPECT_EQ(start.errorOutput, "");
  run.dataFile = folder.readFile(kDataFile);
  run.names = folder.names();
}

struct PlannedFault {
  std::size_t call = 0;  // from 1; 0 for none
  Fault fault = Fault::Eio;
};

// Runs lending-desk-faults in `folder` as it stands.
FaultRun runIn(const TestFolder& folder, std::string_view input, PlannedFault planned) {
  RunOptions options;
  options.program = LENDING_DESK_FAULTS_PROGRAM;
  const std::string tracePath = folder.ioPath() + "/trace";
  options.environment.emplace_back(faults::kTraceVariable, tracePath);
  if (planned.call > 0) {
    options.environment.emplace_back(faults::kCallVariable, std::to_string(planned.call));
    options.environment.emplace_back(faults::kFaultVariable, std::string(faults::faultName(planned.fault)));
  }
  FaultRun run;
  run.result = runProgram(folder, input, options);
  run.calls = readTrace(tracePath);
  run.dataFile = folder.readFile(kDataFile);
  run.names = folder.names();
  startAgainAfterAJournal(folder, run);
  return run;
}

FaultRun runWithFault(const std::optional<std::string>& fixture, std::string_view input, PlannedFault planned) {
  TestFolder folder;
  if (fixture) folder.writeFile(kDataFile, *fixture);
  return runIn(folder, input, planned);
}

// An operation as the operator runs it, from the program's start.
struct Operation {
  const char* label = "";
  std::optional<std::string> fixture;    // the data file before; none for first-run set-up
  std::string input;                     // the whole run's input
  std::size_t inputBeforeOperation = 0;  // bytes of it that lead up to the operation (login, menu choice)
  std::string endMarker;                 // the first screen after the operation; empty: it ends the run
  std::vector<std::string> failureTexts;
  std::string doneText;                   // shown only once the change is made; empty: nothing changes
  std::string passwordLine;               // the password an after-file's verifier must admit, if it has one
  std::vector<std::string> scratchFiles;  // what a kill may leave beside the data file
};

// The password field: a verifier is made fresh, with its own salt, by every
// run, so it is compared by what it admits.
constexpr std::size_t kPasswordAt = 30;

bool sameFile(const std::optional<std::string>& expected, const std::optional<std::string>& actual,
              const std::string& passwordLine) {
  if (expected == actual) return true;
  if (!expected || !actual || expected->size() != actual->size() || expected->size() < kHeaderSize) return false;
  if (passwordLine.empty()) return false;
  if (expected->substr(0, kPasswordAt) != actual->substr(0, kPasswordAt) ||
      expected->substr(kHeaderSize) != actual->substr(kHeaderSize)) {
    return false;
  }
  PasswordField field;
  std::copy(actual->begin() + kPasswordAt, actual->begin() + kHeaderSize, field.begin());
  return field[0] == 0 && passwordMatches(field, passwordLine);
}

std::string describe(const std::optional<std::string>& file) {
  if (!file) return "no data file";
  return std::to_string(file->size()) + " bytes, header " + ::testing::PrintToString(file->substr(0, kHeaderSize));
}

// How the runs of one operation came out, in all and by family of call.
struct Counts {
  std::size_t calls = 0;
  std::size_t faultPoints = 0;
  std::size_t retried = 0;
  std::size_t failedBefore = 0;  // failed, the file as before
  std::size_t failedAfter = 0;   // failed once the change was made, the file as after
};

std::ostream& operator<<(std::ostream& out, const Counts& counts) {
  return out << counts.calls << " calls, " << counts.faultPoints << " fault points: " << counts.retried
             << " retried, " << counts.failedBefore << " failed with the file as before, " << counts.failedAfter
             << " failed with the change made";
}

struct Tally {
  Counts all;
  std::map<std::string_view, Counts> byFamily;
};

// How a start refused for a lending-desk.ini that cannot be read begins on
// the standard error.
constexpr std::string_view kSettingsRefusal = "lending-desk: lending-desk.ini: cannot be read: ";

class OperationUnderFaults : public ::testing::TestWithParam<Operation> {
 protected:
  void SetUp() override {
    const Operation& operation = GetParam();
    clean_ = runWithFault(operation.fixture, operation.input, {});
    ASSERT_EQ(clean_.result.exitStatus, 1) << clean_.result.output;
    ASSERT_EQ(clean_.result.errorOutput, "");
    ASSERT_EQ(clean_.names, std::vector<std::string>{kDataFile});
    if (!operation.doneText.empty()) {
      ASSERT_NE(clean_.dataFile, operation.fixture) << "the operation changed nothing";
      ASSERT_NE(clean_.result.output.find(operation.doneText), std::string::npos) << clean_.result.output;
    } else {
      ASSERT_EQ(clean_.dataFile, operation.fixture);
    }
    findOperationCalls();
  }

  // The operation's calls: from the first made after its input began to be
  // read, up to the first screen written after it.
  void findOperationCalls() {
    const Operation& operation = GetParam();
    const std::vector<Call>& calls = clean_.calls;
    first_ = 0;
    while (first_ < calls.size() && calls[first_].inputBefore < operation.inputBeforeOperation) ++first_;
    ASSERT_LT(first_, calls.size());
    std::size_t endOffset = std::string::npos;
    if (!operation.endMarker.empty()) {
      endOffset = clean_.result.output.find(operation.endMarker, calls[first_].outputBefore);
      ASSERT_NE(endOffset, std::string::npos) << "no " << operation.endMarker << " after the operation";
    }
    last_ = first_;
    while (last_ < calls.size() &&
           !(calls[last_].family == Family::ConsoleWrite && calls[last_].outputBefore >= endOffset)) {
      ++last_;
    }
    ASSERT_GT(last_, first_);
  }

  // Nothing but the data file is left in the folder; where `scratchMayStay`,
  // one of the operation's scratch files may be left too.
  void expectNothingElseLeft(const FaultRun& run, bool scratchMayStay) const {
    const std::vector<std::string>& scratch = GetParam().scratchFiles;
    for (const std::string& name : run.names) {
      if (name == kDataFile) continue;
      EXPECT_TRUE(scratchMayStay && std::find(scratch.begin(), scratch.end(), name) != scratch.end())
          << name << " is left in the folder";
    }
  }

  // A screen that says the change is made means it is.
  void expectDoneOnlyWhenDone(const FaultRun& run, bool isAfter) const {
    const std::string& done = GetParam().doneText;
    if (done.empty() || run.result.output.find(done, clean_.calls[first_].outputBefore) == std::string::npos) return;
    EXPECT_TRUE(isAfter) << "the screen says done, but the file is " << describe(run.dataFile);
  }

  bool isBefore(const FaultRun& run) const { return run.dataFile == GetParam().fixture; }
  bool isAfter(const FaultRun& run) const { return sameFile(clean_.dataFile, run.dataFile, GetParam().passwordLine); }

  // The run without the fault, exactly.
  std::string asWithoutFault(const FaultRun& run) const {
    if (run.result.output != clean_.result.output) return "the screen differs from the run without the fault";
    if (run.result.exitStatus != clean_.result.exitStatus) return "the exit status differs";
    if (!isAfter(run)) return "the data file is not as after the operation";
    return "";
  }

  // The operation failed and said so, under what the screen showed so far.
  std::string failedAndSaidSo(const FaultRun& run, const Call& call) {
    const std::string& output = run.result.output;
    const std::string& clean = clean_.result.output;
    if (call.family == Family::ConsoleWrite) {
      if (output != clean.substr(0, call.outputBefore)) return "the screen is not as it was before the failed write";
      if (run.result.exitStatus != 1) return "the exit status is not 1";
      return "";
    }
    if (call.family == Family::ConsoleRead) {
      const FaultRun& ended = inputEndingAt(call.inputBefore);
      if (output != ended.result.output) return "the screen differs from a run whose input ends there";
      if (run.result.exitStatus != ended.result.exitStatus) return "the exit status differs from a run whose input ends there";
      if (run.dataFile != ended.dataFile && !(isAfter(run) && isAfter(ended))) {
        return "the data file differs from a run whose input ends there";
      }
      return "";
    }
    if (run.result.exitStatus != 1) return "the exit status is not 1";
    for (const std::string& text : GetParam().failureTexts) {
      if (output.size() < text.size() || output.compare(output.size() - text.size(), text.size(), text) != 0) continue;
      const std::size_t shown = output.size() - text.size();
      if (shown >= call.outputBefore && clean.compare(0, shown, output, 0, shown) == 0) return "";
    }
    return "the screen does not end in the operation's failure text after what it showed before";
  }

  // A run without faults whose input ends after `bytes` bytes; made once per length.
  const FaultRun& inputEndingAt(std::size_t bytes) {
    auto found = endedInput_.find(bytes);
    if (found == endedInput_.end()) {
      found = endedInput_.emplace(bytes, runWithFault(GetParam().fixture, GetParam().input.substr(0, bytes), {})).first;
    }
    return found->second;
  }

  void check(std::size_t k, const FaultCase& faultCase, Tally& tally) {
    const Operation& operation = GetParam();
    const Call& call = clean_.calls[k - 1];
    SCOPED_TRACE(std::string("call ") + std::to_string(k) + " (" +
                 std::string(faults::familyFaults(call.family).name) + ") failing with " +
                 std::string(faults::faultName(faultCase.fault)));
    FaultRun run = runWithFault(operation.fixture, operation.input, {k, faultCase.fault});

    ASSERT_GE(run.calls.size(), k);
    ASSERT_TRUE(run.calls[k - 1].faulted && run.calls[k - 1].family == call.family)
        << "the run did not make the same calls up to the fault";
    EXPECT_EQ(run.result.signal, 0);
    // A desk whose lending-desk.ini cannot be read must not fall back to the
    // data file: it says why on the standard error and starts nothing.
    const bool settingsRefused = run.result.exitStatus == 2 && run.result.output.empty() &&
                                 run.result.errorOutput.starts_with(kSettingsRefusal);
    if (!settingsRefused) {
      EXPECT_EQ(run.result.errorOutput, "");
    }

    const bool before = isBefore(run);
    const bool after = isAfter(run);
    EXPECT_TRUE(before || after) << "the data file is neither as before nor as after: " << describe(run.dataFile)
                                 << "\nscreen: " << ::testing::PrintToString(run.result.output);
    // A file whose removal failed cannot be helped.
    expectNothingElseLeft(run, call.family == Family::Remove);
    expectDoneOnlyWhenDone(run, after);

    std::string retried = asWithoutFault(run);
    std::string failed = settingsRefused && before ? "" : failedAndSaidSo(run, call);
    switch (faultCase.outcome) {
      case Outcome::Retried:
        EXPECT_EQ(retried, "") << ::testing::PrintToString(run.result.output);
        break;
      case Outcome::Fails:
        EXPECT_EQ(failed, "") << ::testing::PrintToString(run.result.output);
        break;
      case Outcome::FailsOrRedone:
        // Done again, the step makes calls that the run without the fault
        // does not; a failure ignored makes none.
        EXPECT_TRUE(failed.empty() || (retried.empty() && run.calls.size() > clean_.calls.size()))
            << (retried.empty() ? "the failure was ignored" : retried) << "; " << failed << "\n"
            << ::testing::PrintToString(run.result.output);
        break;
      case Outcome::Either:
        EXPECT_TRUE(retried.empty() || failed.empty())
            << retried << "; " << failed << "\n" << ::testing::PrintToString(run.result.output);
        break;
    }
    for (Counts* counts : {&tally.all, &tally.byFamily[faults::familyFaults(call.family).name]}) {
      ++counts->faultPoints;
      if (retried.empty()) {
        ++counts->retried;
      } else if (before) {
        ++counts->failedBefore;
      } else {
        ++counts->failedAfter;
      }
    }
  }

  FaultRun clean_;
  std::size_t first_ = 0;  // index of the operation's first call
  std::size_t last_ = 0;   // one past its last call
  std::map<std::size_t, FaultRun> endedInput_;
};

TEST_P(OperationUnderFaults, EveryCallFailingLeavesTheFileBeforeOrAfterAndSaysSo) {
  Tally tally;
  // Call numbers come from counting, never from a list: k runs until a run
  // without faults makes no call k.
  for (std::size_t k = first_ + 1; k <= last_; ++k) {
    const Family family = clean_.calls[k - 1].family;
    ++tally.all.calls;
    ++tally.byFamily[faults::familyFaults(family).name].calls;
    for (const FaultCase& faultCase : faults::familyFaults(family).faults) {
      check(k, faultCase, tally);
      if (HasFatalFailure()) return;
    }
  }
  std::ostringstream summary;
  summary << GetParam().label << ": " << tally.all << "\n";
  for (const auto& [name, counts] : tally.byFamily) summary << "  " << name << ": " << counts << "\n";
  RecordProperty("summary", summary.str());
  std::cout << summary.str();
}

// A kill (a power cut, a closed window) just before each call of the
// operation: whatever it interrupts, the data file is as before or as after,
// and only a scratch file may be left, which the next run replaces.
TEST_P(OperationUnderFaults, AKillBeforeAnyCallLeavesTheFileBeforeOrAfter) {
  const Operation& operation = GetParam();
  std::size_t before = 0, after = 0, leftScratch = 0, undone = 0;
  for (std::size_t k = first_ + 1; k <= last_; ++k) {
    SCOPED_TRACE("killed before call " + std::to_string(k) + " (" +
                 std::string(faults::familyFaults(clean_.calls[k - 1].family).name) + ")");
    TestFolder folder;
    if (operation.fixture) folder.writeFile(kDataFile, *operation.fixture);
    FaultRun run = runIn(folder, operation.input, {k, Fault::Kill});
    ASSERT_EQ(run.result.signal, SIGKILL) << "the run did not reach call " << k;
    ASSERT_EQ(run.calls.size(), k);
    const bool isBefore = this->isBefore(run);
    const bool isAfter = this->isAfter(run);
    EXPECT_TRUE(isBefore || isAfter) << "the data file is neither as before nor as after: " << describe(run.dataFile);
    expectNothingElseLeft(run, true);
    expectDoneOnlyWhenDone(run, isAfter);
    ++(isAfter && !isBefore ? after : before);
    if (run.journalUndone) {
      // Between two calls the header is never cut: the kill left it old or
      // new, and the start after it put the old one back.
      EXPECT_TRUE(run.dataFileBeforeStart == operation.fixture ||
                  sameFile(clean_.dataFile, run.dataFileBeforeStart, operation.passwordLine))
          << "the kill left " << describe(run.dataFileBeforeStart);
      EXPECT_TRUE(isBefore) << "the start after the kill left " << describe(run.dataFile);
      ++undone;
    }

    // What the kill left does no harm: the operation, run again, is done
    // and leaves nothing beside the data file.
    const bool leftSomething =
        std::any_of(run.names.begin(), run.names.end(), [](const std::string& name) { return name != kDataFile; });
    if ((isBefore && leftSomething) || run.journalUndone) {
      ++leftScratch;
      FaultRun again = runIn(folder, operation.input, {});
      EXPECT_EQ(again.result.output, clean_.result.output) << "run again after the kill";
      EXPECT_TRUE(this->isAfter(again)) << "run again after the kill, the file is " << describe(again.dataFile);
      EXPECT_EQ(again.names, std::vector<std::string>{kDataFile}) << "run again after the kill";
    }
  }
  std::cout << operation.label << ": " << last_ - first_ << " kills: " << before << " left the file as before, "
            << after << " as after (a file the operation does not change counts as before), " << leftScratch
            << " left a scratch file that the next run replaced, " << undone
            << " left a journal that the next start undid\n";
}

// 600 records (280 KB), so that reading and copying them takes several
// calls, one record lying across two reads; the IDs 1 to 5 in turn.
std::string registerOf600() {
  std::string file = clearTextHeader();
  for (int i = 0; i < 600; ++i) {
    file += bookRecord(static_cast<std::uint32_t>(i % 5 + 1), "Book " + std::to_string(i) + "\n", "Author\n",
                       "Student\n", 1 + i % 28, 1 + i % 12, 2000 + i % 20);
  }
  return file;
}

// An operation chosen from the menu after the fixture login, on the register
// of 600; it ends where the menu is drawn again.
Operation menuOperation(const char* label, std::string_view choice, std::string_view typed,
                        std::vector<std::string> failureTexts) {
  Operation operation;
  operation.label = label;
  operation.fixture = registerOf600();
  operation.input = std::string(kLoginInput) + std::string(choice);
  operation.inputBeforeOperation = operation.input.size();
  operation.input += typed;
  operation.endMarker = mainMenu();
  operation.failureTexts = std::move(failureTexts);
  return operation;
}

std::vector<Operation> operations() {
  Operation firstRun;
  firstRun.label = "FirstRunSetUp";
  firstRun.input = "desk\npass123\npass123\ndesk\npass123\n0\n";
  firstRun.endMarker = welcomeScreen();
  // A file that cannot be created is not reported by the set-up; the login
  // then says so, as it does when a name check takes the name as in use.
  firstRun.failureTexts = {creationFailed(), fileNotOpened(), welcomeScreen() + loginScreen() + fileNotOpened()};
  // The login's prompts show only once the file has been read.
  firstRun.doneText = loginScreen() + usernamePrompt();
  firstRun.passwordLine = "pass123\n";
  firstRun.scratchFiles = {kSetUpFile};

  Operation login = menuOperation("Login", "0\n", "", {fileNotOpened()});
  login.inputBeforeOperation = 0;
  login.endMarker = "";

  Operation add = menuOperation("AddBook", "1\n", "42\nNew Book\nSome Author\nSome Student\n1/2/2024\n",
                                {fileNotOpened(), writeFailed()});
  add.doneText = mainMenu();

  Operation view = menuOperation("ViewBooks", "3\n", "\n", {fileNotOpened(), "Facing issue while reading file\n"});
  Operation search = menuOperation("SearchBooks", "2\n", "Book 599\n\n",
                                   {"\n\t\t\tFile is not opened\n", "\n\t\t\tFacing issue while reading file\n"});

  Operation deleting = menuOperation("DeleteBook", "4\n", "3\n", {fileNotOpened(), deleteFailed()});
  deleting.doneText = recordDeleted();
  deleting.scratchFiles = {kTempFile};

  Operation update = menuOperation("UpdatePassword", "5\n", "newdesk\nnewpass\n\n", {fileNotOpened(), updateFailed()});
  update.endMarker = "";  // it ends the run
  update.doneText = updateDone();
  update.passwordLine = "newpass\n";
  update.scratchFiles = {kJournalFile};

  // A data file shorter than a header grows to one, and a failure after the
  // header was written cuts it back to its old length.
  Operation updateShort = update;
  updateShort.label = "UpdateShortFile";
  updateShort.fixture = shortHeader();

  return {firstRun, login, add, view, search, deleting, update, updateShort};
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, OperationUnderFaults, ::testing::ValuesIn(operations()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
