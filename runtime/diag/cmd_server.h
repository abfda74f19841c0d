// JSON command server on the loopback interface: the state start-up and the frame loop touch.
#pragma once
#include <cstdint>

struct CmdServerState {
  bool enabled;           // owner review or "debug.ini"
  bool owner_review;      // GENESIS_OWNER_REVIEW is "1"
  bool paused;
  int listen_socket;      // -1 when none
  int client_socket;      // -1 when none
  int32_t pending_request_id;  // -1 none
  uint32_t current_frame;
};
extern CmdServerState g_cmd;

// Opens the listening socket on 127.0.0.1:port when the server is enabled.
void cmd_server_listen(int port);
// Closes the sockets.
void cmd_server_close();
