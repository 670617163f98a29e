// The file seam over real files, on whichever platform the tests are built
// for: exclusive creation, reads that come short only at the end, the lock
// between two openers, a replace while the file is open, and failures that
// name their file and kind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/file_system.h"
#include "temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace desk::testing {
namespace {

void writeText(const TempFolder& folder, const std::string& name, std::string_view text) {
  std::ofstream(folder.path() / name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string textOf(const TempFolder& folder, const std::string& name) {
  std::ifstream in(folder.path() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything an open File reads from its start.
std::string textThrough(File& file) {
  std::string text(4096, '\0');
  std::size_t got = 0;
  EXPECT_TRUE(file.readAt(0, text.data(), text.size(), got).ok());
  text.resize(got);
  return text;
}

TEST(FileSystem, CreateNewTakesOnlyAFreeName) {
  TempFolder folder;
  File created;
  ASSERT_TRUE(File::createNew(folder.pathOf("new.bin"), 0600, created).ok());
  ASSERT_TRUE(created.writeAt(0, "abc", 3).ok());
  ASSERT_TRUE(created.sync().ok());
  ASSERT_TRUE(created.close().ok());
  EXPECT_EQ(textOf(folder, "new.bin"), "abc");

  writeText(folder, "taken.bin", "keep me");
  std::filesystem::create_directory(folder.path() / "folder");
  std::error_code linkError;
  std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "dangling", linkError);
  const char* taken[] = {"new.bin", "taken.bin", "folder", "dangling"};
  for (const char* name : taken) {
    if (std::string_view(name) == "dangling" && linkError) continue;  // no symbolic links here
    File file;
    Status status = File::createNew(folder.pathOf(name), 0600, file);
    EXPECT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.kind(), Status::Kind::AlreadyExists) << name << ": " << status.message();
    EXPECT_FALSE(file.isOpen()) << name;
    EXPECT_TRUE(nameExists(folder.pathOf(name))) << name;
  }
  EXPECT_EQ(textOf(folder, "taken.bin"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere")) << "the link was followed";
}

TEST(FileSystem, FailuresNameTheirFileAndKind) {
  TempFolder folder;
  const std::string missing = folder.pathOf("missing.bin");
  File file;
  FileIdentity identity;
  const Status failures[] = {
      File::open(missing, File::Access::ReadOnly, file),
      File::open(missing, File::Access::ReadWrite, file),
      identityOfNameItself(missing, identity),
      File::open(folder.pathOf("no-folder/missing.bin"), File::Access::ReadOnly, file),
  };
  for (const Status& status : failures) {
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.kind(), Status::Kind::NotFound) << status.message();
    EXPECT_NE(status.message().find("missing.bin"), std::string::npos) << status.message();
    EXPECT_NE(status.errorNumber(), 0) << status.message();
  }
  EXPECT_FALSE(nameExists(missing));
  EXPECT_TRUE(removeName(missing).ok()) << "a free name is already removed";

  // A file where a folder should be is no missing file, on either system.
  writeText(folder, "notes.txt", "x");
  const Status throughAFile = File::open(folder.pathOf("notes.txt/register.bin"), File::Access::ReadOnly, file);
  EXPECT_EQ(throughAFile.kind(), Status::Kind::NotAFolder) << throughAFile.message();

  const Status success = Status::success();
  EXPECT_TRUE(success.ok());
  EXPECT_EQ(success.kind(), Status::Kind::None);
  EXPECT_EQ(success.message(), "");
}

TEST(FileSystem, ReadsComeShortOnlyAtTheEnd) {
  TempFolder folder;
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('!' + i % 90);
  writeText(folder, "data.bin", text);
  File file;
  ASSERT_TRUE(File::open(folder.pathOf("data.bin"), File::Access::ReadOnly, file).ok());

  struct Read {
    std::uint64_t offset;
    std::size_t count;
    std::size_t expected;
  };
  const Read reads[] = {{0, 100, 100}, {0, 150, 100}, {60, 10, 10}, {60, 100, 40}, {99, 5, 1}, {100, 10, 0},
                        {5000, 10, 0}};
  for (const Read& r : reads) {
    std::string buffer(r.count, '\0');
    std::size_t got = 12345;
    ASSERT_TRUE(file.readAt(r.offset, buffer.data(), r.count, got).ok()) << r.offset;
    ASSERT_EQ(got, r.expected) << "at " << r.offset << " for " << r.count;
    EXPECT_EQ(buffer.substr(0, got), text.substr(std::min<std::size_t>(r.offset, text.size()), got));
  }
  std::uint64_t size = 0;
  EXPECT_TRUE(file.size(size).ok());
  EXPECT_EQ(size, 100u);
  EXPECT_TRUE(file.close().ok());
}

// A second locker waits until the first closes its lock file, though both
// are in one process; a reader of the data beside it takes no lock and reads
// meanwhile.
TEST(FileSystem, LockKeepsASecondLockerWaitingButNotAReader) {
  TempFolder folder;
  const std::string lockName = folder.pathOf("data.bin.lock");
  writeText(folder, "data.bin", "before");
  File first;
  ASSERT_TRUE(File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, first).ok());
  ASSERT_TRUE(first.lockExclusive({}).ok());

  std::atomic<bool> firstDone{false};
  std::atomic<bool> secondSawFirstDone{false};
  std::string secondRead;
  std::thread second([&] {
    File lock;
    if (!File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, lock).ok() || !lock.lockExclusive({}).ok()) return;
    secondSawFirstDone = firstDone.load();
    secondRead = textOf(folder, "data.bin");
    (void)lock.close();
  });

  File reader;
  ASSERT_TRUE(File::open(folder.pathOf("data.bin"), File::Access::ReadOnly, reader).ok());
  EXPECT_EQ(textThrough(reader), "before");
  ASSERT_TRUE(reader.close().ok());

  // Time for a faulty lock to let the second locker in; a sound one keeps
  // it waiting however long this takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  writeText(folder, "data.bin", "after!");
  firstDone = true;
  ASSERT_TRUE(first.close().ok());
  second.join();
  EXPECT_TRUE(secondSawFirstDone) << "the second locker did not wait";
  EXPECT_EQ(secondRead, "after!");
}

// The lock without waiting: refused with LockHeld while another File holds
// it, taken once that File is closed; a File that holds the lock for another
// (keepLockUntilClose) lets it go with its own close.
TEST(FileSystem, TryLockIsRefusedWhileHeldAndTakenOnceLetGo) {
  TempFolder folder;
  const std::string lockName = folder.pathOf("data.bin.lock");
  writeText(folder, "data.bin", "data");
  File lock;
  ASSERT_TRUE(File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, lock).ok());
  ASSERT_TRUE(lock.tryLockExclusive().ok());
  File data;
  ASSERT_TRUE(File::open(folder.pathOf("data.bin"), File::Access::ReadOnly, data).ok());
  data.keepLockUntilClose(std::move(lock));

  File other;
  ASSERT_TRUE(File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, other).ok());
  Status refused = other.tryLockExclusive();
  EXPECT_EQ(refused.kind(), Status::Kind::LockHeld) << refused.message();
  EXPECT_NE(refused.message().find("data.bin.lock"), std::string::npos) << refused.message();

