// What the register tests expect of CSV, and Python's csv module reading
// it back: a field's exported text, a date part as export writes it, and
// each row as read_csv.py prints it (its fields as hexadecimal bytes).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "program_runner.h"

namespace desk::testing {

// Text as the model sees a field: up to its first NUL or its end, less one
// closing line break, after an apostrophe when a spreadsheet would take it
// for a formula.
inline std::string exportedText(std::string_view field) {
  std::string text(field.substr(0, field.find('\0')));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) text.insert(0, "'");
  return text;
}

inline std::string datePart(std::int32_t value, int width) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*lld", width, std::llabs(static_cast<long long>(value)));
  return (value < 0 ? "-" : "") + std::string(digits);
}

// A field as read_csv.py prints it.
inline std::string hexOrDash(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  if (bytes.empty()) return "-";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Writes `csv` to a file beside the work folder and reads it with Python's
// csv module, strictly; returns what read_csv.py prints, one line per row.
inline std::string readBackWithPython(const TestFolder& folder, const std::string& csv) {
  const std::string csvPath = folder.ioPath() + "/register.csv";
  std::FILE* file = std::fopen(csvPath.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return "";
  EXPECT_EQ(std::fwrite(csv.data(), 1, csv.size(), file), csv.size());
  EXPECT_EQ(std::fclose(file), 0);

  RunOptions python;
  python.program = PYTHON_PROGRAM;
  python.arguments = {READ_CSV_SCRIPT, csvPath};
  RunResult read = runProgram(folder, "", python);
  EXPECT_EQ(read.errorOutput, "");
  EXPECT_EQ(read.exitStatus, 0);
  return read.output;
}

}  // namespace desk::testing
