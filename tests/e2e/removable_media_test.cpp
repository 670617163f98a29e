// A desk on a USB stick: a folder on FAT or exFAT, which has no hard links
// and no permission bits. Set-up, add, delete and update work there as
// anywhere, and the login typed at set-up and then the one of the update
// admit the operator.
//
// The file systems are the real ones, images mounted through FUSE on the
// test folder's work/ directory: FAT by fusefat, exFAT by exfat-fuse, which
// wants a block device and so gets the image through a loop device. Where
// FUSE, a tool or a loop device is missing, the test is skipped and says why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

// Runs a shell command quietly; true when it succeeds.
bool succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

enum class Medium { Fat, ExFat };

// An image of the medium, made in the folder's io/ directory and mounted on
// its work/ directory for as long as this lives.
class MountedImage {
 public:
  MountedImage(Medium medium, const TestFolder& folder) : mountPoint_(folder.workPath()) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      unavailable_ = "FUSE is not available here: /dev/fuse cannot be opened";
      return;
    }
    const char* maker = medium == Medium::Fat ? "mkfs.vfat" : "mkfs.exfat";
    const char* mounter = medium == Medium::Fat ? "fusefat" : "mount.exfat-fuse";
    for (const char* tool : {maker, mounter, "fusermount"}) {
      if (!succeeds(std::string("command -v ") + tool)) {
        unavailable_ = std::string(tool) + " is not installed";
        return;
      }
    }
    const std::string image = folder.ioPath() + "/medium.img";
    { std::ofstream made(image); }
    std::filesystem::resize_file(image, 16 * 1024 * 1024);
    if (!succeeds(std::string(maker) + " '" + image + "'")) {
      unavailable_ = std::string(maker) + " failed";
      return;
    }
    std::string device = image;
    if (medium == Medium::ExFat) {
      device = commandOutput("losetup -f --show '" + image + "'");
      if (device.rfind("/dev/", 0) != 0) {
        unavailable_ = "no loop device for the exFAT image (exfat-fuse wants a block device)";
        return;
      }
      loopDevice_ = device;
    }
    const std::string mount = medium == Medium::Fat ? "fusefat -o rw+ '" + device + "' '" + mountPoint_ + "'"
                                                    : "mount.exfat-fuse '" + device + "' '" + mountPoint_ + "'";
    if (!succeeds(mount)) {
      unavailable_ = std::string(mounter) + " could not mount the image";
      return;
    }
    mounted_ = true;
  }

  ~MountedImage() {
    if (mounted_) (void)succeeds("fusermount -u -z '" + mountPoint_ + "'");
    if (!loopDevice_.empty()) (void)succeeds("losetup -d '" + loopDevice_ + "'");
  }
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Empty when the image is mounted, else why not.
  const std::string& unavailable() const { return unavailable_; }

 private:
  std::string mountPoint_;
  std::string loopDevice_;
  std::string unavailable_;
  bool mounted_ = false;
};

// The test's own fixture, put in place as a new file: fusefat lets a file
// grow only while it is being created.
void putDataFile(const TestFolder& folder, const std::string& bytes) {
  const std::string fresh = folder.pathOf("fixture.bin");
  std::ofstream(fresh, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::rename(fresh, folder.pathOf(kDataFile));
}

class RemovableMedium : public ::testing::TestWithParam<Medium> {};

TEST_P(RemovableMedium, SetUpAddDeleteAndUpdateWork) {
  TestFolder folder;
  MountedImage medium(GetParam(), folder);
  if (!medium.unavailable().empty()) GTEST_SKIP() << medium.unavailable();

  RunResult setUp = runProgram(folder, "desk\npw\npw\ndesk\npw\n0\n");
  EXPECT_EQ(setUp.output, firstRunIntro() + newUsernamePrompt() + newPasswordPrompt() + repeatPasswordPrompt() +
                              startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(setUp.exitStatus, 1);
  const std::string header = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(header.size(), kHeaderSize);
  expectWrittenHeader(header, "desk\n");
  EXPECT_TRUE(folder.exists(kLockFile));
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});

  const std::string dune = typedBookRecord(5, "Dune", "Author", "Student", 1, 1, 2000);
  RunResult add = runProgram(folder, "desk\npw\n1\n5\nDune\nAuthor\nStudent\n1/1/2000\n0\n");
  EXPECT_EQ(add.exitStatus, 1);
  if (GetParam() == Medium::Fat && add.output.find("Facing issue while writing file") != std::string::npos) {
    // fusefat refuses to make a file longer once it has been created
    // (EPERM): the add says so and leaves the file as it was.
    EXPECT_EQ(add.output, startupToLogin() + mainMenu() + addDialogue() + writeFailed());
    EXPECT_TRUE(folder.readFile(kDataFile) == header);
  } else {
    EXPECT_EQ(add.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + thankYou());
    EXPECT_TRUE(folder.readFile(kDataFile) == header + dune);
  }

  const std::string emma = typedBookRecord(6, "Emma", "Jane", "Anne", 2, 2, 2002);
  putDataFile(folder, header + dune + emma);
  RunResult del = runProgram(folder, "desk\npw\n4\n5\n0\n");
  EXPECT_EQ(del.output, startupToLogin() + mainMenu() + deleteScreen() + recordDeleted() + mainMenu() + thankYou());
  EXPECT_TRUE(folder.readFile(kDataFile) == header + emma);
  // fusefat's writing (its experimental rw+ mode) gives a file made while
  // another is open for writing a cluster of that other file: with no
  // program of ours involved, a file rewritten in place and a second file
  // written meanwhile read back as a mix of the two. So an update, which
  // writes its journal while the data file is open, cannot be judged on it;
  // exFAT shows the update on a file system without hard links.
  if (GetParam() == Medium::Fat) return;

  RunResult update = runProgram(folder, "desk\npw\n5\nlibrarian\nnew pass\n\n");
  EXPECT_EQ(update.output, startupToLogin() + mainMenu() + updateScreen() + updateDone());
  const std::string updated = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(updated.size(), kHeaderSize + kRecordSize);
  expectWrittenHeader(updated, "librarian\n");
  EXPECT_EQ(updated.substr(kHeaderSize), emma);

  RunResult login = runProgram(folder, "librarian\nnew pass\n0\n");
  EXPECT_EQ(login.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(login.exitStatus, 1);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

INSTANTIATE_TEST_SUITE_P(FileSystem, RemovableMedium, ::testing::Values(Medium::Fat, Medium::ExFat),
                         [](const auto& info) { return std::string(info.param == Medium::Fat ? "Fat" : "ExFat"); });

}  // namespace
}  // namespace desk::testing
