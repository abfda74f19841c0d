| Test cartridge control flow in the game's forms: branch tables of BRA.W and BRA.S slots, a routine with several
| entries, computed JSR and JMP through word tables, DIVU, SR writes around a computed call, and a wait that
| polls a word the HBlank handler counts down. forms_step runs them once per main-loop pass; vblank_sync ends
| the passes that scene_step marks. cart/README.md has the table of routines and forms.
        .include "genesis.inc"

        .text
| forms_step (RAM slot 4): one pass of the forms. Keeps D6 = pass number, D7 = this pass's xorshift state.
        .globl  forms_step
forms_step:
        move.w  (MAIN_PASSES+2).w,%d6
        move.l  (RNG_STATE).w,%d7
        move.l  (FM_OP).w,%d1                   | op_dispatch on the running value, operation = pass AND 7
        move.w  %d7,%d2
        ori.w   #1,%d2                          | never zero: one operation divides by it
        move.w  %d6,%d0
        bsr.w   op_dispatch
        move.l  %d1,(FM_OP).w
        move.w  %d6,%d0                         | JSR (A0) through call_words
        bsr.w   call_indirect
        bsr.w   jump_indirect                   | JMP (A0) into the folded routine
        moveq   #0,%d0
        bsr.w   fold_add3                       | the folded routine's other entries, called directly
        move.w  %d6,%d0
        bsr.w   fold_store
        move.l  %d7,%d0                         | DIVU: rng >> (pass AND 15) by (pass AND 255) + 3
        move.w  %d6,%d2
        andi.w  #15,%d2
        lsr.l   %d2,%d0
        move.w  %d6,%d1
        andi.w  #0xFF,%d1
        addq.w  #3,%d1
        bsr.w   div_step
        move.w  %d6,%d0                         | a short case of masked_dispatch (0-3)
        andi.w  #3,%d0
        move.w  %d0,(FM_CASE).w
        bsr.w   masked_dispatch
        move.w  %d6,%d0                         | every fourth pass, one of the command lists
        andi.w  #3,%d0
        bne.s   1f
        move.w  %d6,%d0
        lsr.w   #1,%d0
        andi.w  #6,%d0
        lea     list_programs,%a2
        movea.w (%a2,%d0.w),%a0
        lea     (FM_LIST_BUF).w,%a1
        bsr.w   list_run
1:      rts

| op_dispatch: D1.l = op(D1.l, D2.w) for operation D0.w AND 7 (D2.w non-zero). An indexed JMP into op_table, eight
| BRA.W slots; each operation returns by RTS to the caller of op_dispatch.
        .globl  op_dispatch
op_dispatch:
        andi.w  #7,%d0
        add.w   %d0,%d0
        add.w   %d0,%d0
        jmp     .Lop_table(%pc,%d0.w)
        .globl  op_table
op_table:
.Lop_table:
        bra.w   op_add                          | 0
        bra.w   op_sub                          | 1
        bra.w   op_xor                          | 2
        bra.w   op_div                          | 3
        bra.w   op_add                          | 4: the same branch as slot 0
        bra.w   op_mul                          | 5
        bra.w   op_none                         | 6: a bare RTS
        bra.w   op_rot                          | 7

        .globl  op_add
op_add:
        add.w   %d2,%d1
        rts
        .globl  op_sub
op_sub:
        sub.w   %d2,%d1
        swap    %d1
        rts
        .globl  op_xor
op_xor:
        eor.w   %d2,%d1
        rol.l   #3,%d1
        rts
| op_div: quotient in the low word, remainder in the high word; D1 unchanged when the quotient overflows.
        .globl  op_div
op_div:
        divu.w  %d2,%d1
        rts
        .globl  op_mul
op_mul:
        mulu.w  %d2,%d1
        addq.l  #1,%d1
        rts
        .globl  op_rot
op_rot:
        ror.l   #5,%d1
        not.w   %d1
        rts
        .globl  op_none
op_none:
        rts

| call_indirect: JSR (A0) to the routine named by entry D0.w AND 3 of the ROM word table call_words, with D0.w
| = twice the entry number.
        .globl  call_indirect
call_indirect:
        andi.w  #3,%d0
        add.w   %d0,%d0
        lea     call_words,%a1
        movea.w (%a1,%d0.w),%a0
        jsr     (%a0)
        rts

| jump_indirect: JMP (A0) to the routine named by entry (pass AND 3) of the word table that follows it (entries
| of the folded routine), with D0.w = pass; that routine's RTS returns to the caller of jump_indirect.
        .globl  jump_indirect
jump_indirect:
        move.w  (MAIN_PASSES+2).w,%d0
        andi.w  #3,%d0
        add.w   %d0,%d0
        movea.w jump_words(%pc,%d0.w),%a0
        move.w  (MAIN_PASSES+2).w,%d0
        jmp     (%a0)
