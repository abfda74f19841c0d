| Test cartridge interrupt handlers, reached through the RAM vector slots $FFFBF0 and $FFFBF6.
        .include "genesis.inc"

        .text
| vblank_handler: counts frames (only that during start-up), sets colour 0, runs the scene's VBlank work (sound mailbox, DMA, modes, pad 2),
| ends the frame wait.
        .globl  vblank_handler
vblank_handler:
        move.w  #0x2700,%sr
        tst.b   (BOOTING).w
        bne.s   9f
        movem.l %d0-%d7/%a0-%a6,-(%sp)
        addq.l  #1,(VBLANK_COUNT).w
        lea     VDP_CTRL,%a6                    | A6 = control port, A6 - 4 = data port
        move.l  (VBLANK_COUNT).w,%d0
        move.l  #VDP_CRAM_W0,(%a6)
        move.w  %d0,%d1
        andi.w  #0x0EEE,%d1
        move.w  %d1,-4(%a6)
        jsr     vblank_scene
        clr.w   (WAIT_WORD).w
        movem.l (%sp)+,%d0-%d7/%a0-%a6
        rte
9:      addq.l  #1,(VBLANK_COUNT).w             | start-up: counted only
        rte

| hblank_handler: counts HBlanks, counts the poll word of hblank_wait down, splits the palette and reads pad
| port 1. Mid-screen (V counter below $C0) colour 34 (palette 2, colour 2) takes a colour of the frame count; at
| the bottom it gets its palette value back. pad_read is called directly: an interrupt handler does not go
| through the RAM jump slots.
        .globl  hblank_handler
hblank_handler:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        addq.l  #1,(HBLANK_COUNT).w
        tst.w   (FM_HPOLL).w
        beq.s   2f
        subq.w  #1,(FM_HPOLL).w
2:
        move.w  palette+68,%d1
        cmpi.b  #0xC0,VDP_HV
        bcc.s   1f
        move.w  (VBLANK_COUNT+2).w,%d1
        lsl.w   #3,%d1
        andi.w  #0x0EEE,%d1
        addq.b  #1,(SPLIT_COUNT).w
1:      move.l  #VDP_CRAM_W0 + 0x00440000,VDP_CTRL     | colour 34
        move.w  %d1,VDP_DATA
        lea     (PAD1_STATE).w,%a0
        lea     IO_DATA1,%a1
        jsr     pad_read
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rte

| pad_read: A1 = pad data port, A0 = state (held, newly pressed), both as SACBRLDU active high.
| Leaves TH high; each call makes one high-to-low TH change.
        .globl  pad_read
pad_read:
        move.b  #0x00,(%a1)                     | TH low: 0 0 S A 0 0 D U
        nop
        nop
        move.b  (%a1),%d0
        lsl.b   #2,%d0
        andi.b  #0xC0,%d0                       | S A in bits 7-6
        move.b  #0x40,(%a1)                     | TH high: 0 1 C B R L D U
        nop
        nop
        move.b  (%a1),%d1
        andi.b  #0x3F,%d1
        or.b    %d1,%d0
        not.b   %d0                             | active high
        move.b  (%a0),%d1
        eor.b   %d0,%d1                         | changed since the last read
        and.b   %d0,%d1                         | ... and now held
        move.b  %d0,(%a0)+
        move.b  %d1,(%a0)+
        rts
