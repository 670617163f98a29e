// The library data file: its layout, its constants, and the ways in.
//
// The file is a 50-byte CredentialHeader at offset 0, then 468-byte
// BookRecords back to back, in the order in which they were added. There is
// no count, index or version: readers take the header as the first 50 bytes
// (bytes a shorter file lacks count as zeros) and records as whole 468-byte
// blocks from offset 50 until one comes up short.
//
// Headers and records are encoded and decoded field by field, integers
// little-endian, so the file is the same whatever compiler or platform wrote
// it; no struct is ever copied raw to disk.
//
// Text fields hold a typed line as read: its characters, its line break when
// it fitted, then NULs. Their text is what stands before the first NUL, or the
// whole field when a file not written by this program has none; fieldText()
// never looks past the field's end.
//
// Calling sequence for an operation that changes the file (the data file's
// register, data_file_register.cpp, is the one caller):
//
//   ... the data file is opened and closed once (BookRegister::opens), and
//   ... the screen asks for everything the change needs ...
//   File file;
//   if (!lockDataFile(File::Access::ReadWrite, file).ok()) ...   // the same report
//   ... read, write, sync through `file` ...
//   file.close();                                                 // releases the lock
//
// The lock keeps Add, Delete, Update and set-up of several programs on one
// folder from interleaving, whichever build they are and whichever computer
// they run on: it is a lock on the lock byte of kLockFile beside the data
// file (File::lockExclusive). Every program that changes the data file takes
// it, so its name is part of the file's format. The lock file holds no data
// and is never removed: a program that removed it, or replaced it, could
// hold "the" lock at the same time as a program that still holds the old
// one. The lock is taken and held as book_register.h's design note 1 says;
// once it is taken, the data file is opened by name, so that the file
// changed is the one that a delete or an update in another window has just
// put in place. Readers take no lock (design note 3 there). No operation
// keeps the file open while the operator types: on Windows an open file
// cannot be replaced, and a delete in another window would fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "base/output_buffer.h"
#include "platform/file_system.h"
#include "register/record_format.h"

