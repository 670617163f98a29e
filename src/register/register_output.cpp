#include "register/register_output.h"

#include "base/put_text.h"
#include "console/terminal.h"

namespace desk {
namespace {

// How many bytes the UTF-8 character at the start of `bytes` takes, or 0
// when they start none (a stray continuation byte, a character cut short).
std::size_t utf8CharacterLength(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                    : 0;
  if (length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void appendEscaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string printableName(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = utf8CharacterLength(bytes);
    // C0 controls, DEL, and the C1 controls (U+0080 to U+009F, C2 80 to
    // C2 9F in UTF-8) would be obeyed by a terminal; bytes that are no
    // UTF-8 may be taken as C1 controls by a terminal that reads 8 bits.
    const bool control = lead < 0x20 || lead == 0x7F ||
                         (length == 2 && lead == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0);
    if (length == 0 || control) {
      if (length == 0) length = 1;
      for (std::size_t i = 0; i < length; ++i) appendEscaped(out, static_cast<unsigned char>(bytes[i]));
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string listedNumbers(const std::vector<std::uint64_t>& numbers, std::uint64_t total) {
  std::string text;
  for (std::uint64_t number : numbers) {
    if (!text.empty()) text += ", ";
    text += std::to_string(number);
  }
  if (total > numbers.size()) text += ", ...";
  return text;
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
