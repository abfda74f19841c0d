/* Test cartridge scene: VDP set-up by DMA, the per-frame buffers built by the main loop, and the VBlank work
 * (DMA of the buffers, VRAM fill and copy, mode switches, status, six-button pad). */
#include "cart.h"

extern const u8 tiles[], tiles_end[];
extern const u16 plane_b_names[], plane_b_names_end[];
extern const s8 sine_table[64];
extern const u16 palette[64];

void sound_load(void);
void sound_vblank(u32 frame);

/* Mode register values per phase of 64 frames: 11 (scroll modes), 12 (width, shadow/highlight), 17, 18 (window). */
static const u8 phase_modes[8][4] = {
    {0x00, 0x81, 0x00, 0x00}, /* 0: full scroll, H40 */
    {0x02, 0x81, 0x00, 0x00}, /* 1: cell scroll */
    {0x03, 0x81, 0x00, 0x00}, /* 2: line scroll */
    {0x04, 0x81, 0x00, 0x00}, /* 3: 2-cell vertical scroll */
    {0x03, 0x00, 0x00, 0x97}, /* 4: H32, line scroll, window from line 184 down */
    {0x00, 0x89, 0x00, 0x00}, /* 5: shadow/highlight */
    {0x00, 0x81, 0x00, 0x00}, /* 6: a sprite row past the per-line limits */
    {0x02, 0x81, 0x8F, 0x00}, /* 7: CPU-heavy, cell scroll, window right of x = 240 */
};

static void vdp_reg(u8 n, u8 v) {
  VDP_CTRL16 = (u16)(0x8000 | (n << 8) | v);
  VDP_REG_COPY(n) = v;
}

static u32 vram_write_cmd(u16 a) { return 0x40000000UL | ((u32)(a & 0x3FFF) << 16) | (a >> 14); }

/* DMA of words from 68000 memory; cmd is the address command with bit 7 (CD5) set. */
static void dma_from_68k(const void* src, u32 cmd, u16 words) {
  u32 s = (u32)src >> 1;
  vdp_reg(19, (u8)words);
  vdp_reg(20, (u8)(words >> 8));
  vdp_reg(21, (u8)s);
  vdp_reg(22, (u8)(s >> 8));
  vdp_reg(23, (u8)((s >> 16) & 0x7F));
  VDP_CTRL32 = cmd | 0x80;
  ++LOG_DMA;
}

static void dma_vram(const void* src, u16 dst, u16 words) { dma_from_68k(src, vram_write_cmd(dst), words); }

static void vram_fill(u16 dst, u16 bytes, u8 value) {
  vdp_reg(15, 1);
  vdp_reg(19, (u8)bytes);
  vdp_reg(20, (u8)(bytes >> 8));
  vdp_reg(23, 0x80);
  VDP_CTRL32 = vram_write_cmd(dst) | 0x80;
  VDP_DATA16 = (u16)(value << 8 | value);
  vdp_reg(15, 2);
}

static void vram_copy(u16 src, u16 dst, u16 bytes) {
  vdp_reg(15, 1);
  vdp_reg(19, (u8)bytes);
  vdp_reg(20, (u8)(bytes >> 8));
  vdp_reg(21, (u8)src);
  vdp_reg(22, (u8)(src >> 8));
  vdp_reg(23, 0xC0);
  VDP_CTRL32 = ((u32)(dst & 0x3FFF) << 16) | (dst >> 14) | 0xC0;
  vdp_reg(15, 2);
}

/* Rows first..first+count-1 of the plane A buffer for a phase. */
static void build_plane_a(u16 phase, u16 first, u16 count) {
  volatile u16* p = (volatile u16*)(PLANE_A_BUF + first * 128);
  static const u16 kinds[4] = {1, 3, 5, 12};
  for (u16 r = first; r < first + count; ++r) {
    for (u16 c = 0; c < 64; ++c) {
      u16 e = 0x8000;
      if (r >= 2 && r < 30) {
        u16 k = (u16)(r * 5 + c * 3 + phase);
        e = 0;
        if ((k & 7) == 0) e = (u16)(kinds[(c >> 3) & 3] | ((phase & 3) << 13));
        if (phase == 5 && (c & 8)) e |= 0x8000; /* priority columns keep their colours in shadow mode */
        if ((r & 3) == 1 && (c & 15) == 7) e = (u16)(0x0800 | 13); /* flipped bars */
      }
      *p++ = e;
    }
  }
}

