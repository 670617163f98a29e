/*
 * Puts the test process in a fresh network namespace, runs a database server on an address of its
 * loopback, and drops that server's packets through an nftables table. The order is made(), then
 * the address, then the server, because a child process inherits the namespace of its parent.
 * CutLink works in whichever namespace is current, so it must be destroyed before the OwnNetwork
 * is.
 */
#include "own_network.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "launcher.h"

namespace desk::testing {

std::string OwnNetwork::made() {
  if (::geteuid() != 0) return "a network namespace needs root";
  if (::access("/usr/sbin/ip", X_OK) != 0 && ::access("/sbin/ip", X_OK) != 0) return "no ip command (iproute2)";
  // Opened before unshare, since afterwards the same path names the new namespace and the way back
  // is lost.
  original_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original_ < 0) return std::string("/proc/self/ns/net: ") + std::strerror(errno);
  if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  return "";
}

OwnNetwork::~OwnNetwork() {
  if (original_ < 0) return;
  EXPECT_EQ(::setns(original_, CLONE_NEWNET), 0) << std::strerror(errno);
  ::close(original_);
}

void startServerAcrossTheNetwork(OwnNetwork& network, std::optional<OwnServer>& server, bool underWineToo) {
  if (programPath().ends_with(".exe") && !underWineToo) GTEST_SKIP() << "the network namespace is the POSIX run's";
  if (const std::string why = network.made(); !why.empty()) GTEST_SKIP() << why;
  // The loopback of a new namespace starts down.
  const std::string addAddress = std::string("ip link set lo up && ip addr add ") + kAddressAcrossTheNetwork + "/32 dev lo";
  ASSERT_EQ(std::system(addAddress.c_str()), 0);
  // Filled only here, so every earlier return leaves `server` empty, which callers check.
  server.emplace();
  server->listenOn(kAddressAcrossTheNetwork);
}

// Both directions travel the loopback and meet the input hook: a request
// to the server has its port as destination, an answer as source.
std::string CutLink::cut(int port, Direction direction) {
  // A second cut keeps the first one's port and direction.
  if (made_) return "";
  if (::access("/usr/sbin/nft", X_OK) != 0) return "no nft command (nftables)";
  const std::string number = std::to_string(port);
  // Single quotes in the command below keep the shell from splitting at the semicolon.
  std::string rules = "add table inet cut_link\n"
                      "add chain inet cut_link input { type filter hook input priority 0; }\n";
  if (direction == Direction::kBothWays) rules += "add rule inet cut_link input tcp dport " + number + " drop\n";
  rules += "add rule inet cut_link input tcp sport " + number + " drop\n";
  const std::string command = "printf '" + rules + "' | /usr/sbin/nft -f - 2>&1";
  std::string said;
  FILE* nft = ::popen(command.c_str(), "r");
  if (nft == nullptr) return std::string("popen: ") + std::strerror(errno);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, nft) != nullptr) said += buffer;
  // nft applies its input as one transaction, so a refusal leaves no table to delete.
  if (::pclose(nft) != 0) return "the kernel refuses the nftables rule: " + said;
  made_ = true;
  return "";
}

void CutLink::restore() {
  if (!made_) return;
  EXPECT_EQ(std::system("/usr/sbin/nft delete table inet cut_link"), 0);
  made_ = false;
}

CutLink::~CutLink() { restore(); }

}  // namespace desk::testing
