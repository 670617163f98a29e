#include "data_file/library_file.h"

#include <algorithm>
#include <cstring>

namespace desk {

std::uint64_t nextRecordOffset(std::uint64_t fileSize) {
  if (fileSize < HEADER_SIZE) return HEADER_SIZE;
  return HEADER_SIZE + (fileSize - HEADER_SIZE) / RECORD_SIZE * RECORD_SIZE;
}

Status openDataFile(File::Access access, File& out) {
  return File::open(LIBRARY_FILE, access, out, File::Links::OwnerMayReadAndWrite);
}

namespace {

Status openLockFile(File& lock) { return File::openLockFile(kLockFile, LIBRARY_FILE, kDataFilePermissions, lock); }

}  // namespace

Status lockDesk(File& lock, const WaitNotice& notice) {
  Status status = openLockFile(lock);
  if (status.ok()) status = lock.lockExclusive(notice);
  if (!status.ok()) (void)lock.close();
  return status;
}

Status lockFileOpens() {
  File lock;
  Status status = openLockFile(lock);
  if (status.ok()) status = lock.close();
  return status;
}

Status tryLockDesk(File& lock) {
  Status status = openLockFile(lock);
  if (status.ok()) status = lock.tryLockExclusive();
  if (!status.ok()) (void)lock.close();
  return status;
}

namespace {

// Opens the data file by name into `file` once `lock` is taken (or gives
// back the failure to take it), and hands it the lock; a file that cannot
// be opened lets go of the lock.
Status openDataFileUnder(Status locked, File& lock, File::Access access, File& file) {
  if (!locked.ok()) return locked;
  Status status = openDataFile(access, file);
  if (!status.ok()) {
    (void)lock.close();
    return status;
  }
  file.keepLockUntilClose(std::move(lock));
  return Status::success();
}

}  // namespace

Status lockDataFile(File::Access access, File& file, const WaitNotice& notice) {
  (void)file.close();
  File lock;
  return openDataFileUnder(lockDesk(lock, notice), lock, access, file);
}

Status tryLockDataFile(File::Access access, File& file) {
  (void)file.close();
  File lock;
  return openDataFileUnder(tryLockDesk(lock), lock, access, file);
}

Status readHeaderBytes(File& file, HeaderBytes& out) {
  std::size_t got;
  return readHeaderBytes(file, out, got);
}

Status readHeaderBytes(File& file, HeaderBytes& out, std::size_t& bytesInFile) {
  out.fill(0);
  return file.readAt(0, out.data(), out.size(), bytesInFile);
}

Status appendRecord(File& file, const RecordBytes& record) {
  std::uint64_t size;
  Status status = file.size(size);
  if (!status.ok()) return status;
  const std::uint64_t recordAt = nextRecordOffset(size);
  const std::uint64_t writeFrom = std::min(size, recordAt);
  // Zeros for a header that the file lacks, then the record: one write.
  std::array<unsigned char, HEADER_SIZE + RECORD_SIZE> bytes{};
  const std::size_t padding = static_cast<std::size_t>(recordAt - writeFrom);
  std::memcpy(bytes.data() + padding, record.data(), RECORD_SIZE);
  status = file.writeAt(writeFrom, bytes.data(), padding + RECORD_SIZE);
  if (status.ok()) status = file.sync();
  if (!status.ok()) {
    // Best effort: if even this fails, what was written lies after the last
    // whole record, where no reader looks and the next append overwrites it.
    (void)file.truncate(writeFrom);
    (void)file.sync();
  }
  return status;
}

RecordReader::RecordReader(File& file)
    : file_(file),
      buffer_(std::make_unique_for_overwrite<unsigned char[]>(RECORD_SIZE + kReadSize)),
      readArea_(buffer_.get() + RECORD_SIZE) {}

Status RecordReader::nextRecords(std::span<const unsigned char>& records) {
  records = {};
  while (!fileEnded_) {
    // The split record's first part goes right in front of the read area,
    // where the read then puts its rest.
    unsigned char* begin = readArea_ - carriedSize_;
    if (carriedSize_ > 0) std::memmove(begin, carried_, carriedSize_);
    std::size_t got;
    Status status = file_.readAt(fileOffset_, readArea_, kReadSize, got);
    if (!status.ok()) return status;
    if (got < kReadSize) fileEnded_ = true;
    std::size_t available = carriedSize_ + got;
    if (fileOffset_ == 0) {
      // The first read starts with the header, which is no record.
      const std::size_t header = std::min(got, HEADER_SIZE);
      headerBytes_ = header;
      begin += header;
      available -= header;
    }
    fileOffset_ += got;
    const std::size_t whole = available / RECORD_SIZE * RECORD_SIZE;
    carried_ = begin + whole;
    carriedSize_ = available - whole;
    if (whole > 0) {
      records = {begin, whole};
      return Status::success();
    }
  }
  return Status::success();
}

Status forEachRecordBlock(File& file, const RecordVisitor& visit, RegisterShape& shape) {
  shape = {};
  RecordReader reader(file);
  for (;;) {
    std::span<const unsigned char> block;
    Status status = reader.nextRecords(block);
    shape.loginBytes = reader.headerBytes();
    if (!status.ok()) return status;
    if (block.empty()) {
      shape.bytesAfterLastRecord = reader.bytesAfterLastRecord();
      return Status::success();
    }
    if (!visit(RecordBlock(block))) return Status::success();
  }
}

Status forEachRecordBlock(File& file, const RecordVisitor& visit) {
  RegisterShape shape;
  return forEachRecordBlock(file, visit, shape);
}

bool FileWriter::writeAll(const char* bytes, std::size_t count) {
  if (!status_.ok()) return false;
  status_ = file_.writeAt(offset_, bytes, count);
  if (!status_.ok()) return false;
  offset_ += count;
  return true;
}

Status nameHoldsFile(const std::string& name, const FileIdentity& written) {
  FileIdentity standing;
  Status status = identityOfNameItself(name, standing);
  if (!status.ok()) return status;
  if (standing == written) return Status::success();
  return Status::failure(Status::Kind::Other, "check", name, "another file stands under the name", 0);
}

}  // namespace desk
