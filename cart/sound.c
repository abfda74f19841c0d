/* Test cartridge sound: loads the Z80 driver and feeds its mailbox once per frame. */
#include "cart.h"

extern const u8 z80_driver[], z80_driver_end[];
extern const u32 dac_samples[8];

static void z80_request(void) {
  Z80_BUSREQ = 0x0100;
  while (Z80_BUSREQ8 & 1) {
  }
}

/* sound_load: driver copied to Z80 $0000 under bus request and reset, sample table filled; the Z80 stays in
 * reset until the start-up releases it. */
void sound_load(void) {
  Z80_BUSREQ = 0x0100;
  Z80_RESET = 0x0100;
  while (Z80_BUSREQ8 & 1) {
  }
  const u8* s = z80_driver;
  u16 n = 0;
  while (s != z80_driver_end) Z80_MEM(n++) = *s++;
  for (u16 i = 0; i < 16; ++i) Z80_MEM(Z80_MBOX + i) = 0;
  for (u16 i = 0; i < 4; ++i) {
    u32 a = dac_samples[2 * i];
    u16 len = (u16)dac_samples[2 * i + 1];
    u16 e = (u16)(Z80_SAMPLES + 6 * i);
    u16 ptr = (u16)(0x8000 | (a & 0x7FFF));
    Z80_MEM(e) = (u8)(a >> 15);
    Z80_MEM(e + 1) = 0;
    Z80_MEM(e + 2) = (u8)ptr;
    Z80_MEM(e + 3) = (u8)(ptr >> 8);
    Z80_MEM(e + 4) = (u8)len;
    Z80_MEM(e + 5) = (u8)(len >> 8);
  }
  Z80_RESET = 0x0000;
  for (volatile u8 d = 0; d < 8; ++d) {
  }
  Z80_BUSREQ = 0x0000;
}

/* The frame's command: FM notes, DAC samples and PSG tones at fixed points of each 64-frame phase. */
static u8 sound_command(u32 f) {
  u8 k = (u8)(f & 63), step = (u8)((f >> 6) & 15);
  switch (k) {
    case 0:
      return (u8)(0x10 | step);
    case 8:
      return (u8)(0x30 | (step & 3));
    case 16:
      return (u8)(0x40 | step);
    case 24:
      return 0x20;
    case 40:
      return 0x50;
    default:
      return 0x01;
  }
}

/* sound_vblank: under bus request, the driver's acknowledgment and counters copied to work RAM, then the
 * frame's command and sequence written to the mailbox. */
void sound_vblank(u32 f) {
  z80_request();
  ST_Z80_ACK = Z80_MEM(Z80_ACK);
  ST_Z80_TICKS = Z80_MEM(Z80_TICKS);
  ST_Z80_DAC = Z80_MEM(Z80_DAC);
  ST_Z80_READY = Z80_MEM(Z80_READY);
  ST_Z80_STATE = Z80_MEM(Z80_STATE);
  u8 cmd = sound_command(f);
  ST_Z80_CMD = cmd;
  Z80_MEM(Z80_SEQ) = (u8)f;
  Z80_MEM(Z80_MBOX) = cmd;
  Z80_BUSREQ = 0x0000;
}
