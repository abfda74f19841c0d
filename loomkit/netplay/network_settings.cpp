// The lobby server URL and preferred LAN address and port ("saves/netplay/network settings"), this machine's
// addresses, and the UDP port probe.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell.h"

namespace {

// A null or empty base falls back to the launcher's user folder, then to the current directory.
std::string settings_path(const char* base) {
  if (!base || !*base) base = *launcher_user_folder() ? launcher_user_folder() : ".";
  return std::string(base) + "/saves/netplay/network settings";
}

}  // namespace

// Tests the port by binding a UDP socket to it on all interfaces and closing it again. The answer
// therefore describes the moment of the call and reserves nothing. Failing to create the socket
// also counts as not free.
bool netplay_udp_port_free(int port) {
  if (port < 1 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

// Probes up to 32 ports in ascending order and returns the first free one, or -1. A start of 65530
// tries just the six ports up to 65535.
int netplay_find_udp_port(int start) {
  if (start < 1 || start > 65535) start = 7777;
  for (int port = start; port < start + 32 && port <= 65535; ++port)
    if (netplay_udp_port_free(port)) return port;
  return -1;
}

// Fields whose key is absent keep the value the caller passed in, so defaults can be set before
// the call. False means the file could not be read.
bool netplay_settings_read(NetworkSettings& s, const char* base) {
  std::string text;
  if (launcher_read_file(settings_path(base).c_str(), kLauncherTextFileLimit, &text) != LauncherFileResult::kOk)
    return false;
  std::string buffer;
  for (size_t pos = 0; launcher_next_line(text, &pos, &buffer);) {
    const size_t eq = buffer.find('=');
    // A line with nothing after the equals sign is skipped, so an empty saved value does not
    // overwrite the caller's.
    if (eq == std::string::npos || eq + 1 == buffer.size()) continue;
    // The split is at the first equals sign, so a URL may contain more of them.
    const std::string key = buffer.substr(0, eq), value = buffer.substr(eq + 1);
    if (key == "lobby_url") {
      s.lobby_url = value.substr(0, 255);
    } else if (key == "preferred_ip") {
      s.lan_address = s.preferred_address = value.substr(0, 63);
    } else if (key == "preferred_port") {
      s.preferred_port = value.substr(0, 15);
    }
  }
  return true;
}

bool netplay_settings_write(const NetworkSettings& s, const char* base) {
  // Resolves the same folder as settings_path, because mkdir makes one level at a time and both
  // must exist before the write. Their results are ignored since the folders usually exist
  // already.
  const std::string root = base && *base ? base : *launcher_user_folder() ? launcher_user_folder() : ".";
  ::mkdir((root + "/saves").c_str(), 0755);
  ::mkdir((root + "/saves/netplay").c_str(), 0755);
  const std::string text = "lobby_url=" + s.lobby_url + "\npreferred_ip=" +
                           (s.preferred_address.empty() ? s.lan_address : s.preferred_address) +
                           "\npreferred_port=" + s.preferred_port + "\n";
  return launcher_write_file_atomic(settings_path(base).c_str(), text.data(), text.size());
}

// Fills the list from the indexed callback, falls back to the primary address, then settles which
// address the settings use.
void netplay_local_addresses(const NetplayInterface* api, NetworkSettings& s, std::vector<LocalAddress>& list) {
  list.clear();
  if (!api) return;
  if (api->local_address)
    for (int i = 0; i < 8; ++i) {
      LocalAddress a{};
      if (!api->local_address(api->user, i, &a)) break;
      // Forces an end on both texts so the comparison below stays inside the arrays.
      a.address[63] = a.label[63] = '\0';
      if (!a.address[0]) continue;
      bool listed = false;
      for (const LocalAddress& b : list) listed = listed || std::strcmp(a.address, b.address) == 0;
      if (!listed) list.push_back(a);
    }
  if (list.empty() && api->primary_local_address) {
    LocalAddress a{};
    if (api->primary_local_address(api->user, a.address, sizeof a.address) && a.address[0]) {
      a.address[63] = '\0';
      std::snprintf(a.label, sizeof a.label, "%s", "Local network");
      list.push_back(a);
    }
  }
  if (list.empty()) {
    // preferred_address is left alone here, so a later call can still match it once addresses
    // return.
    s.lan_address = "Unavailable";
    return;
  }
  const std::string wanted = s.preferred_address.empty() ? s.lan_address : s.preferred_address;
  // The first address is the default when the wanted one is gone. The pointer stays valid because
  // the list no longer grows.
  const LocalAddress* pick = &list[0];
  for (const LocalAddress& a : list)
    if (wanted == a.address) pick = &a;
  s.lan_address = s.preferred_address = pick->address;
}
