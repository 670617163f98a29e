#include "data_file/scratch_file.h"

#include "data_file/library_file.h"
#include "platform/process.h"

namespace desk {

ScratchFile::~ScratchFile() {
  if (made_ && !placed_) discard();
}

Status ScratchFile::create(unsigned permissionBits, Leftover leftover) {
  removeOnSignal(name_.c_str());
  Status status = leftover == Leftover::Remove ? removeName(name_) : Status::success();
  if (status.ok()) status = File::createNew(name_, permissionBits, file_);
  if (!status.ok()) {
    removeOnSignal(nullptr);
    return status;
  }
  made_ = true;
  return Status::success();
}

Status ScratchFile::seal() {
  Status status = file_.sync();
  if (status.ok()) status = file_.identity(written_);
  if (status.ok()) status = file_.close();
  return status;
}

Status ScratchFile::place(const std::string& target, Placing how) {
  // Once renamed, the name may be another program's; a finished file left
  // by a signal just before the rename is removed by the next run.
  removeOnSignal(nullptr);
  Status status = nameHoldsFile(name_, written_);
  if (status.ok()) status = how == Placing::Replacing ? renameOver(name_, target) : placeWithoutReplacing(name_, target);
  if (!status.ok()) return status;
  renamed_ = true;
  status = nameHoldsFile(target, written_);
  placed_ = status.ok();
  return status;
}

void ScratchFile::discard() {
  (void)file_.close();
  (void)removeName(name_);
  // Removed: from now on the name may be another program's.
  removeOnSignal(nullptr);
  made_ = false;
}

}  // namespace desk
