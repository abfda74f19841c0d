| Around region C: the 68000 vectors, the routines that tests put behind RAM vectors, and one-instruction
| stand-ins for the routines of regions A and B that region C calls or continues into.
        .section .vectors,"ax"
        .long   0x00FFFF70
        .long   fx_reset
        .rept   62
        .long   fx_reset
        .endr

        .text
        .globl  fx_reset, fx_rts, fx_sub_d2, fx_log_d2, fx_tick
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
