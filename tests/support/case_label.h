// Table cases print as their `label` in test output, instead of as bytes.
//
// Included inside a test file's own unnamed namespace, beside its cases, so
// that GoogleTest finds PrintTo next to the case types:
//
//   namespace desk::testing {
//   namespace {
//   #include "case_label.h"
//   struct Case { const char* label; ... };
#pragma once

template <typename Case>
  requires requires(const Case& c) { c.label; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}
