#include "platform/text_windows.h"

#include <windows.h>

#include <climits>

namespace desk::windows_text {

std::optional<std::string> utf8FromUtf16(std::wstring_view wide) {
  std::string text;
  if (wide.empty()) return text;
  if (wide.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(bytes));
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, text.data(), bytes, nullptr, nullptr) !=
      bytes) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::wstring> utf16FromUtf8(std::string_view text) {
  std::wstring wide;
  if (text.empty()) return wide;
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int characters = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (characters <= 0) return std::nullopt;
  wide.resize(static_cast<std::size_t>(characters));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), characters) != characters) {
    return std::nullopt;
  }
  return wide;
}

namespace {

// Wipes the UTF-16 copy of a text that may be a password when it goes.
struct WipedOnExit {
  std::optional<std::wstring>& text;
  ~WipedOnExit() {
    if (text) SecureZeroMemory(text->data(), text->size() * sizeof(wchar_t));
  }
};

}  // namespace

std::optional<std::string> inCodePage(std::string_view text, UINT codePage) {
  if (codePage == 0 || codePage == CP_UTF8) return std::nullopt;
  std::optional<std::wstring> wide = utf16FromUtf8(text);
  const WipedOnExit wiped{wide};
  if (!wide) return std::nullopt;
  std::string bytes;
  if (wide->empty()) return bytes;
  const int length = static_cast<int>(wide->size());
  // A character without a byte of its own becomes the default character,
  // and usedDefault says so; such a text has no form in the code page. Code
  // pages that take no flags (UTF-7, the ISO-2022 ones) refuse the call.
  BOOL usedDefault = FALSE;
  const int size =
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide->data(), length, nullptr, 0, nullptr, &usedDefault);
  if (size <= 0 || usedDefault) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(size));
  if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide->data(), length, bytes.data(), size, nullptr,
                          &usedDefault) != size ||
      usedDefault) {
    SecureZeroMemory(bytes.data(), bytes.size());
    return std::nullopt;
  }
  return bytes;
}

std::string systemErrorText(DWORD error, DWORD languageId) {
  // The wide form: the ANSI one gives the text in the ANSI code page, whose
  // accented letters are not UTF-8.
  wchar_t text[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                      languageId, text, sizeof text / sizeof text[0], nullptr);
  std::wstring_view wide(text, length);
  // The system's texts end in a full stop and a line break.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
    wide.remove_suffix(1);
  }
  return utf8FromUtf16(wide).value_or(std::string());
}

}  // namespace desk::windows_text