namespace desk {

// LIBRARY_FILE and TEMP_FILE are the format's own names.
inline constexpr char LIBRARY_FILE[] = "MorvantquistLibBookS.bin";
inline constexpr char TEMP_FILE[] = "tmp.bin";
// Where first-run set-up builds the data file before putting it in place.
inline constexpr char kSetUpFile[] = "MorvantquistLibBookS.bin.new";
// Where an update keeps the header it replaces until the new one is on disk
// (data_file/header_journal.h); every desk looks for it under this name.
inline constexpr char kJournalFile[] = "MorvantquistLibBookS.bin.journal";
// The lock file beside the data file: the name every desk must agree on.
inline constexpr char kLockFile[] = "MorvantquistLibBookS.bin.lock";
// New data files are for the operator's account alone.
inline constexpr unsigned kDataFilePermissions = 0600;

// Where the next record goes in a file of `fileSize` bytes: after the last
// whole record, and never inside the header.
std::uint64_t nextRecordOffset(std::uint64_t fileSize);

// Opens LIBRARY_FILE, never creating it, without locking it. A symbolic
// link under its name is followed only when the account that made it may
// itself read and write the file it leads to (File::Links), so that a link
// planted by another account that may write the folder reaches nothing
// that account could not change itself; any other is NotTrusted.
Status openDataFile(File::Access access, File& out);

// Opens kLockFile into `lock`, making it where none stands (for the
// accounts that may write the data file alone, as File::openLockFile()
// says, or for the operator alone when there is no data file), and waits
// for its lock; `notice` tells the screen about a long wait. The lock goes
// when `lock` is closed. Fails, taking no lock, where the lock file cannot
// be opened or made (a folder that cannot be written, an account that may
// not write the data file, a symbolic link or a folder in its place, one
// open to accounts that may not write the data file) or the system refuses
// the lock (a file server mounted without locks).
Status lockDesk(File& lock, const WaitNotice& notice = {});

// The same without waiting: fails with the kind LockHeld while another
// program holds the lock, so that work that may be another window's is left
// alone.
Status tryLockDesk(File& lock);

// Whether lockDesk() could take the lock now or once another desk lets go
// of it: the lock file opens, or is made, as lockDesk() would open or make
// it; nothing is locked or waited for.
Status lockFileOpens();

// Takes the lock as lockDesk() does, then opens LIBRARY_FILE with `access`
// into `file`, which then holds the lock until it is closed. A `file` still
// open is closed first. Fails, holding no lock, when the name no longer
// leads to a data file.
Status lockDataFile(File::Access access, File& file, const WaitNotice& notice = {});

// The same without waiting: fails with the kind LockHeld while another
// program holds the lock, so that what may be another window's work (a
// scratch file, an update's journal) is left alone.
Status tryLockDataFile(File::Access access, File& file);

// Reads the header: the first 50 bytes, zeros for what a short file lacks.
Status readHeaderBytes(File& file, HeaderBytes& out);
// The same, also telling how many of the 50 bytes the file holds.
Status readHeaderBytes(File& file, HeaderBytes& out, std::size_t& bytesInFile);

// Appends one record after the last whole record of the data file, in one
// write, then syncs it. A trailing partial record (left by an interrupted
// write) is overwritten, and a file shorter than the header is first padded
// with zeros to the header's size. On failure the file is cut back to where
// the record was to start, so readers never meet a broken record.
Status appendRecord(File& file, const RecordBytes& record);

// Goes through the records of an open data file in order, handing them to
// `visit` a block at a time, until the file ends or `visit` returns false.
// The blocks come from one buffer of a fixed size, so that any number of
// records takes the same memory; bytes after the last whole record are never
// handed out. `shape` tells how many of the header's bytes the file held and
// how many stood after its last whole record (0 when the walk stopped
// early), from the same reads.
Status forEachRecordBlock(File& file, const RecordVisitor& visit, RegisterShape& shape);
Status forEachRecordBlock(File& file, const RecordVisitor& visit);

// What forEachRecordBlock() reads with: the records of a file in order, in
// large reads into one buffer of a fixed size.
//
//   RecordReader reader(file);
//   std::span<const unsigned char> block;
//   while (reader.nextRecords(block).ok() && !block.empty()) ... RecordBlock(block) ...
//
// Each read starts at a multiple of kReadSize in the file, so a record may
// lie across two reads; the reader carries its first part over and hands it
// out whole with the next block. A read that comes up short is the end of the
// file, and the bytes after the last whole record are never handed out.
class RecordReader {
 public:
  // Large enough that the system calls cost little beside the copying, small
  // enough that a block is still in the processor's cache when it is scanned.
  static constexpr std::size_t kReadSize = 256 * 1024;

  explicit RecordReader(File& file);

  // The next whole records, back to back: a multiple of RECORD_SIZE bytes,
  // valid until the next call. Empty at the end of the file, and from then on.
  Status nextRecords(std::span<const unsigned char>& records);

  // Once nextRecords() has come back empty: how many bytes the file held
  // after its last whole record.
  std::size_t bytesAfterLastRecord() const { return fileEnded_ ? carriedSize_ : 0; }
  // Once the first call has returned: how many of the header's bytes the
  // file held.
  std::size_t headerBytes() const { return headerBytes_; }

 private:
  File& file_;
  // Room for the first part of a split record, then the area that each
  // read fills.
  std::unique_ptr<unsigned char[]> buffer_;
  unsigned char* readArea_;
  std::uint64_t fileOffset_ = 0;
  // The first part of a record split by the last read: it lies at the end
  // of the read area until the next call moves it in front of that area.
  const unsigned char* carried_ = nullptr;
  std::size_t carriedSize_ = 0;
  bool fileEnded_ = false;
  std::size_t headerBytes_ = 0;
};

// A file written from its start, as an OutputBuffer's sink (a delete's
// scratch file): the first failed write is kept for the caller.
class FileWriter : public ByteSink {
 public:
  explicit FileWriter(File& file) : file_(file) {}
  bool writeAll(const char* bytes, std::size_t count) override;
  const Status& status() const { return status_; }

 private:
  File& file_;
  std::uint64_t offset_ = 0;
  Status status_ = Status::success();
};

// A file written under a scratch name and then renamed into place goes
// through two names that another account which may write the folder can
// rename a file of its own over (on POSIX, in any folder without the
// sticky bit). Fails unless the name itself, a symbolic link not followed,
// still holds the file whose identity() was `written`: checked under the
// scratch name before the rename, so that no other file is put in the data
// file's place, and under the data file's name after it, for one put over
// the scratch name in between.
Status nameHoldsFile(const std::string& name, const FileIdentity& written);

}  // namespace desk
