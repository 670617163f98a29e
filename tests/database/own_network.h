// A network of the test's own, and a link in it cut the way real links
// fail: packets dropped, never refused.
//
//   OwnNetwork network;
//   std::optional<OwnServer> server;
//   ASSERT_NO_FATAL_FAILURE(startServerAcrossTheNetwork(network, server));
//   if (!server) return;                       // skipped: no namespace here
//   ... a desk connects to kAddressAcrossTheNetwork ...
//   CutLink link;
//   if (const std::string why = link.cut(5432); !why.empty()) GTEST_SKIP() << why;
//   ... the desk meets the cut ...
//   link.restore();                            // or left cut until the object goes
//
// The namespace is the test process's own (unshare), so what the test starts
// afterwards (a server, a desk) shares it and no address of the machine's
// is touched; tests in parallel each have their own.
#pragma once

#include <optional>
#include <string>

#include "desk_database.h"

namespace desk::testing {

// The test's process in a network namespace of its own, for as long as
// the object lives.
class OwnNetwork {
 public:
  OwnNetwork() = default;
  OwnNetwork(const OwnNetwork&) = delete;
  OwnNetwork& operator=(const OwnNetwork&) = delete;
  ~OwnNetwork();

  // Empty when it was made; else why not.
  std::string made();

 private:
  int original_ = -1;
};

// 198.51.100.0/24 is kept for documentation: no real host has it.
inline constexpr char kAddressAcrossTheNetwork[] = "198.51.100.10";

// The test's own network, with kAddressAcrossTheNetwork on its loopback, and
// a server of the test's own listening there (made once the network is, so
// that it runs inside it). Skips the test, leaving `server` empty, where no
// such network can be made, and under wine unless `underWineToo`: the
// Windows desk that the test starts there runs in the namespace too, its
// wine server reached through a socket of the file system, which no
// network namespace hides.
void startServerAcrossTheNetwork(OwnNetwork& network, std::optional<OwnServer>& server, bool underWineToo = false);

// The server's port cut inside the test's own network namespace. The rule
// goes with the object, or with restore().
class CutLink {
 public:
  enum class Direction {
    kBothWays,     // a cable pulled: nothing passes
    kAnswersOnly,  // the server's answers lost while its requests arrive
  };

  CutLink() = default;
  CutLink(const CutLink&) = delete;
  CutLink& operator=(const CutLink&) = delete;
  ~CutLink();

  // Empty when the link is cut; else why not.
  std::string cut(int port, Direction direction = Direction::kBothWays);
  // The link back; a no-op when it is not cut.
  void restore();

 private:
  bool made_ = false;
};

}  // namespace desk::testing
