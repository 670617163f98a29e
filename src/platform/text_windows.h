// Text between the program's UTF-8 and the system's UTF-16 and code pages,
// for the Windows seams. Each conversion is strict: text that is not valid
// in its encoding, or a character that the target code page lacks, gives no
// result rather than a replacement, so that nothing the system gave is
// passed on changed. Only the Windows seams and their unit tests include
// this.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace desk::windows_text {

// The UTF-8 form of UTF-16 text; nullopt when it holds half a surrogate
// pair.
std::optional<std::string> utf8FromUtf16(std::wstring_view wide);

// The UTF-16 form of UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::wstring> utf16FromUtf8(std::string_view text);

// The bytes that UTF-8 text has in a code page (a console's input code
// page, say), each character mapped to its own byte or bytes there, never
// to a look-alike (no "best fit": Ā does not become A). nullopt when the
// text is not valid UTF-8, a character has no form there, or the code page
// is UTF-8 itself or unknown (there is no other form then).
std::optional<std::string> inCodePage(std::string_view text, UINT codePage);

// The system's text for an error number in a language (0: the one the
// system chooses for the user), as UTF-8, without the full stop and line
// break that end it; empty when the system has none.
std::string systemErrorText(DWORD error, DWORD languageId);

}  // namespace desk::windows_text