/* Horizontal scroll of the 224 lines (plane A, plane B). The line-scroll phases repeat every 64 lines and the
 * cell-scroll ones every 8, so each value is computed once and copied down. */
static void build_scroll(u32 f, u16 phase) {
  volatile u32* h = (volatile u32*)HSCROLL_BUF;
  volatile u16* v = (volatile u16*)VSCROLL_BUF;
  u16 base = (u16)f, b = (u16)(-(s16)(base >> 1));
  if (phase == 2 || phase == 4) {
    for (u16 line = 0; line < 64; ++line) {
      u16 a = (u16)(base + (sine_table[(line + f) & 63] >> 1));
      h[line] = (u32)a << 16 | (u16)(b + (sine_table[(line * 2) & 63] >> 2));
    }
    for (u16 line = 64; line < 224; ++line) h[line] = h[line - 64];
  } else if (phase == 1 || phase == 7) {
    for (u16 cell = 0; cell < 28; ++cell) {
      u32 ab = (u32)(u16)(base + sine_table[(cell * 4 + f) & 63]) << 16 | b;
      for (u16 k = 0; k < 8; ++k) *h++ = ab;
    }
  } else {
    u32 ab = (u32)base << 16 | b;
    for (u16 line = 0; line < 224; ++line) *h++ = ab;
  }
  LOG_SCROLL = MEM16(HSCROLL_BUF);
  for (u16 col = 0; col < 20; ++col) {
    s16 dy = 0;
    if (phase == 3) dy = (s16)(sine_table[(col * 6 + f * 2) & 63] >> 3); /* within +-8 lines */
    *v++ = (u16)dy;
    *v++ = (u16)(-dy);
  }
}

static void put_sprite(u16 n, u16 y, u8 size, u8 link, u16 attr, u16 x) {
  volatile u16* s = (volatile u16*)(SPRITE_BUF + n * 8);
  s[0] = y;
  s[1] = (u16)(size << 8 | link);
  s[2] = attr;
  s[3] = x;
}

/* Pad lamps, sprites 40-59 on the lines the moving sprites never reach: pad 1 (S A C B R L D U) on lines 8-15,
 * pad 2 (the same, then M X Y Z) on lines 16-23. A box when up, a ball when held. The last one links to 0. */
#define LAMP_FIRST 40
static void build_lamps(void) {
  u16 pads[2] = {PAD1_HELD, ST_PAD2};
  u16 n = LAMP_FIRST;
  for (u16 pad = 0; pad < 2; ++pad) {
    u16 count = pad ? 12 : 8;
    for (u16 i = 0; i < count; ++i, ++n) {
      u16 bit = (u16)(i < 8 ? 7 - i : 19 - i);
      u16 attr = (pads[pad] >> bit) & 1 ? (u16)(0x8000 | ((pad + 1) << 13) | 4) : (u16)(0x8000 | 1);
      put_sprite(n, (u16)(128 + 8 + pad * 8), 0, (u8)(n == LAMP_FIRST + 19 ? 0 : n + 1), attr,
                 (u16)(128 + 16 + i * 12));
    }
  }
}

