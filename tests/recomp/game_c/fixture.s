| Around region C: the 68000 vectors, the routines that tests put behind RAM vectors, and one-instruction
| stand-ins for the routines of regions A and B that region C calls or continues into.
        .section .vectors,"ax"
        .long   0x00FFFF70
        .long   fx_reset
        .rept   62
        .long   fx_reset
        .endr

        .text
        .globl  fx_reset, fx_rts, fx_sub_d2, fx_log_d2, fx_tick, fx_bits_begin, fx_bits_read, fx_bits_write, fx_log_d0
        .globl  fx_peer
fx_reset:
        bra.s   fx_reset
fx_rts:                                         | a RAM vector that does nothing
        rts
fx_sub_d2:                                      | a RAM vector that leaves D1.w = D2.w (record id for $FFFAEE)
        move.w  %d2,%d1
        rts
fx_log_d2:                                      | appends D2.w to the log at $FFFE00 (next slot in $FFFE40)
        move.l  %a0,-(%sp)
        movea.w (0xFFFFFE40).w,%a0
        move.w  %d2,(%a0)+
        move.w  %a0,(0xFFFFFE40).w
        movea.l (%sp)+,%a0
        rts
fx_tick:                                        | one frame: the port-3 poll, then the countdown step
        jsr     (0x005714).l
        tst.w   (0xFFFFFF94).w
        beq.s   1f
        subq.w  #1,(0xFFFFFF94).w
1:      rts
| The item fields as a bit stream, most significant bit first: the reader starts at A0 (the block's first
| byte), the writer fills the buffer at A0 with D6 as its bit index. Both keep every register but D1.
fx_bits_begin:
        move.l  %a0,(0xFFFFFE48).w
        clr.w   (0xFFFFFE4C).w
        rts
fx_bits_read:                                   | D1.w = the next D0.w bits
        movem.l %d0/%d2/%d5/%a0,-(%sp)
        moveq   #0,%d1
        subq.w  #1,%d0
1:      move.w  (0xFFFFFE4C).w,%d2
        move.w  %d2,%d5
        lsr.w   #3,%d5
        movea.l (0xFFFFFE48).w,%a0
        not.b   %d2
        add.w   %d1,%d1
        btst    %d2,0(%a0,%d5.w)
        beq.s   2f
        addq.w  #1,%d1
2:      addq.w  #1,(0xFFFFFE4C).w
        dbra    %d0,1b
        movem.l (%sp)+,%d0/%d2/%d5/%a0
        rts
fx_log_d0:                                      | appends D0.w to the log at $FFFE00
        exg     %d0,%d2
        bsr.w   fx_log_d2
        exg     %d0,%d2
        rts
fx_bits_write:                                  | the low D0.w bits of D1 at bit D6 of the buffer
        movem.l %d0/%d2/%d5,-(%sp)
        subq.w  #1,%d0
1:      move.w  %d6,%d5
        lsr.w   #3,%d5
        move.w  %d6,%d2
        not.b   %d2
        btst    %d0,%d1
        beq.s   2f
        bset    %d2,0(%a0,%d5.w)
        bra.s   3f
2:      bclr    %d2,0(%a0,%d5.w)
3:      addq.w  #1,%d6
        dbra    %d0,1b
        movem.l (%sp)+,%d0/%d2/%d5
        rts

fx_peer:                                        | one countdown step of a scripted link peer: counts the step at
        movem.l %d0/%a0-%a1,-(%sp)              | $FFFE50, writes the bytes due by then (list from the word at $FFFE52:
        addq.w  #1,(0xFFFFFE50).w               | step word, address word, byte in a word; step $FFFF ends it)
        movea.w (0xFFFFFE52).w,%a0
1:      move.w  (%a0),%d0
        cmp.w   (0xFFFFFE50).w,%d0
        bhi.s   2f
        movea.w 2(%a0),%a1
        move.b  5(%a0),(%a1)
        addq.w  #6,%a0
        bra.s   1b
2:      move.w  %a0,(0xFFFFFE52).w
        tst.w   (0xFFFFFF94).w
        beq.s   3f
        subq.w  #1,(0xFFFFFF94).w
3:      movem.l (%sp)+,%d0/%a0-%a1
        rts

        .section .stub_001FB4,"ax"
        .globl  rom_001FB4
rom_001FB4:                                     | records the code it is given
        move.w  %d0,(0xFFFFFE42).w
        rts
        .section .stub_00266C,"ax"
        .globl  rom_00266C
rom_00266C:                                     | the bare return that also serves $00598E
        rts
        .section .stub_003E56,"ax"
        .globl  rom_003E56
rom_003E56:
        rts

        .section .len_records,"a"
| Length records of the data codes $80-$D0 (minimum, maximum, a word for the game): $88 allows more than
| a receive buffer holds.
        .word   0, 16, 0xAAAA
        .word   1, 2000, 0x1111
        .rept   9
        .word   0, 64, 0x2222
        .endr