  ASSERT_TRUE(data.close().ok());
  Status taken = other.tryLockExclusive();
  EXPECT_TRUE(taken.ok()) << taken.message();
  EXPECT_TRUE(other.close().ok());
  EXPECT_EQ(textOf(folder, "data.bin.lock"), "") << "the lock file holds no data";
}

// A wait of over a second is told once, and its end once; a lock taken at
// once tells nothing.
TEST(FileSystem, ALongWaitForTheLockIsToldAndItsEndToo) {
  TempFolder folder;
  const std::string lockName = folder.pathOf("data.bin.lock");
  File holder;
  ASSERT_TRUE(File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, holder).ok());
  int begun = 0;
  int ended = 0;
  WaitNotice notice{[&] { ++begun; }, [&] { ++ended; }};
  ASSERT_TRUE(holder.lockExclusive(notice).ok());
  EXPECT_EQ(begun + ended, 0) << "a lock taken at once";

  std::atomic<bool> told{false};
  std::atomic<bool> endedAfterRelease{false};
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    File lock;
    WaitNotice waiting{[&] { told = true; }, [&] { endedAfterRelease = released.load(); }};
    if (File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, lock).ok()) (void)lock.lockExclusive(waiting);
    (void)lock.close();
  });
  // However long the waiter takes to start, it is told while the lock is held.
  while (!told) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  released = true;
  ASSERT_TRUE(holder.close().ok());
  waiter.join();
  EXPECT_TRUE(endedAfterRelease);
}

