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

// One record as View shows it, numbered `count`.
std::string viewedRecord(std::uint64_t count, std::uint32_t bookId, std::string_view storedBookName,
                         std::string_view storedAuthorName, std::int32_t day, std::int32_t month, std::int32_t year);

}  // namespace desk::testing
