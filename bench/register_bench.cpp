// Times the real program on registers of growing size: one add, a full
// listing, a search that finds nothing (so it reads every record) and a
// delete that matches nothing (so it rewrites the whole file).
//
//   cmake --build --preset default --target register_bench
//   ./build/register_bench [largest record count, default 1000000]
//
// Each operation is one run of the program in a fresh folder, from login to
// exit; the login itself is timed apart and subtracted. Screen output goes to
// /dev/null. Times are wall-clock medians of five runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kDataFile[] = "MorvantquistLibBookS.bin";
constexpr std::size_t kRecordSize = 468;

std::string header() {
  std::string bytes(50, '\0');
  bytes.replace(0, 6, "admin\n");
  bytes.replace(30, 7, "secret\n");  // clear text: keeps the login cheap
  return bytes;
}

std::string record(std::uint32_t id) {
  std::string bytes(kRecordSize, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((id >> (8 * i)) & 0xff);
  std::string name = "Book number " + std::to_string(id) + "\n";
  bytes.replace(4, name.size(), name);
  bytes.replace(54, 7, "Author\n");
  bytes.replace(104, 8, "Student\n");
  const std::int32_t date[] = {2024, 5, 17};
  for (int field = 0; field < 3; ++field)
    for (int i = 0; i < 4; ++i) bytes[456 + 4 * field + i] = static_cast<char>((date[field] >> (8 * i)) & 0xff);
  return bytes;
}

// The register is synced before the run, so that the program's own syncs
// are not charged with writing the fixture.
void writeRegister(const std::string& path, std::size_t records) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header();
    for (std::size_t i = 0; i < records; ++i) out << record(static_cast<std::uint32_t>(i + 1));
  }
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0 || close(fd) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

double runSeconds(const std::string& program, const std::string& folder, const std::string& input) {
  std::string inputPath = folder + "/../bench.in";
  std::ofstream(inputPath, std::ios::binary) << input;
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int in = open(inputPath.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(folder.c_str()) != 0) _exit(126);
    execl(program.c_str(), "lending-desk", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "the program failed (status %d)\n", status);
    std::exit(1);
  }
  return seconds;
}

double medianSeconds(const std::string& program, const std::string& folder, std::size_t records,
                     const std::string& input) {
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    writeRegister(folder + "/" + kDataFile, records);
    times.push_back(runSeconds(program, folder, input));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::string program = std::filesystem::absolute(std::filesystem::path(argv[0]).parent_path() / "lending-desk");
  std::string root = std::filesystem::temp_directory_path() / ("register-bench-" + std::to_string(getpid()));
  std::string folder = root + "/work";
  std::filesystem::create_directories(folder);

  const std::string login = "admin\nsecret\n";
  const std::string add = login + "1\n42\nDune\nFrank Herbert\nPaul\n1/2/2024\n0\n";
  const std::string view = login + "3\n\n0\n";
  const std::string search = login + "2\nNo such book\n\n0\n";
  const std::string remove = login + "4\n0\n0\n";

  std::printf("%10s %12s %12s %12s %12s %12s\n", "records", "file MB", "add ms", "view ms", "search ms", "delete ms");
  for (std::size_t records = 1000; records <= largest; records *= 10) {
    double base = medianSeconds(program, folder, records, login + "0\n");
    auto ms = [&](const std::string& input) {
      return std::max(0.0, medianSeconds(program, folder, records, input) - base) * 1000;
    };
    double megabytes = (50.0 + static_cast<double>(records) * kRecordSize) / 1e6;
    std::printf("%10zu %12.1f %12.2f %12.2f %12.2f %12.2f\n", records, megabytes, ms(add), ms(view), ms(search),
                ms(remove));
  }
  std::filesystem::remove_all(root);
  return 0;
}