// The lock file is made where none stands, for the accounts that may write
// the file it guards alone (read and write for each class where the data
// file has its write bit, nothing where not), and never followed or taken
// over when something else stands under its name.
TEST(FileSystem, LockFileIsMadeOnceAndNeverFollowed) {
  TempFolder folder;
  const std::string lockName = folder.pathOf("data.bin.lock");
  File made;
  ASSERT_TRUE(File::openLockFile(lockName, folder.pathOf("data.bin"), 0640, made).ok());
  ASSERT_TRUE(made.close().ok());
  EXPECT_TRUE(nameExists(lockName));
#ifndef _WIN32
  // No data file yet: judged as the one set-up will make with those bits.
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(lockName).permissions() & std::filesystem::perms::all),
            0600u);
  const struct {
    unsigned data, lock;
  } bits[] = {{0600, 0600}, {0640, 0600}, {0644, 0600}, {0660, 0660}, {0664, 0660}, {0666, 0666}, {0622, 0666}};
  for (const auto& c : bits) {
    writeText(folder, "data.bin", "");
    std::filesystem::permissions(folder.path() / "data.bin", static_cast<std::filesystem::perms>(c.data));
    ASSERT_TRUE(removeName(lockName).ok());
    File lock;
    ASSERT_TRUE(File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, lock).ok()) << std::oct << c.data;
    ASSERT_TRUE(lock.close().ok());
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(lockName).permissions() & std::filesystem::perms::all),
              c.lock)
        << "data file " << std::oct << c.data;
  }
  ASSERT_TRUE(removeName(folder.pathOf("data.bin")).ok());
  // A symbolic link, even to a file that could be locked, is refused.
  writeText(folder, "elsewhere", "");
  ASSERT_TRUE(removeName(lockName).ok());
  std::filesystem::create_symlink(folder.path() / "elsewhere", lockName);
  File followed;
  Status link = File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, followed);
  EXPECT_EQ(link.kind(), Status::Kind::TooManyLinks) << link.message();
#endif
  ASSERT_TRUE(removeName(lockName).ok());
  std::filesystem::create_directory(lockName);
  File folderLock;
  Status refused = File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, folderLock);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("data.bin.lock"), std::string::npos) << refused.message();
  EXPECT_TRUE(std::filesystem::is_directory(lockName));
}

#ifndef _WIN32
// The data file's owner, group and bits that a new lock file is fitted to
// come from the data file as its opens judge it: through a link that
// another account planted to root's own file, which that account could not
// have written, nothing is taken and no lock file is made.
TEST(FileSystem, LockFileTakesNothingThroughAPlantedLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another account's needs root to make";
  TempFolder folder;
  writeText(folder, "roots.bin", "root's own");
  std::filesystem::permissions(folder.path() / "roots.bin", std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write);
  const std::string dataName = folder.pathOf("data.bin");
  std::filesystem::create_symlink("roots.bin", dataName);
  ASSERT_EQ(::lchown(dataName.c_str(), 65534, 65534), 0);
  const std::string lockName = folder.pathOf("data.bin.lock");
  File lock;
  Status refused = File::openLockFile(lockName, dataName, 0600, lock);
  EXPECT_EQ(refused.kind(), Status::Kind::NotTrusted) << refused.message();
  EXPECT_FALSE(nameExists(lockName));
}

// Root fits a lock file that is unfit for the data file as it stands now,
// but never one that has another name too: a lock file planted as a hard
// link to another file (here another account's, group-writable) is
// refused, and that file keeps its owner and bits.
TEST(FileSystem, RootFitsNoLockFileThatHasAnotherName) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other accounts need root to make";
  TempFolder folder;
  writeText(folder, "data.bin", "register");
  const std::string dataName = folder.pathOf("data.bin");
  ASSERT_EQ(::chmod(dataName.c_str(), 0600), 0);
  writeText(folder, "elsewhere.conf", "another program's");
  const std::string elsewhere = folder.pathOf("elsewhere.conf");
  ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0666), 0);
  const std::string lockName = folder.pathOf("data.bin.lock");
  ASSERT_EQ(::link(elsewhere.c_str(), lockName.c_str()), 0);

  File lock;
  const Status refused = File::openLockFile(lockName, dataName, 0600, lock);
  EXPECT_EQ(refused.kind(), Status::Kind::NotTrusted) << refused.message();
  struct stat kept;
  ASSERT_EQ(::stat(elsewhere.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_uid, 65534u);
  EXPECT_EQ(kept.st_mode & 07777, 0666u);
}
#endif

