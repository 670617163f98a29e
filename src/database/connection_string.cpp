/*
 * Splits a connection string into parts once, in the constructor, and answers every later question
 * from that list. The constructor goes on past a fault, keeping the first reason and marking the
 * part it lies in, so secrets() and masked() can still work on a malformed text. The options
 * inside a pqopt value are not stored: readOptions() reads them again for each question that needs
 * them. Both parsers move an index forward through the text, and keys are compared through
 * sameKey(), so letter case never matters.
 */
#include "database/connection_string.h"

#include <algorithm>
#include <cctype>

namespace desk {
namespace {

// The cast is needed because std::isspace is undefined for a negative char, which a byte above
// 0x7F can be.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The result is a view into the caller's characters and lives only as long as they do. Text of
// blanks alone comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string low(text);
  std::transform(low.begin(), low.end(), low.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return low;
}

bool endsWith(std::string_view text, std::string_view end) {
  // The size test must come first: with a longer `end` the subtraction would wrap and substr()
  // would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool isPasswordKey(std::string_view key) {
  return ConnectionString::sameKey(key, "pwd") || ConnectionString::sameKey(key, "password");
}

bool isPqoptKey(std::string_view key) {
  return ConnectionString::sameKey(key, "pqopt") || ConnectionString::sameKey(key, "d5");
}

// A host as libpq takes it: a socket folder, or a name or address that
// stays on this computer.
bool isLocalHost(std::string_view host) {
  host = trimmed(host);
  // An empty entry counts as local, so "localhost," with its empty second host still passes.
  if (host.empty() || host.front() == '/') return true;
  const std::string low = lowered(host);
  return low == "localhost" || low == "::1" || low.starts_with("127.");
}

// libpq takes a comma-separated list of hosts.
bool allHostsLocal(std::string_view hosts) {
  for (;;) {
    const std::size_t comma = hosts.find(',');
    // Without a comma, `comma` is npos and substr() takes all that is left. "localhost,db1" passes
    // its first entry and fails on "db1".
    if (!isLocalHost(hosts.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    hosts.remove_prefix(comma + 1);
  }
}

}  // namespace

bool ConnectionString::sameKey(std::string_view a, std::string_view b) {
  // Given both ends, std::equal compares the lengths too, so "pwd" does not match "pwdx".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

ConnectionString::ConnectionString(std::string_view text) {
  std::size_t at = 0;
  // Every faulty part is marked, but only the first reason is kept for fault().
  const auto noteFault = [&](Part& part, std::string why) {
    part.faulty = true;
    if (fault_.empty()) fault_ = std::move(why);
  };
  while (at < text.size()) {
    Part part;
    // Clamped to the text's size, so that a last part without a `;` runs to the end.
    const std::size_t semicolon = std::min(text.find(';', at), text.size());
    const std::size_t equals = text.find('=', at);
    // An `=` beyond the next `;` belongs to a later part. In "abc;DSN=x" the `;` is at 3 and the
    // `=` at 7, so "abc" is kept without a value and reading goes on at 4.
    if (equals == std::string_view::npos || equals > semicolon) {
      part.whole = std::string(text.substr(at, semicolon - at));
      parts_.push_back(std::move(part));
      at = semicolon + 1;
      continue;
    }
    part.hasValue = true;
    part.writtenKey = std::string(text.substr(at, equals - at));
    part.key = std::string(trimmed(part.writtenKey));
    std::size_t end;
    if (equals + 1 < text.size() && text[equals + 1] == '{') {
      std::size_t scan = equals + 2;
      bool closed = false;
      while (scan < text.size()) {
        if (text[scan] == '}') {
          if (scan + 1 < text.size() && text[scan + 1] == '}') {
            part.value += '}';
            scan += 2;
            continue;
          }
          closed = true;
          ++scan;
          break;
        }
        part.value += text[scan++];
      }
      // The raw value runs from the opening brace through the closing one. For "Pwd={a}}b}" the
      // scan stops at 10, giving the value "a}b" and the raw value "{a}}b}".
      part.rawValue = std::string(text.substr(equals + 1, scan - equals - 1));
      end = scan;
      if (!closed) {
        noteFault(part, "the brace of " + part.key + "'s value is never closed");
      } else {
        while (end < text.size() && isBlank(text[end])) ++end;
        if (end < text.size() && text[end] != ';') {
          noteFault(part, "text follows the closing brace of " + part.key + "'s value");
          // Reading resumes at the next `;`, so the stray text stays in this part's `whole` and
          // does not become a part of its own.
          end = std::min(text.find(';', end), text.size());
        }
      }
    } else {
      end = semicolon;
      part.rawValue = std::string(text.substr(equals + 1, end - equals - 1));
      part.value = std::string(trimmed(part.rawValue));
      // Both readers take such a brace as a character of the value, and the
      // `;` inside it as the value's end: not what its writer meant.
      if (!part.value.empty() && part.value.front() == '{') {
        noteFault(part, "a blank stands between the `=` and the brace of " + part.key + "'s value");
      }
    }
    part.whole = std::string(text.substr(at, end - at));
    parts_.push_back(std::move(part));
    at = end + 1;
  }
  // After a last part that no `;` ended, `at` is one past the size. So "DSN=x;" gives true, while
  // "Pwd={a;" gives false: its `;` belongs to the unclosed value.
  endsWithSemicolon_ = !text.empty() && text.back() == ';' && at == text.size();
  // The options inside pqopt must parse too, or what they hold is unknown.
  bool faulty = false;
  (void)pqOptions(faulty);
  // No part is marked faulty for this, so secrets() and masked() test each pqopt value themselves.
  if (faulty && fault_.empty()) fault_ = "the pqopt value does not parse as libpq options";
}

const ConnectionString::Part* ConnectionString::find(std::string_view key) const {
  for (const Part& part : parts_) {
    // The pointer leads into parts_, so it is good only while this object stands.
    if (part.hasValue && sameKey(part.key, key)) return &part;
  }
  return nullptr;
}

// Appends to `options` without clearing it, which lets pqOptions() gather several pqopt parts into
// one list. On failure the option being read is still appended, so a password cut off by a missing
// quote is not lost to secrets().
bool ConnectionString::readOptions(std::string_view text, std::vector<Option>& options) {
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && isBlank(text[at])) ++at;
  };
  for (;;) {
    skipBlanks();
    if (at == text.size()) return true;
    Option option;
    while (at < text.size() && text[at] != '=' && !isBlank(text[at])) option.key += text[at++];
    skipBlanks();
    if (at == text.size() || text[at] != '=') {
      options.push_back(std::move(option));
      return false;
    }
    ++at;
    skipBlanks();
    const bool quoted = at < text.size() && text[at] == '\'';
    if (quoted) ++at;
    // An unquoted value may end with the text; a quoted one needs its closing quote.
    bool closed = !quoted;
    while (at < text.size()) {
      const char c = text[at];
      if (quoted ? c == '\'' : isBlank(c)) {
        if (quoted) {
          closed = true;
          ++at;
        }
        break;
      }
      // The backslash is dropped and the next character taken as it is, so `\'` does not end a
      // quoted value. A backslash that is the text's last character stays in the value.
      if (c == '\\' && at + 1 < text.size()) ++at;
      option.value += text[at++];
    }
    options.push_back(std::move(option));
    if (!closed) return false;
  }
}

std::vector<ConnectionString::Option> ConnectionString::pqOptions(bool& faulty) const {
  std::vector<Option> options;
  faulty = false;
  for (const Part& part : parts_) {
    if (part.hasValue && isPqoptKey(part.key) && !readOptions(part.value, options)) faulty = true;
  }
  return options;
}

std::vector<std::string> ConnectionString::secrets() const {
  std::vector<std::string> found;
  const auto add = [&](std::string secret) {
    // An unbraced value is often the same in both forms, and the second is then dropped here.
    if (!trimmed(secret).empty() && std::find(found.begin(), found.end(), secret) == found.end()) {
      found.push_back(std::move(secret));
    }
  };
  for (const Part& part : parts_) {
    if (!part.hasValue) continue;
    // What a faulty part holds may be read otherwise by the driver.
    if (part.faulty) {
      add(part.value);
      add(std::string(trimmed(part.rawValue)));
    }
    if (isPasswordKey(part.key) && !part.value.empty()) {
      add(part.value);
      add(std::string(trimmed(part.rawValue)));
    }
  }
  bool faulty = false;
  for (const Option& option : pqOptions(faulty)) {
    if (sameKey(option.key, "password")) add(option.value);
  }
  // A pqopt that holds a password, or cannot be read, is itself a secret.
  for (const Part& part : parts_) {
    if (!part.hasValue || !isPqoptKey(part.key)) continue;
    // Read again part by part, because pqOptions() merges all parts and no longer tells which one
    // held the password.
    std::vector<Option> options;
    const bool parsed = readOptions(part.value, options);
    const bool holds = std::any_of(options.begin(), options.end(), [](const Option& option) {
      return sameKey(option.key, "password") && !option.value.empty();
    });
    if (holds || (!parsed && !trimmed(part.value).empty())) {
      add(part.value);
      add(std::string(trimmed(part.rawValue)));
    }
  }
  // The longest first, so that a written form is masked whole before a
  // shorter form inside it.
  std::stable_sort(found.begin(), found.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return found;
}

std::string ConnectionString::masked() const {
  std::string text;
  for (std::size_t index = 0; index < parts_.size(); ++index) {
    const Part& part = parts_[index];
    if (index > 0) text += ';';
    // A password key is masked even when its value is empty, though secrets() lists no empty
    // value.
    bool secret = part.hasValue && (isPasswordKey(part.key) || part.faulty);
    if (part.hasValue && isPqoptKey(part.key)) {
      std::vector<Option> options;
      // The order matters: readOptions() fills `options` before any_of() looks through it.
      secret = secret || !readOptions(part.value, options) ||
               std::any_of(options.begin(), options.end(),
                           [](const Option& option) { return sameKey(option.key, "password"); });
    }
    text += secret ? part.writtenKey + "=***" : part.whole;
    // After a fault the parts may be read otherwise: none is shown.
    if (part.faulty) {
      // Returning here also leaves out the final `;`. "DSN=x;Pwd= {a;b}" splits inside the brace
      // and is shown as "DSN=x;Pwd=***;***".
      if (index + 1 < parts_.size()) text += ";***";
      return text;
    }
  }
  if (endsWithSemicolon_) text += ';';
  return text;
}

std::optional<std::string> ConnectionString::driverNamingAFile() const {
  for (const Part& part : parts_) {
    if (!part.hasValue || !sameKey(part.key, "driver")) continue;
    // Lower case serves the tests only; the value is returned in its own letter case.
    const std::string low = lowered(trimmed(part.value));
    if (low.find('/') != std::string::npos || low.find('\\') != std::string::npos || endsWith(low, ".so") ||
        endsWith(low, ".dll") || low.find(".so.") != std::string::npos) {
      return part.value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ConnectionString::fileOfSettings() const {
  for (const Part& part : parts_) {
    if (part.hasValue && (sameKey(part.key, "filedsn") || sameKey(part.key, "savefile"))) return part.key;
  }
  return std::nullopt;
}

bool ConnectionString::setsSslMode() const {
  if (find("sslmode") || find("ca")) return true;
  // The fault is not looked at here, since the constructor has already put it in fault_; options
  // read before it still count.
  bool faulty = false;
  const std::vector<Option> options = pqOptions(faulty);
  return std::any_of(options.begin(), options.end(),
                     [](const Option& option) { return sameKey(option.key, "sslmode"); });
}

bool ConnectionString::setsPqOption(std::string_view key) const {
  bool faulty = false;
  const std::vector<Option> options = pqOptions(faulty);
  return std::any_of(options.begin(), options.end(), [key](const Option& option) { return sameKey(option.key, key); });
}

const ConnectionString::Part* ConnectionString::pqoptPart() const {
  for (const Part& part : parts_) {
    // Gives the first such part only, whereas setsPqOption() looks through the options of all of
    // them.
    if (part.hasValue && isPqoptKey(part.key)) return &part;
  }
  return nullptr;
}

bool ConnectionString::reachesOnlyThisComputer() const {
  for (const Part& part : parts_) {
    // Every server part is checked, not just the first, and one host elsewhere in any list is
    // enough for false.
    if (part.hasValue && (sameKey(part.key, "server") || sameKey(part.key, "servername")) &&
        !allHostsLocal(part.value)) {
      return false;
    }
  }
  bool faulty = false;
  for (const Option& option : pqOptions(faulty)) {
    if ((sameKey(option.key, "host") || sameKey(option.key, "hostaddr")) && !allHostsLocal(option.value)) {
      return false;
    }
  }
  return true;
}

}  // namespace desk
