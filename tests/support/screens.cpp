/*
 * Builds the exact bytes that tests expect the program to write, as plain strings with no state
 * kept between calls. Full screens start from frame(), which begins with the clear sequence and
 * ends without a line break, so the text added after it brings its own. Prompts, refusals and
 * results are separate pieces that a test joins in the order the program shows them. Two functions
 * work on given text instead: shownName() turns stored bytes into their displayed form before they
 * go into a record, and withoutWaits() strips transient wait lines out of captured output so that
 * the rest can be compared.
 */
#include "screens.h"

namespace desk::testing {
namespace {

// A count of zero or less gives an empty string.
std::string times(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Code points that a terminal acts on although they are well-formed UTF-8.
bool obeyedByTerminals(std::uint32_t c) {
  // The ranges are the C1 controls, the direction marks, the line and paragraph separators with
  // the embeddings and overrides, and the isolates. Controls below 0x80 and DEL are not tested
  // here because shownName() handles single bytes before it asks.
  return (c >= 0x80 && c <= 0x9F) || c == 0x61C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at `at` (0 for none) and its
// code point.
std::size_t utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
  // `at` must lie inside the text. The cast keeps bytes from 0x80 up from turning negative where
  // char is signed, which would make the range tests below fail.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII, and leads
  // above 0xF4 because they would pass U+10FFFF. An ASCII byte gives 0 here too, so the caller has
  // to deal with it first.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 AE starts as 0x2, becomes 0x80, then 0x202E.
    codePoint = codePoint << 6 | (next & 0x3Fu);
  }
  // `lowest` catches overlong forms: E0 80 AF decodes to 0x2F, below 0x800, and is refused. On a
  // refusal codePoint may already hold a partial value, so it counts only when the length is not
  // 0.
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

std::string hexEscape(unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  // Starting from a std::string makes + append characters; on a bare literal it would move the
  // pointer. Byte 0x1B gives \x1b.
  return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

}  // namespace

std::string shownName(std::string_view stored) {
  // Only the last line break is set aside to be put back raw; earlier ones are escaped. A name of
  // "a", break, break shows as a\n followed by one real break.
  const bool endsInLineBreak = !stored.empty() && stored.back() == '\n';
  if (endsInLineBreak) stored.remove_suffix(1);
  std::string shown;
  for (std::size_t at = 0; at < stored.size();) {
    const auto byte = static_cast<unsigned char>(stored[at]);
    std::uint32_t codePoint = 0;
    std::size_t length = byte < 0x80 ? 1 : utf8Sequence(stored, at, codePoint);
    if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
      shown += static_cast<char>(byte);
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte < 0x80 || length == 0) {
      shown += hexEscape(byte);
      // Stepping a single byte lets decoding resume at the very next one: C3 followed by "(" shows
      // as \xc3( and the bracket survives.
      length = 1;
    } else if (obeyedByTerminals(codePoint)) {
      // The whole sequence is escaped byte by byte, so U+202E shows as \xe2\x80\xae.
      for (std::size_t i = 0; i < length; ++i) shown += hexEscape(static_cast<unsigned char>(stored[at + i]));
    } else {
      shown += stored.substr(at, length);
    }
    at += length;
  }
  return endsInLineBreak ? shown + "\n" : shown;
}

std::string frame(std::string_view title) {
  // Centres by bytes, not display columns: "Login" gets (78 - 5) / 2 = 36 spaces. The size test
  // also keeps the unsigned subtraction from wrapping for a title longer than 78.
  const std::string margin = title.size() < 78 ? std::string((78 - title.size()) / 2, ' ') : "";
  return std::string(kClear) +                                                                  //
         "\t\t\t" + std::string(75, '#') +                                                      //
         "\n\t\t\t" + std::string(12, '#') + std::string(51, ' ') + std::string(12, '#') +      //
         "\n\t\t\t" + std::string(12, '#') + "      Lending Desk Book Register for Console       " +
         std::string(12, '#') +                                                                 //
         "\n\t\t\t" + std::string(12, '#') + std::string(51, ' ') + std::string(12, '#') +      //
         "\n\t\t\t" + std::string(75, '#') +                                                    //
         "\n\t\t\t" + std::string(75, '-') + "\n" +                                             //
         "\t\t\t" + margin + std::string(title) +                                               //
         "\n\t\t\t" + std::string(76, '-');
}

std::string firstRunIntro() {
  return frame("First Run Setup") + "\n\n\t\t\tNo library data file was found. Choose the login for this desk.";
}

std::string newUsernamePrompt() { return "\n\n\t\t\tNew Username:"; }
std::string newPasswordPrompt() { return "\n\t\t\tNew Password:"; }
std::string repeatPasswordPrompt() { return "\n\t\t\tRepeat Password:"; }
std::string usernameRefused() { return "\n\t\t\tUsername must be 1 to 28 characters."; }
std::string passwordRefused() { return "\n\t\t\tPassword must be 1 to 18 characters."; }
std::string passwordsDiffer() { return "\n\t\t\tPasswords do not match. Please enter again."; }
std::string creationFailed() { return "\n\t\t\tFacing issue while creating file\n"; }
std::string fileNotOpened() { return "File is not opened\n"; }

std::string welcomeScreen() {
  // The extra piece after the repeats closes each border with the character it opened with; the
  // inner one is 22 * 2 + 1 = 45 wide, like the text rows between.
  const std::string stars = "\n\t\t\t  " + times("**-", 18) + "**";
  const std::string dashes = "\n\t\t\t        " + times("=-", 22) + "=";
  return frame("www.lending-desk.example.org") + "\n\n\n\n\n" + stars + "\n" + dashes +
         "\n\t\t\t        =                 WELCOME                   =" +
         "\n\t\t\t        =                   TO                      =" +
         "\n\t\t\t        =                 LIBRARY                   =" +
         "\n\t\t\t        =               MANAGEMENT                  =" +
         "\n\t\t\t        =                 SYSTEM                    =" + dashes + stars + "\n" +
         "\n\n\n\t\t\t Enter any key to continue.....";
}

std::string loginScreen() { return frame("Login"); }
std::string usernamePrompt() { return "\n\n\n\t\t\t\tUsername:"; }
std::string passwordPrompt() { return "\n\t\t\t\tPassword:"; }
std::string loginFailedLine() { return "\t\t\t\tLogin Failed Enter Again Username & Password\n\n"; }

std::string loginFailedScreen() {
  // The trailing clear leaves the window empty, so the message can be found in the captured bytes
  // but not on the final screen.
  return frame("Login Failed") + "\t\t\t\tSorry,Unknown User." + kClear;
}

std::string mainMenu() {
  return frame("MAIN MENU") + "\n\n\n\t\t\t1.Add Books" + "\n\t\t\t2.Search Books" + "\n\t\t\t3.View Books" +
         "\n\t\t\t4.Delete Book" + "\n\t\t\t5.Update Password" + "\n\t\t\t0.Exit" + "\n\n\n\t\t\tEnter choice => ";
}

std::string invalidChoice() { return "\n\n\n\t\t\tINVALID INPUT!!! Try again..."; }
std::string thankYou() { return "\n\n\n\t\t\t\tThank you!!!\n\n\n\n\n"; }

// Nothing stands between the two prompts, so this matches output without echo; an echoed username
// would split it.
std::string startupToLogin() { return welcomeScreen() + loginScreen() + usernamePrompt() + passwordPrompt(); }

std::string viewedRecord(std::uint64_t count, std::uint32_t bookId, std::string_view storedBookName,
                         std::string_view storedAuthorName, std::int32_t day, std::int32_t month, std::int32_t year) {
  // No break is added after either name: the line break that ends a stored name is what moves the
  // next label to a new line. Numbers are not padded, so a date reads like (5/3/2024).
  return "\n\t\t\tBook Count = " + std::to_string(count) + "\n\n" + "\t\t\tBook id = " + std::to_string(bookId) +
         "\n\t\t\tBook name = " + std::string(storedBookName) + "\t\t\tBook authorName = " +
         std::string(storedAuthorName) + "\t\t\tBook issue date(day/month/year) =  (" + std::to_string(day) + "/" +
         std::to_string(month) + "/" + std::to_string(year) + ")\n\n";
}

std::string addScreen() {
  return frame("ADD NEW BOOKS") + "\n\n\t\t\tENTER YOUR DETAILS BELOW:" + "\n\t\t\t" + std::string(75, '-') + "\n";
}
std::string bookIdPrompt() { return "\n\t\t\tBook ID NO  = "; }
std::string bookNamePrompt() { return "\n\t\t\tBook Name  = "; }
std::string authorNamePrompt() { return "\n\t\t\tAuthor Name  = "; }
std::string studentNamePrompt() { return "\n\t\t\tStudent Name  = "; }
std::string invalidName() { return "\n\t\t\tName contain invalid character. Please enter again."; }
std::string datePrompt() { return "\n\t\t\tEnter date in format (day/month/year): "; }
std::string invalidDate() { return "\n\t\t\tPlease enter a valid date.\n"; }
std::string addDialogue() {
  return addScreen() + bookIdPrompt() + bookNamePrompt() + authorNamePrompt() + studentNamePrompt() + datePrompt();
}
std::string writeFailed() { return "\n\t\t\tFacing issue while writing file\n"; }

std::string viewScreen() { return frame("VIEW BOOKS DETAILS"); }
std::string noRecord() { return "\n\t\t\tNo Record"; }
std::string viewClosing() { return "\n\n\t\t\tPress any key to go to main menu....."; }

std::string searchScreen() { return frame("SEARCH BOOKS") + "\n\n\t\t\tEnter Book Name to search:"; }
std::string searchedRecord(std::uint32_t bookId, std::string_view storedBookName, std::string_view storedAuthorName,
                           std::int32_t day, std::int32_t month, std::int32_t year) {
  // Unlike viewedRecord(), this has no count and no line breaks after the date, so the text that
  // follows must open with its own.
  return "\n\t\t\tBook id = " + std::to_string(bookId) + "\n" + "\t\t\tBook name = " + std::string(storedBookName) +
         "\t\t\tBook authorName = " + std::string(storedAuthorName) + "\t\t\tBook issue date(day/month/year) =  (" +
         std::to_string(day) + "/" + std::to_string(month) + "/" + std::to_string(year) + ")";
}
std::string searchClosing() { return "\n\n\n\t\t\tPress any key to go to main menu....."; }

std::string deleteScreen() { return frame("Delete Books Details") + "\n\t\t\tEnter Book ID NO. for delete:"; }
std::string recordDeleted() { return "\n\t\t\tRecord deleted successfully....."; }
std::string recordNotFound() { return "\n\t\t\tRecord not found"; }
// This and the two refusals below end with a line break, while the two results above do not; a
// byte comparison depends on that difference.
std::string deleteFailed() { return "\n\t\t\tFacing issue while deleting record\n"; }
std::string deleteFolderNotWritable() {
  return "\n\t\t\tThe data file's folder cannot be written, so no record can be deleted.\n";
}
std::string deleteAccessNotKept() {
  return "\n\t\t\tThe data file's group and permissions cannot be kept, so no record was deleted.\n";
}

std::string updateScreen() { return frame("Update Credential") + "\n\n\t\t\tNew Username:" + "\n\n\t\t\tNew Password:"; }
std::string updateDone() {
  return std::string("\n\t\t\tYour Password has been changed successfully") + "\n\t\t\ttLogin Again:";
}
std::string updateFailed() { return "\n\t\t\tFacing issue while updating password\n"; }

// With no line break at its end, the cursor stays on this line, where eraseLine() can still remove
// it.
std::string lockWaitLine() { return "\t\t\tWaiting for another desk to finish with the data file..."; }
std::string serverWaitLine() { return "\t\t\tWaiting for the server to answer..."; }
// The carriage return comes first because the escape clears only from the cursor to the end of the
// line.
std::string eraseLine() { return "\r\x1b[K"; }

// Here `times` is the output count and hides the helper of the same name. Its previous value is
// discarded.
std::string withoutWaits(std::string shown, const std::string& line, int& times) {
  times = 0;
  const std::string shownAndErased = line + eraseLine();
  // The search resumes at the same position because the erase moves the following text there, so
  // two waits in a row are both removed and counted as 2. A wait line without its erase stays in
  // the text and is not counted.
  for (std::size_t at = shown.find(shownAndErased); at != std::string::npos; at = shown.find(shownAndErased, at)) {
    shown.erase(at, shownAndErased.size());
    ++times;
  }
  return shown;
}

}  // namespace desk::testing