jump_words:                                     | data, not code
        .word   fold_add3, fold_add2, fold_add1, fold_store

| fold_add3, fold_add2, fold_add1, fold_store: one body with four entries. Each entry adds 1 to D0.w and falls
| into the next; fold_store keeps D0.w, adds it to the sum and counts the run.
        .globl  fold_add3
fold_add3:
        addq.w  #1,%d0
        .globl  fold_add2
fold_add2:
        addq.w  #1,%d0
        .globl  fold_add1
fold_add1:
        addq.w  #1,%d0
        .globl  fold_store
fold_store:
        move.w  %d0,(FM_FOLD).w
        add.w   %d0,(FM_FOLD_SUM).w
        addq.w  #1,(FM_FOLD_RUNS).w
        rts

| tally: adds D0.w to FM_CALLS (a target of call_indirect).
        .globl  tally
tally:
        add.w   %d0,(FM_CALLS).w
        rts

| div_step: D0.l / D1.w by DIVU (D1.w non-zero). An overflowing quotient leaves D0 as it was and is counted;
| otherwise quotient and remainder are added to FM_DIV_SUM. D0 is kept at FM_DIV either way.
        .globl  div_step
div_step:
        divu.w  %d1,%d0
        bvc.s   1f
        addq.w  #1,(FM_DIV_OVF).w
        bra.s   2f
1:      add.w   %d0,(FM_DIV_SUM).w
        swap    %d0
        add.w   %d0,(FM_DIV_SUM).w
        swap    %d0
2:      move.l  %d0,(FM_DIV).w
        rts

| div_chain: twelve DIVUs of a running value by the odd registers 7, 9, ..., 29, folded into FM_DIV_SUM.
        .globl  div_chain
div_chain:
        move.l  (FM_DIV).w,%d1
        moveq   #7,%d2
        moveq   #11,%d3
1:      move.l  %d1,%d0
        andi.l  #0x0003FFFF,%d0                 | below 7 x $10000: no overflow
        divu.w  %d2,%d0
        add.w   %d0,%d1
        swap    %d0
        eor.w   %d0,%d1
        rol.l   #7,%d1
        addq.w  #2,%d2
        dbra    %d3,1b
        add.w   %d1,(FM_DIV_SUM).w
        rts

| masked_dispatch: with interrupts masked (SR $2700) calls case FM_CASE of masked_table by an indexed JSR, then
| lowers the mask to 3 (SR $2300): a VBlank that came meanwhile is taken at that write. Returns D0 = 0.
        .globl  masked_dispatch
masked_dispatch:
        move.w  #0x2700,%sr
        move.w  (FM_CASE).w,%d0
        lsl.w   #2,%d0
        jsr     .Lmasked_table(%pc,%d0.w)
        move.w  #0x2300,%sr
        moveq   #0,%d0
        rts
        .globl  masked_table
masked_table:
.Lmasked_table:
        bra.w   mcase_count                     | 0
        bra.w   mcase_divs                      | 1
        bra.w   mcase_pads                      | 2
        bra.w   mcase_none                      | 3: a bare RTS
        bra.w   mcase_vblank                    | 4: waits for the VBlank

        .globl  mcase_count
mcase_count:
        addq.w  #1,(FM_CASES).w
        rts
        .globl  mcase_divs
mcase_divs:
        addq.w  #1,(FM_CASES+2).w
        bra.w   div_chain
        .globl  mcase_pads
mcase_pads:
        addq.w  #1,(FM_CASES+4).w
        move.b  (PAD1_STATE).w,%d0
        lsl.w   #8,%d0
        move.b  ST_PAD2+1,%d0
        move.w  %d0,(FM_PADS).w
        rts
        .globl  mcase_none
mcase_none:
        rts
| mcase_vblank: polls the VDP status until the vertical blank, then works for a few lines, so that the VBlank
| interrupt is pending when masked_dispatch lowers the mask.
        .globl  mcase_vblank
mcase_vblank:
        addq.w  #1,(FM_CASES+8).w
        lea     VDP_CTRL,%a0
1:      move.w  (%a0),%d0
        btst    #3,%d0
        beq.s   1b
        bra.w   div_chain

| hblank_wait: copies FM_HPOLL_COUNT to FM_HPOLL and waits until the HBlank handler has counted it down.
        .globl  hblank_wait
hblank_wait:
        move.w  (FM_HPOLL_COUNT).w,(FM_HPOLL).w
1:      tst.w   (FM_HPOLL).w
        bne.s   1b
        rts

| vblank_sync (RAM slot 5): ends a pass instead of the frame wait. Waits for the next HBlank (line 99 or 199),
| then lets case 4 of masked_dispatch wait for the VBlank with interrupts masked; the VBlank handler runs at the
| SR write. Counts the passes and the VBlanks taken at that write.
        .globl  vblank_sync
