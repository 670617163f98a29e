// A file written whole under a scratch name beside the data file and then
// put in its place: the one write-then-rename of a delete (TEMP_FILE, over
// the data file) and of set-up (kSetUpFile, where no data file is yet).
//
// Calling sequence, under the desk's lock, which keeps the scratch name this
// program's alone:
//
//   ScratchFile scratch(TEMP_FILE);
//   if (!scratch.create(bits, ScratchFile::Leftover::Remove).ok()) ...  // nothing made
//   ... write through scratch.file() ...
//   Status status = scratch.seal();                      // synced, closed
//   if (status.ok()) status = scratch.place(LIBRARY_FILE, ScratchFile::Placing::Replacing);
//   if (status.ok()) status = syncWorkingFolder();
//
// From just before the file is made until just before it is renamed or
// removed, its name is named to the process seam (removeOnSignal), so that
// a signal that ends the program removes it, as git's tempfile does. A
// ScratchFile destroyed before it was placed closes and removes its file,
// the data file untouched; one renamed whose name then failed its check
// (another account's file under the data file's name) is removed by its
// scratch name as well. discard() does the same at once.
//
// place() puts only the very file written in the target's place: another
// account that may write the folder may rename a file of its own over the
// scratch name (nameHoldsFile, checked before the rename under the scratch
// name and after it under the target's).
#pragma once

#include <string>

#include "platform/file_system.h"

namespace desk {

class ScratchFile {
 public:
  enum class Leftover { Remove, NoneStands };
  enum class Placing { Replacing, WhereFree };

  explicit ScratchFile(std::string name) : name_(std::move(name)) {}
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes the file with `permissionBits`, never following a link. With
  // Leftover::Remove, whatever stood under the name (what a run killed
  // outright left) is removed first.
  Status create(unsigned permissionBits, Leftover leftover);
  File& file() { return file_; }

  // Syncs and closes the file, keeping its identity for place().
  Status seal();

  // Renames the sealed file to `target`: over what stands there, or only
  // where the name is free (failing with the kind AlreadyExists).
  Status place(const std::string& target, Placing how);
  // Whether the rename was made (then the scratch name is free), and
  // whether the target's name was then found to hold the file written.
  bool renamed() const { return renamed_; }
  bool placed() const { return placed_; }

  // Closes the file and removes its scratch name, now.
  void discard();

 private:
  std::string name_;
  File file_;
  FileIdentity written_;
  bool made_ = false;
  bool renamed_ = false;
  bool placed_ = false;
};

}  // namespace desk
