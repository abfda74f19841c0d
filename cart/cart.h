/* Test cartridge: ports and work-RAM addresses for the C parts (the assembly names are in genesis.inc). */
#ifndef CART_H
#define CART_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned long u32;
typedef signed char s8;
typedef short s16;

#define MEM8(a) (*(volatile u8*)(a))
#define MEM16(a) (*(volatile u16*)(a))
#define MEM32(a) (*(volatile u32*)(a))

/* ---- ports ---- */
#define VDP_DATA16 MEM16(0xC00000)
#define VDP_CTRL16 MEM16(0xC00004)
#define VDP_CTRL32 MEM32(0xC00004)
#define VDP_DATA32 MEM32(0xC00000)
#define IO_DATA2 MEM8(0xA10005)      /* pad port 2, bit 6 = TH */
#define Z80_BUSREQ MEM16(0xA11100)
#define Z80_BUSREQ8 MEM8(0xA11100)   /* bit 0 reads 0 once the bus is granted */
#define Z80_RESET MEM16(0xA11200)
#define SRAM_CTRL MEM8(0xA130F1)     /* bit 0 maps the battery RAM window */
#define SRAM_BYTE(n) MEM8(0x200001 + 2 * (n))
#define Z80_MEM(n) MEM8(0xA00000 + (n))

/* Z80 RAM of the sound driver (cart/z80/sound_driver.s) */
#define Z80_SAMPLES 0x1E00  /* 4 entries: bank, 0, pointer LE, length LE */
#define Z80_MBOX 0x1F00     /* command */
#define Z80_SEQ 0x1F01      /* sequence */
#define Z80_ACK 0x1F02      /* last sequence taken */
#define Z80_TICKS 0x1F03    /* timer A overflows */
#define Z80_DAC 0x1F05      /* samples played to the end */
#define Z80_STATE 0x1F06    /* bit 0 FM, bit 1 DAC, bit 2 PSG */
#define Z80_READY 0x1F07    /* $5A once set up */

/* ---- work RAM (cart/README.md) ---- */
#define VBLANK_COUNT MEM32(0xFFFFA0)
#define VDP_REG_COPY(n) MEM8(0xFFFF70 + (n))

/* Status block, placed where the frame log shows it. */
#define ST_Z80_ACK MEM8(0xFF0000)      /* Z80 acknowledgment, copied each VBlank */
#define ST_Z80_TICKS MEM8(0xFF0001)
#define ST_Z80_DAC MEM8(0xFF0002)
#define ST_Z80_READY MEM8(0xFF0003)
#define ST_Z80_STATE MEM8(0xFF0004)
#define ST_Z80_CMD MEM8(0xFF0005)      /* command sent this frame */
#define ST_PHASE MEM16(0xFF0008)
#define ST_VDP_STATUS MEM16(0xFF000C)  /* status port read in the VBlank handler */
#define ST_PAD2 MEM16(0xFF0010)        /* pad 2: MXYZ in bits 11-8, SACBRLDU in 7-0, active high */
#define ST_PAD2_TYPE MEM16(0xFF0012)   /* 3 or 6 */
#define ST_SAVES MEM16(0xFF0014)       /* battery RAM saves written */
#define ST_CRC MEM32(0xFF0018)         /* CPU-heavy phase: running CRC-32 */
#define ST_OVERFLOWS MEM16(0xFF001C)   /* VBlanks that saw the sprite overflow flag */
#define ST_COLLISIONS MEM16(0xFF001E)  /* VBlanks that saw the sprite collision flag */
#define ST_SRAM_OK MEM8(0xFF0022)      /* 1 when the last save read back, $FF when not */
#define ST_HEAVY_FRAMES MEM8(0xFF0024) /* frames of the CPU-heavy phase */

#define PAD1_HELD MEM8(0xFFFF8E)       /* pad 1 held, SACBRLDU active high (HBlank handler) */
#define FM_SYNC MEM8(0xFFF104)         /* 1: this pass ends by vblank_sync (forms.s) */

#define PLANE_A_BUF 0xFF1000           /* 64 x 32 name-table words for plane A */
#define SPRITE_BUF 0xFFE000            /* 80 sprite entries of 8 bytes */
#define HSCROLL_BUF 0xFFE400           /* 224 lines x (plane A, plane B) words */
#define VSCROLL_BUF 0xFFE800           /* 20 columns x (plane A, plane B) words */

#define SC_REG11 MEM8(0xFFE900)        /* mode registers the next VBlank writes */
#define SC_REG12 MEM8(0xFFE901)
#define SC_REG17 MEM8(0xFFE902)
#define SC_REG18 MEM8(0xFFE903)
#define SC_PLANE_DIRTY MEM8(0xFFE904)  /* plane A buffer waits for its DMA */
#define SC_STARTED MEM8(0xFFE905)      /* scene_step has run once */
#define SC_PHASE MEM16(0xFFE906)       /* phase of the buffers built */
#define SC_BUILD_ROW MEM16(0xFFE908)   /* next plane A row to build; 32 when done */

#define LOG_CNT MEM16(0xFFF628)        /* VBlank count, low word */
#define LOG_SCROLL MEM16(0xFFF700)     /* plane A horizontal scroll of line 0 */
#define LOG_DMA MEM16(0xFFF680)        /* 68000-to-VDP DMA transfers started */
#define LOG_SPLITS MEM8(0xFFF623)      /* HBlank palette splits (low byte) */
#define LOG_PASSES MEM16(0xFFB088)     /* main-loop passes (low word), copied by scene_step */
#define MAIN_PASSES MEM32(0xFFFFA4)

/* VRAM layout */
#define VRAM_PLANE_A 0xC000
#define VRAM_PLANE_B 0xE000
#define VRAM_WINDOW 0xB000
#define VRAM_SPRITES 0xD800
#define VRAM_HSCROLL 0xFC00
#define TILE_FILL 32   /* filled by a VRAM fill every 64 frames */
#define TILE_COPY 33   /* replaced by a VRAM copy every 8 frames */

#endif