vblank_sync:
        addq.w  #1,(FM_SYNCS).w
        bsr.w   hblank_wait
        move.l  (VBLANK_COUNT).w,%d7
        move.w  #4,(FM_CASE).w
        bsr.w   masked_dispatch
        cmp.l   (VBLANK_COUNT).w,%d7
        beq.s   1f
        addq.w  #1,(FM_WINDOWS).w
1:      rts

| list_fetch (RAM slot 6): D1.w = command byte, D2.w = count byte, both from (A0)+.
        .globl  list_fetch
list_fetch:
        moveq   #0,%d1
        move.b  (%a0)+,%d1
        moveq   #0,%d2
        move.b  (%a0)+,%d2
        rts

| list_run: runs the command list at A0 (a start word, then command and count bytes) writing words through A1.
| Pushes D0-D7/A1-A5 and falls into list_next; list_end pops them and returns to the caller of list_run.
        .globl  list_run
list_run:
        movem.l %d0-%d7/%a1-%a5,-(%sp)
        addq.w  #1,(FM_LIST_RUNS).w
        move.w  (%a0)+,%d5
| list_next: fetches a command through RAM slot 6 and jumps through list_slots, BRA.S slots; every case branches
| back here, the last one to list_end.
        .globl  list_next
list_next:
.Llist_next:
        jsr     (RAMVEC_LIST_FETCH).w
        add.w   %d1,%d1
        jmp     .Llist_slots(%pc,%d1.w)

| The cases write count + 1 words through A1 (list_skip steps over them).
        .globl  list_fill
list_fill:
.Llist_fill:
1:      move.w  %d5,(%a1)+
        dbra    %d2,1b
        bra.s   .Llist_next
        .globl  list_ramp
list_ramp:
.Llist_ramp:
1:      move.w  %d5,(%a1)+
        addi.w  #0x0111,%d5
        dbra    %d2,1b
        bra.s   .Llist_next
        .globl  list_mix
list_mix:
.Llist_mix:
        bsr.w   list_mix_value
1:      move.w  %d5,(%a1)+
        dbra    %d2,1b
        bra.s   .Llist_next
        .globl  list_skip
list_skip:
.Llist_skip:
        addq.w  #1,%d2
        add.w   %d2,%d2
        adda.w  %d2,%a1
        bra.s   .Llist_next
| list_last: a count of 0 ends the list; otherwise it mixes the value in every word it writes.
        .globl  list_last
list_last:
.Llist_last:
        tst.w   %d2
        beq.s   .Llist_end
1:      bsr.w   list_mix_value
        move.w  %d5,(%a1)+
        dbra    %d2,1b
        bra.s   .Llist_next
        .globl  list_slots
list_slots:
.Llist_slots:
        bra.s   .Llist_fill                       | 0
        bra.s   .Llist_fill                       | 1: the same branch as slot 0
        bra.s   .Llist_ramp                       | 2
        bra.s   .Llist_ramp                       | 3: the same branch as slot 2
        bra.s   .Llist_mix                        | 4
        bra.s   .Llist_skip                       | 5
        bra.s   .Llist_last                       | 6
        bra.s   .Llist_last                       | 7: the same branch as slot 6
        .globl  list_end
list_end:
.Llist_end:                                     | reached by list_last's BEQ
        movem.l (%sp)+,%d0-%d7/%a1-%a5
        rts

| list_mix_value: D5.w = (D5.w rotated left by 3) XOR the low word of the pass count.
        .globl  list_mix_value
list_mix_value:
        rol.w   #3,%d5
        eor.w   %d6,%d5
        rts

        .section .rodata
| Targets of call_indirect's JSR (A0).
        .globl  call_words
call_words:
        .word   fold_add2, tally, fold_store, vec_return

| Command lists of list_run: a start word, then (command, count) byte pairs; at most 32 words each.
        .globl  list_programs
list_programs:
        .word   list_prog0, list_prog1, list_prog2, list_prog3
list_prog0:
        .word   0x1234
        .byte   0,3, 2,4, 4,2, 5,1, 6,5, 6,0            | 4 + 5 + 3 + (2) + 6 words, ends at command 6 count 0
list_prog1:
        .word   0x0F0F
        .byte   1,7, 3,7, 7,0                           | 8 + 8 words, ends at command 7 count 0
list_prog2:
        .word   0xA5A5
        .byte   4,0, 6,2, 5,3, 2,1, 0,0, 6,0            | 1 + 3 + (4) + 2 + 1 words
list_prog3:
        .word   0x8001
        .byte   7,9, 4,4, 3,2, 1,10, 7,0                | 10 + 5 + 3 + 11 = 29 words
        .balign 2