static void build_sprites(u32 f, u16 phase) {
  volatile u32* s = (volatile u32*)SPRITE_BUF;
  for (u16 i = 0; i < 160; ++i) s[i] = 0;
  build_lamps();
  if (phase == 6) {
    /* 28 two-cell sprites on the same lines: past 20 sprites and 320 pixels per line */
    for (u16 i = 0; i < 28; ++i)
      put_sprite(i, (u16)(128 + 96 + (i & 3)), 0x04, (u8)(i == 27 ? LAMP_FIRST : i + 1), (u16)(0x2000 | 3),
                 (u16)(128 + i * 12 + (f & 7)));
    return;
  }
  /* 16 sprites linked in the order 0, 5, 10, 15, 4, ... (steps of 5 modulo 16) */
  for (u16 k = 0; k < 16; ++k) {
    u16 n = (u16)((k * 5) & 15);
    u16 next = (u16)(((k + 1) * 5) & 15);
    u16 t = (u16)(f * 2 + n * 4);
    u16 x = (u16)(128 + 152 + sine_table[t & 63] * 2);
    u16 y = (u16)(128 + 120 + sine_table[(t * 3 / 2 + 16) & 63] * 3 / 2); /* lines 24 and below */
    u16 attr = (u16)(4 | ((n & 3) << 13));
    u8 size = 0;
    if (n & 4) {
      size = 0x05; /* 2 x 2 cells from pattern 8 */
      attr = (u16)(8 | ((n & 3) << 13) | ((n & 8) ? 0x0800 : 0));
    }
    if (phase == 5 && (n & 1)) attr = (u16)(0x6000 | ((n & 2) ? 6 : 7)); /* highlight / shadow operators */
    if (n & 8) attr |= 0x8000;
    put_sprite(n, y, size, (u8)(k == 15 ? LAMP_FIRST : next), attr, x);
  }
}

/* Running CRC-32 of ROM bytes, one bit at a time: about two thirds of a frame of 68000 time. Frames 8-63 of the
 * phase take 80 bytes each, from the start of the image on: its first 4,480 bytes (cart.ld keeps the image
 * larger). */
