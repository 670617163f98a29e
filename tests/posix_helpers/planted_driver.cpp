// What another account would name as the driver in a lending-desk.ini it
// planted: a library whose constructor runs the moment it is loaded. This
// one only leaves a file in the working folder, so that a test can tell
// whether any program loaded it.
#include <fcntl.h>
#include <unistd.h>

namespace {

[[gnu::constructor]] void leaveMark() {
  const int descriptor = ::open("planted-driver-ran", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor >= 0) ::close(descriptor);
}

}  // namespace
