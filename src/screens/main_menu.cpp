#include "screens/main_menu.h"

#include "screens/books.h"
#include "screens/frame.h"
#include "screens/update_credential.h"

namespace desk {
namespace {

[[noreturn]] void exitProgram(Console& console, BookRegister&) {
  console.writeLine("\n\n\n\t\t\t\tThank you!!!\n\n\n\n");
  endRun(1);
}

using Operation = void (*)(Console&, BookRegister&);

constexpr Operation kOperations[] = {
    exitProgram, addBook, searchBooks, viewBooks, deleteBooks, updateCredential,
};
constexpr std::uint32_t kLastChoice = std::size(kOperations) - 1;

}  // namespace

void menu(Console& console, BookRegister& books) {
  for (;;) {
    headMessage(console, "MAIN MENU");
    console.write("\n\n\n\t\t\t1.Add Books");
    console.write("\n\t\t\t2.Search Books");
    console.write("\n\t\t\t3.View Books");
    console.write("\n\t\t\t4.Delete Book");
    console.write("\n\t\t\t5.Update Password");
    console.write("\n\t\t\t0.Exit");
    console.write("\n\n\n\t\t\tEnter choice => ");

    // No discard first: what the last screen left on its line is the choice,
    // and what follows the number is left for the operation.
    std::int32_t choice = 0;
    ReadResult result = console.readNumber(choice);
    if (result == ReadResult::EndOfInput) endRunAtEndOfInput();
    if (result == ReadResult::NoMatch) console.discardPendingInput();
    // Tested as unsigned, so every negative choice is out of range too.
    if (result == ReadResult::NoMatch || static_cast<std::uint32_t>(choice) > kLastChoice) {
      console.write("\n\n\n\t\t\tINVALID INPUT!!! Try again...");
      continue;
    }
    kOperations[choice](console, books);
  }
}

}  // namespace desk
