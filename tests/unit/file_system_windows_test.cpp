// What the Windows file seam decides from the system's answers, fed answers
// that wine never gives (a rename with POSIX semantics done or refused, a
// read-only target refused, a 128-bit file ID), and the read-only attribute
// and a file held without sharing on real files under wine.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/file_system.h"
#include "platform/file_system_windows.h"
#include "temp_folder.h"

namespace desk::testing {
namespace {

using namespace desk::windows_files;

TEST(WindowsFileDecisions, WhichRefusalsAreWaitedOut) {
  struct Case {
    DWORD error;
    bool open;                // retried by an open
    bool replace;             // retried by a replace over a writable target
    bool replaceOfReadOnly;   // retried by a replace over a read-only target
  };
  const Case cases[] = {
      {ERROR_SHARING_VIOLATION, true, true, true},
      {ERROR_LOCK_VIOLATION, true, true, true},
      // Another program holding the target open, except where the target's
      // read-only attribute is the reason: that lasts.
      {ERROR_ACCESS_DENIED, false, true, false},
      {ERROR_FILE_NOT_FOUND, false, false, false},
      {ERROR_PATH_NOT_FOUND, false, false, false},
      {ERROR_DISK_FULL, false, false, false},
      {ERROR_INVALID_PARAMETER, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(openMayBeRetried(c.error), c.open);
    EXPECT_EQ(replaceMayBeRetried(c.error, false), c.replace);
    EXPECT_EQ(replaceMayBeRetried(c.error, true), c.replaceOfReadOnly);
  }
}

// Every NTFS desk takes the rename with POSIX semantics, which wine refuses
// (error 87); only a rename the system took counts as done, and any refusal
// falls back to the older way, which reports its own failure.
TEST(WindowsFileDecisions, PosixRenameIsDoneOnlyWhenTheSystemTookIt) {
  EXPECT_EQ(posixRenameOutcome(true, true), PosixRenameOutcome::Done);
  EXPECT_EQ(posixRenameOutcome(true, false), PosixRenameOutcome::TryTheOlderWay);
  EXPECT_EQ(posixRenameOutcome(false, false), PosixRenameOutcome::TryTheOlderWay);
}

// The rename's structure as the SDK lays it out for 64-bit Windows (the
// flags in the first four bytes, the root folder's handle at 8, the name's
// length at 16 and the name at 20), which the mingw-w64 headers must match.
TEST(WindowsFileDecisions, RenameInfoHasTheSdkLayout) {
  EXPECT_EQ(offsetof(FILE_RENAME_INFO, Flags), 0u);
  EXPECT_EQ(offsetof(FILE_RENAME_INFO, RootDirectory), 8u);
  EXPECT_EQ(offsetof(FILE_RENAME_INFO, FileNameLength), 16u);
  EXPECT_EQ(offsetof(FILE_RENAME_INFO, FileName), 20u);
  EXPECT_EQ(FILE_RENAME_FLAG_REPLACE_IF_EXISTS, 0x1u);
  EXPECT_EQ(FILE_RENAME_FLAG_POSIX_SEMANTICS, 0x2u);
}

TEST(WindowsFileDecisions, OnlyTheReadOnlyAttributeGoesOverToTheNewFile) {
  EXPECT_EQ(attributesToCarryOver(INVALID_FILE_ATTRIBUTES), 0u);
  EXPECT_EQ(attributesToCarryOver(FILE_ATTRIBUTE_NORMAL), 0u);
  EXPECT_EQ(attributesToCarryOver(FILE_ATTRIBUTE_ARCHIVE), 0u);
  EXPECT_EQ(attributesToCarryOver(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// A folder's flush that the system does not allow is no failure; a disk's
// failure is.
TEST(WindowsFileDecisions, AFolderFlushTheSystemRefusesIsNoFailure) {
  for (DWORD refused : {ERROR_ACCESS_DENIED, ERROR_INVALID_FUNCTION, ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED}) {
    EXPECT_TRUE(folderFlushNotAllowed(refused)) << refused;
  }
  for (DWORD failed : {ERROR_IO_DEVICE, ERROR_CRC, ERROR_DISK_FULL, ERROR_NOT_READY}) {
    EXPECT_FALSE(folderFlushNotAllowed(failed)) << failed;
  }
}

// Two files whose 128-bit IDs differ only in the high half, as ReFS may
// give, are two identities; without FileIdInfo the 64-bit index is used.
TEST(WindowsFileDecisions, IdentityKeepsAll128BitsOfTheFileId) {
  FileIdAnswer first;
  first.haveFileIdInfo = true;
  first.volumeSerialNumber = 0x1122334455667788u;
  for (int byte = 0; byte < 16; ++byte) first.fileId[byte] = static_cast<unsigned char>(byte + 1);
  FileIdAnswer second = first;
  second.fileId[15] ^= 0x80;
  const FileIdentityParts a = identityParts(first);
  const FileIdentityParts b = identityParts(second);
  EXPECT_EQ(a.device, 0x1122334455667788u);
  EXPECT_EQ(a.inode, 0x0807060504030201u);
  EXPECT_EQ(a.inodeHigh, 0x100F0E0D0C0B0A09u);
  EXPECT_EQ(a.inode, b.inode);
  EXPECT_NE(a.inodeHigh, b.inodeHigh);

  FileIdAnswer indexOnly;
  indexOnly.volumeSerialNumber = 0xABCD;
  indexOnly.fileIndex = 0x0000000100000002u;
  const FileIdentityParts c = identityParts(indexOnly);
  EXPECT_EQ(c.device, 0xABCDu);
  EXPECT_EQ(c.inode, 0x0000000100000002u);
  EXPECT_EQ(c.inodeHigh, 0u);
}

std::wstring wide(const std::string& name) { return std::filesystem::u8path(name).wstring(); }

bool isReadOnly(const std::string& name) {
  const DWORD attributes = GetFileAttributesW(wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

void writeText(const std::string& name, const std::string& text) {
  std::ofstream(std::filesystem::u8path(name), std::ios::binary) << text;
}

// A read-only data file is replaced and stays read-only; the scratch file
// is writable until then, and a read-only leftover is removed.
TEST(WindowsFiles, ReadOnlyAttributeSurvivesTheReplaceAndNeverBlocksARemove) {
  TempFolder folder;
  const std::string data = folder.pathOf("data.bin");
  const std::string scratch = folder.pathOf("tmp.bin");
  writeText(data, "old");
  ASSERT_TRUE(SetFileAttributesW(wide(data).c_str(), FILE_ATTRIBUTE_READONLY));
  File made;
  ASSERT_TRUE(File::createNew(scratch, 0400, made).ok());
  EXPECT_FALSE(isReadOnly(scratch));
  ASSERT_TRUE(made.writeAt(0, "new", 3).ok());
  ASSERT_TRUE(made.close().ok());

  Status replaced = renameOver(scratch, data);
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  std::ifstream in(std::filesystem::u8path(data), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_TRUE(isReadOnly(data));
  EXPECT_FALSE(nameExists(scratch));

  writeText(scratch, "leftover");
  ASSERT_TRUE(SetFileAttributesW(wide(scratch).c_str(), FILE_ATTRIBUTE_READONLY));
  Status removed = removeName(scratch);
  EXPECT_TRUE(removed.ok()) << removed.message();
  EXPECT_FALSE(nameExists(scratch));
}

// A file opened elsewhere without sharing, as a scanner holds it for a
// moment, is opened once it is let go.
TEST(WindowsFiles, OpenWaitsOutAFileHeldWithoutSharing) {
  TempFolder folder;
  const std::string data = folder.pathOf("data.bin");
  writeText(data, "held");
  HANDLE held = CreateFileW(wide(data).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread letGo([held] {
    Sleep(300);
    CloseHandle(held);
  });
  File opened;
  Status status = File::open(data, File::Access::ReadWrite, opened);
  letGo.join();
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(opened.close().ok());
}

}  // namespace
}  // namespace desk::testing
#endif
