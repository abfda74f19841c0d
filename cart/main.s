| Test cartridge main loop: one computation step, the scene's buffers, the control-flow forms and one frame wait
| per pass (or vblank_sync, on the passes scene_step marks).
        .include "genesis.inc"

        .text
        .globl  main_loop
main_loop:
        addq.l  #1,(MAIN_PASSES).w
        jsr     (RAMVEC_WORK_STEP).w
        jsr     (RAMVEC_SCENE_STEP).w
        jsr     (RAMVEC_FORMS_STEP).w
        tst.b   (FM_SYNC).w
        bne.s   1f
        jsr     (RAMVEC_FRAME_WAIT).w
        bra.s   main_loop
1:      jsr     (RAMVEC_VBLANK_SYNC).w
        bra.s   main_loop

| frame_wait: copies the count at $FFFF98 to $FFFF96 and waits until the VBlank handler clears it.
        .globl  frame_wait
frame_wait:
        move.w  (WAIT_COUNT).w,(WAIT_WORD).w
1:      tst.w   (WAIT_WORD).w
        bne.s   1b
        rts

| vblank_end_wait: polls the VDP status until the vertical blank ends. Each pass starts at the top of the picture,
| so a frame's work is done, not half done, when the frame ends, however long each path took over it.
        .globl  vblank_end_wait
vblank_end_wait:
1:      btst    #3,VDP_CTRL+1
        bne.s   1b
        rts

| work_step: once the vertical blank is over, advances a xorshift32 state, stores it into a 32-long table and digests the table.
        .globl  work_step
work_step:
        bsr.w   vblank_end_wait
        move.l  (RNG_STATE).w,%d0
        bne.s   1f
        move.l  #0x2545F491,%d0                 | seed of a cleared state
1:      move.l  %d0,%d1
        moveq   #13,%d2
        lsl.l   %d2,%d1
        eor.l   %d1,%d0
        move.l  %d0,%d1
        moveq   #17,%d2
        lsr.l   %d2,%d1
        eor.l   %d1,%d0
        move.l  %d0,%d1
        lsl.l   #5,%d1
        eor.l   %d1,%d0
        move.l  %d0,(RNG_STATE).w
        move.w  (MAIN_PASSES+2).w,%d1
        andi.w  #31,%d1
        lsl.w   #2,%d1
        lea     (WORK_TABLE).w,%a0
        move.l  %d0,(%a0,%d1.w)
        moveq   #0,%d3
        moveq   #31,%d2
2:      move.w  (%a0)+,%d1                      | high word of each entry
        mulu.w  #40503,%d1
        add.l   %d1,%d3
        add.w   (%a0)+,%d3                      | plus the low word
        dbra    %d2,2b
        move.l  %d3,(CHECKSUM).w
        rts
