// Replacing the data file whole, so that no failure and no kill can leave it
// half changed (design note 3 in register/book_register.h).
//
// The new contents are written under TEMP_FILE beside the data file, synced,
// and renamed over the data file in one step; the folder is synced after.
// Where the data file's name is a symbolic link, all of this happens beside
// the file that the link leads to, and the link stays.
// Until the rename the data file is untouched, and after it the new file is
// complete on disk: whatever the disk does in between, and wherever a kill
// lands, the data file is the old one or the new one, whole.
//
// Calling sequence, with the data file opened and locked (lockDataFile), the
// lock held until commit() has returned:
//
//   Replacement replacement(data);
//   if (!replacement.begin().ok()) ...    // no scratch file: nothing was changed
//   replacement.write(bytes);             // as often as needed; a failure is kept
//   if (!replacement.commit().ok()) ...   // reported as a change that failed
//
// A Replacement destroyed without a commit() that put the file in place (an
// early return, a failed write or sync) closes and removes its scratch file:
// the data file was never touched. commit() fails after the rename only
// when the data file's name turns out not to hold the file written (another
// account's file was renamed over TEMP_FILE just before the rename), or
// when the folder cannot be synced: the new file is then in place but may
// not survive a power cut.
//
// The order of a replacement's steps lives here: gather and write, let go
// of what would keep the data file from being replaced, then the scratch
// file's own steps (scratch_file.h: sync, close, check that TEMP_FILE still
// holds the file written, rename, check that the data file's name holds
// it), and sync the folder. Set-up writes its first data file through the
// same ScratchFile under a name of its own (first_run.cpp), placed only
// where no data file stands.
//
// TEMP_FILE is removed by a signal that ends the program from just before
// it is made until just before it is renamed or removed (scratch_file.h); a
// TEMP_FILE left by a kill is removed by the next replacement, or by the
// next start.
#pragma once

#include <span>
#include <string>

#include "base/output_buffer.h"
#include "data_file/library_file.h"
#include "data_file/scratch_file.h"
#include "platform/file_system.h"

namespace desk {

// TEMP_FILE in the folder that holds `target`.
std::string scratchNameBeside(const std::string& target);

class Replacement {
 public:
  // `data` is the open, locked data file; it must outlive the Replacement.
  // `target` is where the new file goes: LIBRARY_FILE, or the file that a
  // symbolic link under that name leads to (nameLedTo), so that the link
  // stays; the scratch file is made beside it.
  Replacement(File& data, std::string target);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Makes a fresh TEMP_FILE with the data file's group and permission
  // bits, and its owner too when root deletes (File::takeAccessOf; the
  // kind NotKept where they cannot be given). Whatever stood under the
  // name before (the leftover of a run killed outright, or a symbolic
  // link) is removed first, never followed. A target reached through a
  // link must still hold the data file opened.
  Status begin();
  const std::string& scratchName() const { return scratchName_; }

  // Appends to the new contents. A failure is kept: later writes are
  // dropped, failed() turns true, and commit() reports it.
  void write(std::span<const unsigned char> bytes);
  bool failed() const { return out_.failed(); }

  // Puts the new contents in the data file's place. Lets go of the data
  // file's handle where it would keep the rename from replacing it (it
  // keeps the lock); after commit() only data.close() may be called on it.
  Status commit();

 private:
  File& data_;
  std::string target_;
  std::string scratchName_;
  ScratchFile scratch_;
  FileWriter writer_;
  OutputBuffer out_;
};

}  // namespace desk
