// The netplay launch hand-off: a match the host settled before the launcher (RECOMP_NETPLAY_LAUNCH names its launch
// record) is taken or refused without opening the window, its answer written beside the record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/file_write.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell.h"

// Answers a launch request named by an environment variable without showing the launcher. The
// record is read, offered to the host's netplay interface, polled into a match and followed by
// clearing mods; the first step that fails yields a reason text, and an empty reason means
// success. The outcome goes to stderr and to a small JSON file beside the record. Refusal reasons
// are escaped for that JSON: quotes and backslashes gain a backslash, and control characters
// become spaces, so the answer stays on one line.
std::string netplay_refusal_status(const char* reason) {
  std::string s = "{\"ok\":false,\"why\":\"";
  for (const char* c = reason; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u < 32) {
      s += ' ';
    } else {
      if (*c == '"' || *c == '\\') s += '\\';
      s += *c;
    }
  }
  return s + "\"}\n";
}

namespace {

void write_status_file(const std::string& record_path, const std::string& text) {
  if (record_path.empty()) return;
  // The answer's path is the record's path plus a suffix: "/tmp/m.json" is answered in
  // "/tmp/m.json.status".
  const std::string path = record_path + ".status";
  if (path.size() >= 1100) return;
  launcher_write_file_atomic(path.c_str(), text.data(), text.size());
}

constexpr const char* kNoMatchStart =
    "this build of the game cannot start a match it did not negotiate itself; update the game";

// Reads the launch record text (at most 4 MiB); an empty answer with *why set on failure.
std::string read_launch_record(const std::string& path, std::string* why) {
  std::string text;
  const LauncherFileResult r = launcher_read_file(path.c_str(), 4194304, &text);
  if (r == LauncherFileResult::kTooLarge || (r == LauncherFileResult::kOk && text.empty()))
    *why = "the launch record " + path + " is empty or too large";
  else if (r != LauncherFileResult::kOk)
    *why = "cannot read the launch record " + path;
  return text;
}

// The match the host settled for the record, or the reason it cannot start.
std::string settle_launch(const HostDescription* host, const std::string& record_path, const char* last_image,
                          MatchLaunch* launch) {
  const NetplayInterface* api = host ? host->netplay : nullptr;
  // Both calls are needed, one to take the record and one to fetch the settled match, so a host
  // lacking either is refused before the file is read.
  if (!api || !api->accept_launch_record || !api->poll_launch) return kNoMatchStart;
  // Checked before the host sees the record, so an image path that would not fit the result buffer
  // is refused without starting a match.
  if (last_image && std::strlen(last_image) >= launcher_result_path_capacity())
    return "the game image path is too long to hand over";
  std::string why;
  const std::string record = read_launch_record(record_path, &why);
  if (!why.empty()) return why;
  char reason[512] = {};
  // Zero means accepted. On refusal the host's own reason is used if it wrote one, bounded by the
  // buffer size in case it has no terminator.
  if (api->accept_launch_record(api->user, record.c_str(), reason, sizeof reason) != 0)
    return reason[0] ? std::string(reason, strnlen(reason, sizeof reason)) : "the game refused the launch record";
  *launch = MatchLaunch{};
  // Polled once, with no waiting: the match has to be ready as soon as the record is accepted.
  if (!api->poll_launch(api->user, launch) || launch->enabled == 0) {
    const char* error = api->last_error ? api->last_error(api->user) : nullptr;
    const bool has = error && *error;
    return std::string("the game could not settle the match") + (has ? ": " : "") + (has ? error : "");
  }
  const ModHostOps* mods = host->mods;
  // Mods are dealt with last, once a match exists. A host without this operation passes, while a
  // result of 0 refuses the launch.
  if (mods && mods->netplay_apply && mods->netplay_apply(mods->user, last_image ? last_image : "") == 0)
    return "the game's mods could not be cleared for the match";
  return {};
}
}  // namespace

int netplay_launch_handoff(LauncherSettings* settings, const HostDescription* host, const char* last_image,
                           int* result_code) {
  // Returning 0 means no hand-off was asked for and leaves result_code untouched; 1 means it was
  // answered, with result_code telling play from refusal.
  const char* v = std::getenv("RECOMP_NETPLAY_LAUNCH");
  if (!v || !*v) return 0;
  const std::string record(v, strnlen(v, 1024));
  // Emptied only after the value is copied, since v points into the environment. A second call in
  // this process then finds nothing to do.
  setenv("RECOMP_NETPLAY_LAUNCH", "", 1);
  *result_code = kLauncherRefused;
  MatchLaunch launch{};
  const std::string reason = settle_launch(host, record, last_image, &launch);
  if (!reason.empty()) {
    std::fprintf(stderr, "netplay handoff: %s\n", reason.c_str());
    write_status_file(record, netplay_refusal_status(reason.c_str()));
    return 1;
  }
  const NetplayInterface* api = host->netplay;
  if (api->ack_launch) api->ack_launch(api->user);
  // The settings hold the match as raw storage, so the sizes must agree for the copy below.
  static_assert(sizeof launch == sizeof settings->match_launch);
  if (settings) std::memcpy(settings->match_launch, &launch, sizeof launch);
  launcher_set_result_image(last_image);
  std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record.c_str(), launch.session, launch.seat);
  write_status_file(record, "{\"ok\":true}\n");
  *result_code = kLauncherPlay;
  return 1;
}
