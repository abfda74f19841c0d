// Command server, first form: the server is not built yet, so an enabled server reports that once.
#include "diag/cmd_server.h"

#include <cstdio>

CmdServerState g_cmd = {false, false, false, -1, -1, -1, 0};

void cmd_server_listen(int port) {
  if (!g_cmd.enabled) return;
  std::fprintf(stderr, "[cmd] command server not available in this build (port %d)\n", port);
  g_cmd.enabled = false;
}

void cmd_server_close() {
  g_cmd.listen_socket = -1;
  g_cmd.client_socket = -1;
}
