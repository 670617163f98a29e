// The screens as the operator sees them, byte for byte, for comparing with
// what the program writes. Each piece is written out here from the screen
// designs, independently of the program's own code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace desk::testing {

inline constexpr char kClear[] = "\x1b[H\x1b[2J\x1b[3J";

// The cleared window, the banner and the centred title; no line break at the end.
std::string frame(std::string_view title);

std::string firstRunIntro();           // frame + the "No library data file" line
std::string newUsernamePrompt();       // "\n\n\t\t\tNew Username:"
std::string newPasswordPrompt();       // "\n\t\t\tNew Password:"
std::string repeatPasswordPrompt();    // "\n\t\t\tRepeat Password:"
std::string usernameRefused();         // a username of 0 or 29+ characters
std::string passwordRefused();         // a password of 0 or 19+ characters
std::string passwordsDiffer();         // the repeat differs
std::string creationFailed();          // the header could not be written, with its line break
std::string fileNotOpened();           // the login's "File is not opened" line, with its line break
std::string welcomeScreen();           // frame with the web address, the box, the key prompt
std::string loginScreen();             // frame("Login")
std::string usernamePrompt();          // "\n\n\n\t\t\t\tUsername:"
std::string passwordPrompt();          // "\n\t\t\t\tPassword:"
std::string loginFailedLine();         // after a failed attempt
std::string loginFailedScreen();       // after the fourth failure, up to and with the final clear
std::string mainMenu();                // frame + choices + "Enter choice => "
std::string invalidChoice();           // "\n\n\n\t\t\tINVALID INPUT!!! Try again..."
std::string thankYou();                // choice 0

// What a fixture login of kLoginInput shows up to the first menu: the
// welcome screen, the login frame and both prompts.
std::string startupToLogin();

// A stored name as View and Search show it: every byte that a terminal
// would obey as an escape (\n, \r, \xHH), but for tab and the line break
// that ends the name; well-formed UTF-8 as it is, but for the C1 and
// direction controls; a byte that is not UTF-8 as \xHH.
std::string shownName(std::string_view stored);

// One record as View shows it, numbered `count`. The names are given as
// shown: shownName() of the stored ones, where they may hold controls.
std::string viewedRecord(std::uint64_t count, std::uint32_t bookId, std::string_view storedBookName,
                         std::string_view storedAuthorName, std::int32_t day, std::int32_t month, std::int32_t year);

// Add Books: the frame and its heading, then the prompts and refusals.
std::string addScreen();           // frame + "ENTER YOUR DETAILS BELOW:" + dashes + line break
std::string bookIdPrompt();        // "\n\t\t\tBook ID NO  = "
std::string bookNamePrompt();      // "\n\t\t\tBook Name  = "
std::string authorNamePrompt();    // "\n\t\t\tAuthor Name  = "
std::string studentNamePrompt();   // "\n\t\t\tStudent Name  = "
std::string invalidName();         // after a refused name
std::string datePrompt();          // "\n\t\t\tEnter date in format (day/month/year): "
std::string invalidDate();         // after a refused date, with its line break
// A whole Add dialogue that no prompt refuses.
std::string addDialogue();
std::string writeFailed();         // a failed append: its message and line break

// View Books: frame, then the records (viewedRecord), then the closing prompt.
std::string viewScreen();          // frame("VIEW BOOKS DETAILS")
std::string noRecord();            // "\n\t\t\tNo Record"
std::string viewClosing();         // "\n\n\t\t\tPress any key to go to main menu....."

// Search Books: frame and prompt, then a found record or noRecord(), then the
// closing prompt.
std::string searchScreen();        // frame("SEARCH BOOKS") + the name prompt
std::string searchedRecord(std::uint32_t bookId, std::string_view storedBookName, std::string_view storedAuthorName,
                           std::int32_t day, std::int32_t month, std::int32_t year);
std::string searchClosing();       // "\n\n\n\t\t\tPress any key to go to main menu....."

// Delete Book: frame and prompt, then one of the results.
std::string deleteScreen();        // frame("Delete Books Details") + the ID prompt
std::string recordDeleted();       // "\n\t\t\tRecord deleted successfully....."
std::string recordNotFound();      // "\n\t\t\tRecord not found"
std::string deleteFailed();        // a failed delete: its message and line break
std::string deleteFolderNotWritable();  // a delete whose new file cannot be made in the folder
std::string deleteAccessNotKept();      // a delete whose new file cannot keep the group and bits

// Update Password: frame and both prompts, then the success text and the
// closing prompt, or the failure message.
std::string updateScreen();        // frame("Update Credential") + both prompts
std::string updateDone();          // success text + "\n\t\t\ttLogin Again:"
std::string updateFailed();        // a failed update: its message and line break

// What a screen shows while it waits, and the erase that takes it away
// once the wait is over.
std::string lockWaitLine();        // "\t\t\tWaiting for another desk to finish with the data file..."
std::string serverWaitLine();      // "\t\t\tWaiting for the server to answer..."
std::string eraseLine();           // "\r\x1b[K"
// `shown` without every `line` + eraseLine() in it; `times` is how many.
std::string withoutWaits(std::string shown, const std::string& line, int& times);

}  // namespace desk::testing
