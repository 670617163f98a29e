// A desk's View whose screen is a pipe that the test reads only when it
// chooses: until then the desk stands in a write of its listing, with only
// its first blocks fetched, so that the server can be stopped or the link
// cut in the middle of the walk.
//
//   ViewInAPipe view(folder);                  // the login, View, Enter, 0
//   ASSERT_TRUE(view.begun()) << view.why();   // the first record shown
//   ... the server stops, or the link is cut ...
//   const int status = view.readToTheEnd();
//   const std::string listing = ...;           // view.shown() less its end
//   EXPECT_EQ(listing, afterMenu(viewScreen()) + numberedListing(1, recordsListed(listing)));
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "program_runner.h"

namespace desk::testing {

// What View shows of numbered records `from` to `to`
// (DeskDatabase::addNumberedRecords).
std::string numberedListing(std::uint64_t from, std::uint64_t to);

// How many records `listing` shows, by their count lines.
std::uint64_t recordsListed(const std::string& listing);

class ViewInAPipe {
 public:
  // Starts the desk in `folder` with the login, View, Enter and 0 typed.
  explicit ViewInAPipe(const TestFolder& folder);
  ~ViewInAPipe();  // a desk still running is killed
  ViewInAPipe(const ViewInAPipe&) = delete;
  ViewInAPipe& operator=(const ViewInAPipe&) = delete;

  // Whether the desk started and showed its first record; else why() says.
  bool begun();
  const std::string& why() const { return why_; }
  // Reads the rest of the screen and waits for the desk: its exit status,
  // or -1 (and why()) when it did not end with one.
  int readToTheEnd();
  const std::string& shown() const { return shown_; }
  std::string errorOutput() const;

 private:
  std::string errorPath_;
  std::string why_;
  std::string shown_;
  int screen_ = -1;
  pid_t desk_ = -1;
};

}  // namespace desk::testing