#define HEAVY_BYTES 80
static void heavy_work(u32 f) {
  const u8* p = (const u8*)(((f & 63) - 8) * HEAVY_BYTES);
  u32 crc = ST_CRC;
  for (u16 i = 0; i < HEAVY_BYTES; ++i) {
    crc ^= *p++;
    for (u8 k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
  }
  ST_CRC = crc;
  ++ST_HEAVY_FRAMES;
}

/* Battery RAM: a counter and its check byte in the odd bytes of the window, read back at once. */
static void save_counter(void) {
  u16 n = (u16)(ST_SAVES + 1);
  ST_SAVES = n;
  SRAM_CTRL = 1;
  SRAM_BYTE(0) = 'T';
  SRAM_BYTE(1) = 'V';
  SRAM_BYTE(2) = (u8)(n >> 8);
  SRAM_BYTE(3) = (u8)n;
  SRAM_BYTE(4) = (u8)('T' ^ 'V' ^ (n >> 8) ^ n);
  u8 ok = SRAM_BYTE(0) == 'T' && SRAM_BYTE(1) == 'V' && SRAM_BYTE(2) == (u8)(n >> 8) && SRAM_BYTE(3) == (u8)n &&
          SRAM_BYTE(4) == (u8)('T' ^ 'V' ^ (n >> 8) ^ n);
  SRAM_CTRL = 0;
  ST_SRAM_OK = ok ? 1 : 0xFF;
}

/* scene_init: with HBlanks masked and VBlanks only counted: VRAM cleared by a fill, patterns, palettes and name tables by DMA, the Z80
 * driver loaded. */
void scene_init(void) {
  vram_fill(0x0000, 0xFFFF, 0);
  dma_vram(tiles, 0x0000, (u16)((tiles_end - tiles) / 2));
  dma_from_68k(palette, 0xC0000000UL, 64);
  dma_vram(plane_b_names, VRAM_PLANE_B, (u16)(plane_b_names_end - plane_b_names));
  dma_vram(plane_b_names, VRAM_WINDOW, (u16)(plane_b_names_end - plane_b_names));
  vram_fill(TILE_FILL * 32, 32, 0x11);
  vram_copy(4 * 32, TILE_COPY * 32, 32);
  build_plane_a(0, 0, 32);
  dma_vram((const void*)PLANE_A_BUF, VRAM_PLANE_A, 64 * 32);
  SC_REG11 = 0x00;
  SC_REG12 = 0x81;
  SC_REG17 = 0x00;
  SC_REG18 = 0x00;
  sound_load();
}

/* scene_step: the main loop's part of a frame: buffers and mode values for the next VBlank. */
void scene_step(void) {
  u32 f = VBLANK_COUNT;
  u16 phase = (u16)((f >> 6) & 7);
  if (!SC_STARTED || phase != SC_PHASE) {
    SC_STARTED = 1;
    SC_PHASE = phase;
    SC_BUILD_ROW = 0;
  }
  if (SC_BUILD_ROW < 32) {
    /* plane A of a new phase, four rows per frame, sent whole once complete */
    build_plane_a(phase, SC_BUILD_ROW, 4);
    SC_BUILD_ROW += 4;
    if (SC_BUILD_ROW == 32) SC_PLANE_DIRTY = 1;
  }
  ST_PHASE = phase;
  LOG_PASSES = (u16)MAIN_PASSES;
  build_scroll(f, phase);
  build_sprites(f, phase);
  if ((f & 63) == 63) save_counter();
  if (phase == 7 && (f & 63) >= 8) heavy_work(f); /* once the plane is built */
  FM_SYNC = phase != 7 && (f & 15) == 5; /* this pass ends by vblank_sync (not in the CPU-heavy phase) */
  SC_REG11 = phase_modes[phase][0];
  SC_REG12 = phase_modes[phase][1];
  SC_REG17 = phase_modes[phase][2];
  SC_REG18 = phase_modes[phase][3];
}

/* Pad 2 as a six-button pad: three TH pulses, the third low phase tells the kind, the third high one MXYZ. */
static void pad2_read(void) {
  IO_DATA2 = 0x40;
  u8 hi = IO_DATA2;  /* ? 1 C B R L D U */
  IO_DATA2 = 0x00;
  u8 lo = IO_DATA2;  /* ? 0 S A 0 0 D U */
  IO_DATA2 = 0x40;
  IO_DATA2 = 0x00;
  IO_DATA2 = 0x40;
  IO_DATA2 = 0x00;
  u8 id = IO_DATA2;  /* six-button pads answer 0 in bits 3-0 */
  IO_DATA2 = 0x40;
  u8 ext = IO_DATA2; /* ? 1 C B M X Y Z */
  IO_DATA2 = 0x00;
  IO_DATA2 = 0x40;
  u16 w = (u16)((~hi & 0x3F) | ((~lo & 0x30) << 2));
  u16 six = (id & 0x0F) == 0;
  if (six) w |= (u16)((~ext & 0x0F) << 8);
  ST_PAD2 = (u16)(w & 0x0FFF);
  ST_PAD2_TYPE = six ? 6 : 3;
}

/* vblank_scene: the VBlank handler's VDP, sound and pad work (registers saved by the caller). */
void vblank_scene(void) {
  u32 f = VBLANK_COUNT;
  LOG_CNT = (u16)f;
  sound_vblank(f);
  if (!SC_STARTED) return;
  if (VDP_REG_COPY(11) != SC_REG11) vdp_reg(11, SC_REG11);
  if (VDP_REG_COPY(12) != SC_REG12) vdp_reg(12, SC_REG12);
  if (VDP_REG_COPY(17) != SC_REG17) vdp_reg(17, SC_REG17);
  if (VDP_REG_COPY(18) != SC_REG18) vdp_reg(18, SC_REG18);
  dma_vram((const void*)SPRITE_BUF, VRAM_SPRITES, 80 * 4);
  dma_vram((const void*)HSCROLL_BUF, VRAM_HSCROLL, 224 * 2);
  dma_from_68k((const void*)VSCROLL_BUF, 0x40000010UL, 40);
  if (SC_PLANE_DIRTY) {
    dma_vram((const void*)PLANE_A_BUF, VRAM_PLANE_A, 64 * 32);
    SC_PLANE_DIRTY = 0;
  }
  if ((f & 7) == 0) vram_copy((u16)((1 + ((f >> 3) % 15)) * 32), TILE_COPY * 32, 32);
  if ((f & 63) == 32) vram_fill(TILE_FILL * 32, 32, (u8)(((f >> 6) & 15) * 0x11));
  u16 st = VDP_CTRL16;
  /* kept without the HBlank, DMA and FIFO bits: those depend on where in the line the handler got to */
  ST_VDP_STATUS = st & 0x0079;
  if (st & 0x40) ++ST_OVERFLOWS;
  if (st & 0x20) ++ST_COLLISIONS;
  pad2_read();
}
