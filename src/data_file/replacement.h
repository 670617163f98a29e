// Replacing the data file whole, so that no failure and no kill can leave it
// half changed.
//
// The new contents are written under TEMP_FILE beside the data file, synced,
// and renamed over the data file in one step; the folder is synced after.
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
// of what would keep the data file from being replaced, sync, close, check
// that TEMP_FILE still holds the file written (nameHoldsFile), rename,
// check that the data file's name holds it, sync the folder. Set-up, which
// has no data file to replace, writes its first one in the same order
// under a name of its own (first_run.cpp), and places it with
// placeWithoutReplacing in place of the rename.
//
// TEMP_FILE is named to the process seam (removeOnSignal) from just before
// it is made until just before it is renamed or removed, so that a signal
// that ends the program meanwhile removes it; the name is this program's
// alone while it holds the data file's lock. A TEMP_FILE left by a kill is
// removed by the next replacement, or by the next start.
#pragma once

#include <span>

#include "base/output_buffer.h"
#include "platform/file_system.h"
#include "data_file/library_file.h"

namespace desk {

class Replacement {
 public:
  // `data` is the open, locked data file; it must outlive the Replacement.
  explicit Replacement(File& data);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Makes a fresh TEMP_FILE with the data file's permission bits. Whatever
  // stood under the name before (the leftover of a run killed outright, or
  // a symbolic link) is removed first, never followed.
  Status begin();

  // Appends to the new contents. A failure is kept: later writes are
  // dropped, failed() turns true, and commit() reports it.
  void write(std::span<const unsigned char> bytes);
  bool failed() const { return out_.failed(); }

  // Puts the new contents in the data file's place. Lets go of the data
  // file's handle where it would keep the rename from replacing it (it
  // keeps the lock); after commit() only data.close() may be called on it.
  Status commit();

 private:
  void discard();

  File& data_;
  File temp_;
  FileWriter writer_;
  OutputBuffer out_;
  bool begun_ = false;
  // Set once the new file stands under the data file's name, after which
  // TEMP_FILE is no longer this Replacement's to remove.
  bool inPlace_ = false;
};

}  // namespace desk
