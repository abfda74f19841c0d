| Test cartridge start-up: vectors, header, reset entry at $000214, RAM vector table and VDP set-up.
        .include "genesis.inc"

        .section .vectors,"ax"
        rom_vectors reset, RAMVEC_HBLANK, RAMVEC_VBLANK, exception_halt

        .section .header,"ax"
        rom_header "TRELVANE TEST CARTRIDGE"

| Reset entry, fixed at $000214 (the runtime enters the bound image here).
        .section .reset,"ax"
        .globl  reset
reset:
        move.w  #0x2700,%sr
        movea.l 0.w,%sp                         | A7 from the vector at $000000
        move.b  IO_VERSION,%d0
        andi.b  #0x0F,%d0
        beq.s   1f
        move.l  #0x53454741,TMSS_REG            | "SEGA"
1:      bra.w   boot                            | tail call into the set-up

        .text
| boot: clears work RAM, installs the RAM vectors, sets up the pads and the VDP, enters the main loop.
        .globl  boot
boot:
        move.w  #0x2700,%sr
        lea     0x01000000,%a0                  | 64 KiB as 2048 blocks of 32 bytes, from the top down
        moveq   #0,%d0
        moveq   #0,%d1
        moveq   #0,%d2
        moveq   #0,%d3
        moveq   #0,%d4
        moveq   #0,%d5
        moveq   #0,%d6
        suba.l  %a1,%a1
        move.w  #2047,%d7
1:      movem.l %d0-%d6/%a1,-(%a0)
        dbra    %d7,1b
        bsr.w   install_ram_vectors
        move.b  #0x40,IO_CTRL1                  | TH of both pad ports as output, high
        move.b  #0x40,IO_CTRL2
        move.b  #0x40,IO_DATA1
        move.b  #0x40,IO_DATA2
        bsr.w   vdp_setup
        st      (BOOTING).w                     | the VBlank handler only counts until the main loop
        move.w  #0x2500,%sr                     | level 6 enabled, HBlanks wait
        jsr     scene_init                      | VRAM by fill and DMA, the Z80 driver (held in reset)
        bsr.w   display_on
        move.w  #1,(WAIT_COUNT).w               | one frame per main-loop pass
        move.w  #1,(FM_HPOLL_COUNT).w           | one HBlank per poll wait
| The set-up takes a different time on each path (interpreted or translated, each with its own cycle charges):
| the main loop and the Z80 start right after a fixed VBlank, so every path runs the same frames from here on.
1:      cmpi.l  #BOOT_VBLANKS,(VBLANK_COUNT).w
        bcs.s   1b
        move.w  #0x2700,%sr
        sf      (BOOTING).w
        move.w  #0x0100,Z80_RESET               | the sound driver starts
        move.w  #0x2300,%sr                     | levels 4 and 6 enabled
        jmp     main_loop

| install_ram_vectors: expands the word table into JMP abs.l slots at $FFFA70 (targets below $10000).
        .globl  install_ram_vectors
install_ram_vectors:
        lea     ram_vector_words(%pc),%a0
        lea     (RAMVEC_BASE).w,%a1
        move.w  (%a0)+,%d0                      | slot count - 1
1:      move.w  #RAMVEC_JMP,(%a1)+
        moveq   #0,%d1
        move.w  (%a0)+,%d1
        move.l  %d1,(%a1)+
        dbra    %d0,1b
        rts

| vdp_setup: registers 0-18 from vdp_registers (copies kept at $FFFF70), palette 0, VSRAM.
        .globl  vdp_setup
vdp_setup:
        lea     vdp_registers(%pc),%a0
        lea     (VDP_REG_COPY).w,%a1
        lea     VDP_CTRL,%a2
        move.w  #0x8000,%d1
        moveq   #18,%d0
1:      move.b  (%a0)+,%d1
        move.b  %d1,(%a1)+
        move.w  %d1,(%a2)
        addi.w  #0x0100,%d1
        dbra    %d0,1b
        move.l  #VDP_CRAM_W0,(%a2)
        lea     palette(%pc),%a0
        moveq   #15,%d0