#ifdef _WIN32
// Another spelling of the same path. Under wine, the Z: drive's path of a
// file on C:, as a mapped drive reaches a share's folder; elsewhere the
// \\?\ form of the full path.
std::string otherSpelling(const std::string& path) {
  using UnixName = char* (*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  const std::filesystem::path full = std::filesystem::absolute(std::filesystem::u8path(path));
  if (unixName == nullptr) {
    const std::u8string text = full.u8string();
    return "\\\\?\\" + std::string(text.begin(), text.end());
  }
  char* name = unixName(full.wstring().c_str());
  if (name == nullptr) return "";
  std::string spelled = std::string("Z:") + name;
  HeapFree(GetProcessHeap(), 0, name);
  for (char& c : spelled)
    if (c == '/') c = '\\';
  return spelled;
}

// One folder reached by two spellings is one lock file, and so one lock.
TEST(FileSystem, TwoSpellingsOfOneFolderShareTheLock) {
  TempFolder folder;
  const std::string lockName = folder.pathOf("data.bin.lock");
  const std::string other = otherSpelling(lockName);
  ASSERT_FALSE(other.empty());
  ASSERT_NE(other, lockName);
  File first;
  ASSERT_TRUE(File::openLockFile(lockName, folder.pathOf("data.bin"), 0600, first).ok());
  ASSERT_TRUE(first.lockExclusive({}).ok());
  File second;
  Status opened = File::openLockFile(other, folder.pathOf("data.bin"), 0600, second);
  ASSERT_TRUE(opened.ok()) << other << ": " << opened.message();
  Status refused = second.tryLockExclusive();
  EXPECT_EQ(refused.kind(), Status::Kind::LockHeld) << other << ": " << refused.message();
  ASSERT_TRUE(first.close().ok());
  EXPECT_TRUE(second.tryLockExclusive().ok());
  EXPECT_TRUE(second.close().ok());
}
#endif

TEST(FileSystem, PlaceWithoutReplacingTakesOnlyAFreeName) {
  TempFolder folder;
  writeText(folder, "setup.bin", "header");
  writeText(folder, "data.bin", "another window's");

  Status refused = placeWithoutReplacing(folder.pathOf("setup.bin"), folder.pathOf("data.bin"));
  EXPECT_EQ(refused.kind(), Status::Kind::AlreadyExists) << refused.message();
  EXPECT_EQ(textOf(folder, "data.bin"), "another window's");
  EXPECT_EQ(textOf(folder, "setup.bin"), "header");

  ASSERT_TRUE(removeName(folder.pathOf("data.bin")).ok());
  Status placed = placeWithoutReplacing(folder.pathOf("setup.bin"), folder.pathOf("data.bin"));
  ASSERT_TRUE(placed.ok()) << placed.message();
  EXPECT_EQ(textOf(folder, "data.bin"), "header");
  EXPECT_FALSE(nameExists(folder.pathOf("setup.bin")));
}

TEST(FileSystem, ReplaceWhileTheFileIsOpen) {
  TempFolder folder;
  const std::string from = folder.pathOf("tmp.bin");
  const std::string to = folder.pathOf("data.bin");
  writeText(folder, "data.bin", "old");
  writeText(folder, "tmp.bin", "new");
  File reader;
  ASSERT_TRUE(File::open(to, File::Access::ReadOnly, reader).ok());
  FileIdentity oldIdentity;
  ASSERT_TRUE(reader.identity(oldIdentity).ok());
  FileIdentity named;
  ASSERT_TRUE(identityOfNameItself(to, named).ok());
  EXPECT_EQ(named, oldIdentity);

  Status replaced = renameOver(from, to);
#ifdef _WIN32
  // Without a rename of POSIX semantics the system refuses while the file
  // is open, for as long as the retries last; nothing may change then.
  if (!replaced.ok()) {
    EXPECT_NE(replaced.message().find("data.bin"), std::string::npos) << replaced.message();
    EXPECT_EQ(textOf(folder, "data.bin"), "old");
    EXPECT_EQ(textOf(folder, "tmp.bin"), "new");
    ASSERT_TRUE(reader.close().ok());
    replaced = renameOver(from, to);
    ASSERT_TRUE(replaced.ok()) << replaced.message();
    EXPECT_EQ(textOf(folder, "data.bin"), "new");
    EXPECT_FALSE(nameExists(from));
    return;
  }
#endif
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  EXPECT_EQ(textOf(folder, "data.bin"), "new");
  EXPECT_FALSE(nameExists(from));
  // The reader goes on with the file it opened, which no longer has the name.
  EXPECT_EQ(textThrough(reader), "old");
  ASSERT_TRUE(identityOfNameItself(to, named).ok());
  EXPECT_NE(named, oldIdentity);
  EXPECT_TRUE(reader.close().ok());
}

}  // namespace
}  // namespace desk::testing
