// I/O area at $A10000: version register, the two pad data ports (protocol in pad_protocol.cpp), the expansion
// port, control and serial registers.
#include "core/bus/memory_map.h"

uint8_t bus_io_read(BusBlock* b, uint32_t address) {
  switch (address & 0x1E) {
    case 0: return b->io_version;
    case 2: return bus_pad_read(b, 0);
    case 4: return bus_pad_read(b, 1);
    case 6: return 0xFF;
    case 8:
    case 10:
    case 12: return b->io_ctrl[((address & 0x1E) - 8) >> 1];
    default: return 0x00;  // serial registers
  }
}

void bus_io_write(BusBlock* b, uint32_t address, uint8_t value) {
  switch (address & 0x1E) {
    case 2:
    case 4: bus_pad_data_write(b, ((address & 0x1E) >> 1) - 1, value); break;
    case 6: b->io_data3 = value; break;
    case 8:
    case 10:
    case 12: b->io_ctrl[((address & 0x1E) - 8) >> 1] = value; break;
    default: break;
  }
}
