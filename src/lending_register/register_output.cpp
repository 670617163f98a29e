/*
 * Puts names, record numbers and failures into words for the standard error. The failure reports
 * build their reason first, pass it to reportError(), which adds the prefix and the line break and
 * writes the line in one call, then hand back the exit status.
 */
#include "lending_register/register_output.h"

#include "base/put_text.h"
#include "base/shown_text.h"
#include "platform/terminal.h"

namespace desk {
std::string printableName(std::string_view bytes) {
  std::string out;
  // Four characters, as in \x1B, for each byte of a unit of up to four bytes.
  char escape[4 * 4];
  while (!bytes.empty()) {
    const TextUnit unit = firstTextUnit(bytes);
    const std::string_view taken = bytes.substr(0, unit.length);
    if (unit.actedOn) {
      out.append(escape, static_cast<std::size_t>(putByteEscapes(escape, taken) - escape));
    } else {
      out.append(taken);
    }
    // Each unit must be at least one byte long, or the loop would never end.
    bytes.remove_prefix(unit.length);
  }
  return out;
}

std::string listedNumbers(const std::vector<std::uint64_t>& numbers, std::uint64_t total) {
  std::string text;
  for (std::uint64_t number : numbers) {
    if (!text.empty()) text += ", ";
    text += std::to_string(number);
  }
  // With five numbers listed, a total of 5 adds nothing and a total of 6 adds the dots.
  if (total > numbers.size()) text += ", ...";
  return text;
}

std::string recordsListed(const std::vector<std::uint64_t>& numbers, std::uint64_t total) {
  return (total == 1 ? "record " : "records ") + listedNumbers(numbers, total);
}

void reportError(std::string_view text) {
  std::string line = "lending-register: ";
  line.append(text);
  line.push_back('\n');
  // Nothing is left to tell if even the standard error refuses; the exit
  // status still says that the command failed.
  (void)systemErrorOutput().writeAll(line.data(), line.size());
}

int reportRegisterFailure(const RegisterName& name, const RegisterOutcome& outcome) {
  // Every kind but NotOpened is worded as a failed read.
  const std::string_view operation = outcome.kind == RegisterOutcome::Kind::NotOpened ? "open" : "read";
  std::string text = "cannot ";
  text.append(operation);
  if (name.database) {
    text.append(" the database: ");
  } else {
    text.append(" \"").append(printableName(name.text)).append("\": ");
  }
  text.append(outcome.reason);
  reportError(text);
  return kRegisterFailed;
}

int reportRegisterFailure(std::string_view path, const RegisterOutcome& outcome) {
  return reportRegisterFailure(RegisterName::dataFile(path), outcome);
}

int reportOutputFailure() {
  reportError("cannot write to the standard output");
  return kRegisterFailed;
}

}  // namespace desk
