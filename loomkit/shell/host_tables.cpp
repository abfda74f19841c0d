// The host's tables that more than one area reads: the cartridge library, the peripheral rows and the gameplay
// controller table, and the mod manager's failure text.
#include <cstdio>
#include <cstring>

#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/mod_host.h"

namespace {
// Gives launcher code one way to reach what the host supplies: its cartridge table, its peripheral
// rows, its controller table and its mod error text. The controller pointer is held here and not
// copied, so the table must outlive its use. Attaching a peripheral checks the request, calls the
// host, then updates the row.
const HostControllerOps* g_controller_ops = nullptr;
}  // namespace

const CartridgeLibraryOps* cartridge_library(const LauncherModel* m) {
  return m ? static_cast<const CartridgeLibraryOps*>(m->host.pak_ops) : nullptr;
}

bool peripheral_attach(LauncherModel* m, int row, const PeripheralRequest& q) {
  if (!m || !m->host.peripherals || !m->host.attach_peripheral || row < 0 || row >= m->host.peripheral_count)
    return false;
  Peripheral& r = const_cast<Peripheral*>(static_cast<const Peripheral*>(m->host.peripherals))[row];
  // Proves the path ends inside its array before it is handed on as text.
  const bool terminated = std::memchr(q.path, '\0', sizeof q.path) != nullptr;
  const bool valid = r.kinds && r.kind_count > 0 && q.kind >= 0 && q.kind < r.kind_count && terminated &&
                     (!r.kinds[q.kind].needs_image || q.path[0]);
  if (!valid) {
    std::snprintf(r.error, sizeof r.error, "%s", "Select a valid device and image first.");
    return false;
  }
  // Cleared first, so that text found after a failed call is the host's own and the general
  // message fills in only when there is none.
  r.error[0] = '\0';
  if (!m->host.attach_peripheral(const_cast<void*>(m->host.peripheral_user), row, &q, r.error, sizeof r.error)) {
    if (!r.error[0]) std::snprintf(r.error, sizeof r.error, "%s", "The device could not be attached.");
    return false;
  }
  // Recorded only on success; a failed attach leaves the previous request and attached flag.
  r.current = q;
  r.attached = 1;
  return true;
}

void launcher_set_host_controller_ops(const HostControllerOps* ops) { g_controller_ops = ops; }
const HostControllerOps* launcher_host_controller_ops() { return g_controller_ops; }

void mod_failure_text(const ModHostOps* ops, char out[256]) {
  const char* text = ops && ops->last_error ? ops->last_error(ops->user) : nullptr;
  std::snprintf(out, 256, "%s", text && *text ? text : "The mod operation failed.");
}
