// The Windows seams' text conversions: strict both ways, a code page's own
// bytes or none, and the system's error texts as UTF-8.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "platform/text_windows.h"

namespace desk::testing {
namespace {

using namespace desk::windows_text;

TEST(WindowsText, CodePageFormIsTheCodePagesOwnBytesOrNone) {
  struct Case {
    const char* label;
    std::string text;
    UINT codePage;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"É and é in code page 850", "\xc3\x89mile caf\xc3\xa9\n", 850, "\x90mile caf\x82\n"},
      {"the same in the ANSI code page 1252", "\xc3\x89mile caf\xc3\xa9\n", 1252, "\xc9mile caf\xe9\n"},
      {"ASCII is itself", "pass1\n", 850, "pass1\n"},
      {"empty", "", 850, ""},
      // Best fit would make Ś an S, and so admit a login that is not the one stored.
      {"a letter the code page lacks", "\xc5\x9aliwa\n", 850, std::nullopt},
      {"not UTF-8", "\x90mile\n", 850, std::nullopt},
      {"a UTF-8 console has no other form", "\xc3\x89mile\n", CP_UTF8, std::nullopt},
      {"no console", "\xc3\x89mile\n", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inCodePage(c.text, c.codePage), c.bytes) << c.label;
  }
}

TEST(WindowsText, Utf16AndUtf8AreStrict) {
  EXPECT_EQ(utf8FromUtf16(L"Biblioth\u00e8que \u00c9mile \u015aliwa"),
            std::optional<std::string>("Biblioth\xc3\xa8que \xc3\x89mile \xc5\x9aliwa"));
  EXPECT_EQ(utf8FromUtf16(L"\U0001F4D6"), std::optional<std::string>("\xf0\x9f\x93\x96"));
  EXPECT_EQ(utf8FromUtf16(std::wstring(1, wchar_t(0xD83D))), std::nullopt);  // half a pair
  EXPECT_EQ(utf16FromUtf8("\xc3\x89"), std::optional<std::wstring>(L"\u00c9"));
  EXPECT_EQ(utf16FromUtf8("\xc3"), std::nullopt);
}

// The system's texts come as UTF-8 (the ANSI form gave "Acc\xe8s refus\xe9"
// on a French system). Wine has them in French, whatever the prefix's own
// language; a Windows without French skips.
TEST(WindowsText, SystemErrorTextIsUtf8) {
  const std::string text = systemErrorText(ERROR_ACCESS_DENIED, MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH));
  if (text.empty()) GTEST_SKIP() << "the system has no French error texts";
  EXPECT_EQ(text, "Acc\xc3\xa8s refus\xc3\xa9");
  EXPECT_EQ(systemErrorText(0xFFFFFFF0u, 0), "");
}

}  // namespace
}  // namespace desk::testing
#endif
