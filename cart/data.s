| Test cartridge data: patterns, palettes, the plane B name table, a sine table, DAC samples and the Z80 driver.
        .include "genesis.inc"

        .macro  row a,b,c,d,e,f,g,h
        .long   (\a<<28)+(\b<<24)+(\c<<20)+(\d<<16)+(\e<<12)+(\f<<8)+(\g<<4)+\h
        .endm
        .macro  rows8 a,b,c,d,e,f,g,h
        .rept   8
        row     \a,\b,\c,\d,\e,\f,\g,\h
        .endr
        .endm

        .section .rodata
| 16 patterns of 32 bytes, DMA'd to VRAM $0000 at start-up.
        .balign 2
        .globl  tiles
tiles:
        rows8   0,0,0,0,0,0,0,0                 | 0: empty
        row     1,1,1,1,1,1,1,1                 | 1: box
        .rept   6
        row     1,0,0,0,0,0,0,1
        .endr
        row     1,1,1,1,1,1,1,1
        .rept   4                               | 2: checker
        row     2,2,3,3,2,2,3,3
        row     3,3,2,2,3,3,2,2
        .endr
        .rept   2                               | 3: diagonal stripes
        row     4,5,6,7,4,5,6,7
        row     5,6,7,4,5,6,7,4
        row     6,7,4,5,6,7,4,5
        row     7,4,5,6,7,4,5,6
        .endr
ball:   row     0,0,6,6,6,6,0,0                 | 4: ball
        row     0,6,6,1,1,6,6,0
        row     6,6,1,1,6,6,6,6
        row     6,6,6,6,6,6,6,6
        row     6,6,6,6,6,6,6,6
        row     6,6,6,6,6,6,6,6
        row     0,6,6,6,6,6,6,0
        row     0,0,6,6,6,6,0,0
        .irp    c,8,8,9,9,10,10,11,11           | 5: gradient
        row     \c,\c,\c,\c,\c,\c,\c,\c
        .endr
        rows8   14,14,14,14,14,14,14,14         | 6: highlight operator (palette 3)
        rows8   15,15,15,15,15,15,15,15         | 7: shadow operator (palette 3)
        .rept   4                               | 8-11: the 2x2 sprite, four balls
        row     0,0,6,6,6,6,0,0
        row     0,6,6,1,1,6,6,0
        row     6,6,1,1,6,6,6,6
        .rept   3
        row     6,6,6,6,6,6,6,6
        .endr
        row     0,6,6,6,6,6,6,0
        row     0,0,6,6,6,6,0,0
        .endr
        rows8   0,0,0,12,12,0,0,0               | 12: vertical bar
        row     0,0,0,0,0,0,0,0                 | 13: horizontal bar
        row     0,0,0,0,0,0,0,0
        row     0,0,0,0,0,0,0,0
        row     13,13,13,13,13,13,13,13
        row     13,13,13,13,13,13,13,13
        row     0,0,0,0,0,0,0,0
        row     0,0,0,0,0,0,0,0
        row     0,0,0,0,0,0,0,0
        .rept   4                               | 14: dots
        row     9,0,0,0,9,0,0,0
        row     0,0,0,0,0,0,0,0
        .endr
        rows8   10,10,10,10,10,10,10,10         | 15: solid
        .globl  tiles_end
tiles_end:

| Plane B name table, 64 x 32 cells, DMA'd to plane B and to the window table at start-up. Rows 0, 1, 30 and
| 31 hold empty priority cells, so the backdrop shows at the top of the screen in every mode.
        .globl  plane_b_names
plane_b_names:
        .set    r,0
        .rept   32
        .set    c,0
        .rept   64
        .if     (r < 2) + (r > 29)
        .word   0x8000
        .elseif ((r + c) % 4) == 0
        .word   0x4002                          | checker, palette 2
        .elseif ((r * 3 + c) % 7) == 0
        .word   0x2000 + 32                     | the filled pattern, palette 1
        .elseif (c % 9) == 0
        .word   33                              | the copied pattern
        .elseif ((r + 2 * c) % 11) == 0
        .word   0x6000 + 14                     | dots, palette 3
        .else
        .word   0
        .endif
        .set    c,c+1
        .endr
        .set    r,r+1
        .endr
        .globl  plane_b_names_end
plane_b_names_end:

| Sine, 64 steps per turn, amplitude 64.
        .globl  sine_table
sine_table:
        .byte   0, 6, 12, 19, 24, 30, 36, 41, 45, 49, 53, 56, 59, 61, 63, 63
        .byte   63, 63, 63, 61, 59, 56, 53, 49, 45, 41, 36, 30, 24, 19, 12, 6
        .byte   0, -6, -12, -19, -24, -30, -36, -41, -45, -49, -53, -56, -59, -61, -63, -64
        .byte   -64, -64, -63, -61, -59, -56, -53, -49, -45, -41, -36, -30, -24, -19, -12, -6

| Unsigned 8-bit DAC samples, read by the Z80 through its 68000 window; each stays inside one 32 KiB bank.
        .balign 256
        .globl  dac_sample0
dac_sample0:                                    | saw
        .set    i,0
        .rept   512
        .byte   (i * 8) & 0xFF
        .set    i,i+1
        .endr
        .globl  dac_sample1
dac_sample1:                                    | square
        .set    i,0
        .rept   384
        .byte   0x40 + (i & 16) * 8
        .set    i,i+1
        .endr
        .globl  dac_sample2
dac_sample2:                                    | triangle
        .set    i,0
        .rept   256
        .byte   0x40 + ((i & 15) ^ (-((i >> 4) & 1) & 15)) * 8
        .set    i,i+1
        .endr
        .globl  dac_sample_end
dac_sample_end:

| DAC sample list the 68000 copies into the driver's table: address, length.
        .balign 2
        .globl  dac_samples
dac_samples:
        .long   dac_sample0, 512
        .long   dac_sample1, 384
        .long   dac_sample2, 256
        .long   dac_sample0, 128

| The Z80 sound driver (cart/z80/sound_driver.s), loaded at Z80 $0000.
        .globl  z80_driver
z80_driver:
        .incbin "z80_driver.bin"
        .globl  z80_driver_end
z80_driver_end:
        .balign 2