2:      move.w  (%a0)+,-4(%a2)
        dbra    %d0,2b
        move.l  #VDP_VSRAM_W0,(%a2)
        moveq   #0,%d1
        moveq   #39,%d0
3:      move.w  %d1,-4(%a2)
        dbra    %d0,3b
        rts

| display_on: sets register 1 bit 6 (and its copy).
        .globl  display_on
display_on:
        lea     VDP_CTRL,%a2
        move.b  (VDP_REG_COPY+1).w,%d0
        ori.b   #0x40,%d0
        move.b  %d0,(VDP_REG_COPY+1).w
        andi.w  #0x00FF,%d0
        ori.w   #0x8100,%d0
        move.w  %d0,(%a2)
        rts

        .globl  vec_return
vec_return:
        rts

| exception_halt: every exception without a handler stops here (the runtime reports it).
        .globl  exception_halt
exception_halt:
1:      stop    #0x2700
        bra.s   1b

| RAM vector table source: slot count - 1, then the low word of each slot's target.
        .section .rodata
        .globl  ram_vector_words
ram_vector_words:
        .word   RAMVEC_SLOTS - 1
        .word   frame_wait                      | 0  $FFFA70
        .word   pad_read                        | 1  $FFFA76
        .word   work_step                       | 2  $FFFA7C
        .word   scene_step                      | 3  $FFFA82
        .word   forms_step                      | 4  $FFFA88
        .word   vblank_sync                     | 5  $FFFA8E
        .word   list_fetch                      | 6  $FFFA94
        .rept   57
        .word   vec_return                      | 7-63
        .endr
        .word   vblank_handler                  | 64 $FFFBF0
        .word   hblank_handler                  | 65 $FFFBF6

| VDP registers 0-18.
        .globl  vdp_registers
vdp_registers:
        .byte   0x14    | 0: HBlank interrupt on
        .byte   0x34    | 1: display off (turned on after set-up), VBlank interrupt on, DMA on, mode 5, V28
        .byte   0x30    | 2: plane A at $C000
        .byte   0x2C    | 3: window at $B000
        .byte   0x07    | 4: plane B at $E000
        .byte   0x6C    | 5: sprites at $D800
        .byte   0x00    | 6
        .byte   0x00    | 7: background colour 0 of palette 0
        .byte   0x00    | 8
        .byte   0x00    | 9
        .byte   0x63    | 10: HBlank every 100 lines (lines 99 and 199)
        .byte   0x00    | 11: full-screen scrolling
        .byte   0x81    | 12: H40
        .byte   0x3F    | 13: horizontal scroll table at $FC00
        .byte   0x00    | 14
        .byte   0x02    | 15: auto-increment 2
        .byte   0x01    | 16: planes 64x32 cells
        .byte   0x00    | 17: window off
        .byte   0x00    | 18
        .balign 2
        .globl  palette
palette:                                        | palettes 0-3; colour 34 is changed mid-screen
        .word   0x0000, 0x0EEE, 0x000E, 0x00E0, 0x0E00, 0x00EE, 0x0EE0, 0x0E0E
        .word   0x0222, 0x0444, 0x0666, 0x0888, 0x0AAA, 0x0CCC, 0x0008, 0x0080
        .word   0x0000, 0x0E84, 0x0C40, 0x0E62, 0x0A20, 0x0C42, 0x0E86, 0x0EA8
        .word   0x0200, 0x0400, 0x0600, 0x0800, 0x0A00, 0x0C00, 0x0E00, 0x0E22
        .word   0x0000, 0x04E4, 0x00C0, 0x02E2, 0x0080, 0x00A0, 0x04C4, 0x08E8
        .word   0x0020, 0x0040, 0x0060, 0x0280, 0x02A0, 0x04C0, 0x06E0, 0x08E2
        .word   0x0000, 0x048E, 0x006C, 0x026E, 0x004A, 0x006A, 0x04AC, 0x08CE
        .word   0x0002, 0x0004, 0x0026, 0x0048, 0x006A, 0x028C, 0x0EEE, 0x0000
