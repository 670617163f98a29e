// hold-without-sharing NAME MILLISECONDS: opens the file NAME allowing no
// other opener at all, writes "holding" and a line break to its standard
// output once it has it, holds it for MILLISECONDS and lets it go, as a
// virus scanner or backup tool holds a file for a moment. Exit status 0 when
// it held and let go the file, 1 otherwise. Built for Windows only; the wine
// run's tests start it beside lending-desk.exe.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  HANDLE held = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  static const char kHolding[] = "holding\n";
  DWORD written = 0;
  if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kHolding, sizeof kHolding - 1, &written, nullptr)) return 1;
  Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  return CloseHandle(held) ? 0 : 1;
}
