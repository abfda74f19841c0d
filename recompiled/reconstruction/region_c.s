| Region C of the game ($004100-$005FFF), reconstructed: sprite lists, glyphs, record lists, the two-wire memory
| at $200001 with its checksummed image at $FFF960, and the link over controller port 3. Every entry and every
| call site sits at its ROM address; where a routine is shorter than the space up to its next call site or entry,
| OR.L D0,D0 (flags only) fills the gap.
        .section .region_c,"ax"
        .set    BASE, 0x004100
        .org    0x00412E-BASE, 0x80
| ---- code-buffer output and glyph lookup ----------------------------------------------------------------------
        .org    0x00412E-BASE, 0x80
rom_00412E:                                     | codes on to $FFFB1E; $FFF6 and $FFF5 send the code buffer
        cmpi.w  #0xFFF6,%d0
        beq.s   2f
        cmpi.w  #0xFFF5,%d0
        beq.s   1f
        jmp     (0xFFFFFB1E).w
1:      movem.l %d2/%a4,-(%sp)                  | up to the last word that is not a space
        moveq   #11,%d2
        lea     (0xFFFFFA44).w,%a4
3:      cmpi.w  #0x8140,-(%a4)
        dbne    %d2,3b
        bne.s   4f
        lea     (code_spaces).w,%a4             | all spaces: the eight words of the ROM
        moveq   #7,%d2
        bra.s   5f
2:      movem.l %d2/%a4,-(%sp)
        move.w  #11,%d2
4:      lea     (0xFFFFFA2C).w,%a4
5:      move.w  (%a4)+,%d0
        cmpi.w  #0x8140,%d0
        beq.s   7f
        cmpi.w  #0x829F,%d0
        bcs.s   6f
        cmpi.w  #0x82F1,%d0
        bls.s   7f
6:      move.w  #0x8140,%d0                     | only spaces and hiragana pass
7:      jsr     (0xFFFFFB1E).w
        dbra    %d2,5b
        movem.l (%sp)+,%d2/%a4
        rts
code_spaces:
        .word   0x82C8, 0x82DC, 0x82A6, 0x8140, 0x82C8, 0x82B5, 0x8140, 0x8140
        .org    0x00419C-BASE, 0x80
| ---- character output: control codes, or one 16-by-16 glyph merged into VRAM tile columns ---------------------
        .org    0x00419C-BASE, 0x80
rom_00419C:
        movem.l %d2-%d7/%a4-%a5,-(%sp)
        lea     (0x00C00004).l,%a6
        cmpi.w  #0xFFF4,%d0
        beq.s   0f
        cmpi.w  #0xFFFE,%d0
        bne.s   1f
        jsr     (0xFFFFFB12).w
        bra.s   0f
1:      cmpi.w  #0xFFFD,%d0
        bne.s   2f
        jsr     (0xFFFFFB0C).w
        bra.s   0f
2:      cmpi.w  #0xFFFB,%d0                     | narrow glyphs off
        bne.s   3f
        clr.w   %d0
        bra.s   4f
3:      cmpi.w  #0xFFFC,%d0                     | narrow glyphs on
        bne.s   5f
        moveq   #1,%d0
4:      move.w  %d0,2(%a2)
        bra.s   0f
5:      move.w  %d0,%d1                         | $FFE0-$FFFF: the pen colour
        addi.w  #0x20,%d1
        bcc.s   6f
        move.w  %d1,14(%a2)
0:      bra.w   9f
6:      jsr     (0xFFFFFB30).w                  | A0 = bitmap, D0.w = width
        move.w  %d0,%d2
        cmpi.w  #10,%d0
        seq     %d1
        ext.w   %d1
        move.w  %d1,-(%sp)                      | the narrow flag
        add.w   20(%a2),%d0
        cmp.w   12(%a2),%d0
        bls.s   8f
        jsr     (0xFFFFFB12).w                  | past the right limit
8:      movea.w %d2,%a5                         | width
        move.w  16(%a2),%d3                     | background
        moveq   #17,%d5
        mulu.w  %d3,%d5                         | fill byte: 17 times the background
        move.w  14(%a2),%d6                     | foreground
        move.w  20(%a2),%d7
        andi.w  #6,%d7
        lsr.w   #1,%d7
        movea.w %d7,%a4                         | k: leading fill bytes
        lea     (0xFFFFE630).w,%a1
        move.w  %d7,%d4
        bra.s   2f
1:      move.b  %d5,(%a1)+
2:      dbra    %d4,1b
        moveq   #15,%d4
3:      move.w  (%a0)+,%d0                      | one row: 8 bytes of two pixels, then 4 fill bytes
        moveq   #7,%d1
4:      move.b  %d3,%d2
        add.w   %d0,%d0
        bcc.s   5f
        move.b  %d6,%d2
5:      lsl.b   #4,%d2
        move.b  %d3,%d7
        add.w   %d0,%d0
        bcc.s   6f
        move.b  %d6,%d7
6:      or.b    %d7,%d2
        move.b  %d2,(%a1)+
        dbra    %d1,4b
        move.b  %d5,(%a1)+
        move.b  %d5,(%a1)+
        move.b  %d5,(%a1)+
        move.b  %d5,(%a1)+
        dbra    %d4,3b
        move.w  %a5,%d2                         | columns: n + 1 from x to x + width - 1
        move.w  20(%a2),%d0
        move.w  %d0,%d1
        add.w   %d2,%d1
        move.w  %d1,20(%a2)
        subq.w  #1,%d1
        lsr.w   #3,%d1
        move.w  %d0,%d3
        lsr.w   #3,%d3
        sub.w   %d3,%d1
        move.w  8(%a2),%d7
        lsl.w   #5,%d7                          | stride
        mulu.w  8(%a2),%d3
        add.w   4(%a2),%d3
        lsl.w   #5,%d3
        add.w   24(%a2),%d3
        move.w  22(%a2),%d4
        mulu.w  #72,%d4
        add.w   %d3,%d4                         | first column's VRAM address
        move.w  %d1,%d3
        movea.w %d1,%a5                         | n
        move.w  %d4,%d6                         | a
        lea     (0xFFFFE730).w,%a0
1:      move.w  %d4,%d1
        moveq   #64,%d0
        .org    0x0042A4-BASE, 0x80
        jsr     (0xFFFFFB84).w                  | read a column
        add.w   %d7,%d4
        dbra    %d3,1b
        move.w  (%sp)+,%d0                      | merge 8 bytes per row, or 5 for a narrow glyph
        moveq   #7,%d3
        tst.w   %d0
        beq.s   2f
        moveq   #4,%d3
2:      lea     (0xFFFFE630).w,%a1
        adda.w  %a4,%a1
        lea     (0xFFFFE730).w,%a6
        moveq   #0,%d2
3:      movea.l %a1,%a0
        move.w  %a4,%d1
        move.w  %d3,%d0
4:      move.w  %d1,%d4
        lsr.w   #2,%d4
        lsl.w   #6,%d4
        move.w  %d1,%d5
        andi.w  #3,%d5
        add.w   %d5,%d4
        add.w   %d2,%d4
        move.b  (%a0)+,0(%a6,%d4.w)
        addq.w  #1,%d1
        dbra    %d0,4b
        lea     12(%a1),%a1
        addq.w  #4,%d2
        cmpi.w  #64,%d2
        bne.s   3b
        lea     (0x00C00004).l,%a6
        move.w  %a5,%d5
        moveq   #0,%d4
        move.w  #0xE730,%d4
5:      move.w  %d6,%d2
        move.w  %d4,%d1
        moveq   #64,%d0
        .org    0x004374-BASE, 0x80
        jsr     (0xFFFFFB90).w                  | write a column back
        add.w   %d7,%d6
        addi.w  #64,%d4
        dbra    %d5,5b
9:      movem.l (%sp)+,%d2-%d7/%a4-%a5
        rts
        .org    0x004388-BASE, 0x80
| ---- range test, colour tiles, record list --------------------------------------------------------------------
        .org    0x004388-BASE, 0x80
rom_004388:                                     | $0080 near the word at $FFFFDC, else the word at $FFFFE2
        sub.w   (0xFFFFFFDC).w,%d0
        bcs.s   1f
        cmpi.w  #0x1000,%d0
        bcc.s   1f
        move.w  #0x0080,%d0
        rts
1:      move.w  (0xFFFFFFE2).w,%d0
        rts
        .org    0x0043A0-BASE, 0x80
        .org    0x0043A0-BASE, 0x80
rom_0043A0:                                     | code D0.w -> glyph address A0 and width D0.w (16 or 10)
        moveq   #16,%d3
        cmpi.w  #0x0791,%d0
        bcs.w   direct
        move.w  %d0,%d1                         | lead byte in D0, trail index t in D1
        andi.w  #0x00FF,%d1
        lsr.w   #8,%d0
        cmpi.w  #0x7F,%d1
        beq.s   fallback
        bcs.s   2f
        subq.w  #1,%d1
2:      subi.w  #0x40,%d1
        cmpi.w  #0xBC,%d1
        bcc.s   fallback
        cmpi.w  #0x88,%d0
        bcc.s   kanji
        subi.w  #0x81,%d0
        bcs.s   fallback
        bne.s   3f
        lea     (ranges_81).w,%a0
        bra.s   walk
3:      subq.w  #1,%d0
        lea     (ranges_82).w,%a0
        beq.s   walk
        subq.w  #1,%d0
        lea     (ranges_83).w,%a0
        beq.s   walk
        subq.w  #4,%d0
        lea     (ranges_87).w,%a0
        bne.s   fallback
walk:   moveq   #0,%d0                          | entries: first, last, glyph word (and a narrow one when negative)
        move.b  (%a0)+,%d0
        cmp.w   %d0,%d1
        bcs.s   fallback
        cmp.b   (%a0)+,%d1                      | t and the bounds stay below $100
        bls.s   4f
        move.w  (%a0)+,%d2
        bpl.s   walk
        addq.l  #2,%a0
        bra.s   walk
fallback:
        lea     (0x00C558).l,%a0
        moveq   #16,%d0
        rts
4:      move.w  (%a0)+,%d2
        bpl.s   5f
        tst.w   2(%a2)
        bne.s   5f
        move.w  (%a0),%d2                       | the narrow variant
        moveq   #10,%d3
5:      sub.w   %d0,%d1
        add.w   %d1,%d2
        lea     (0x00BB98).l,%a0
        bra.s   common
kanji:  cmpi.w  #0x99,%d0
        bcc.s   eb
        subi.w  #0x88,%d0
        mulu.w  #188,%d0
        add.w   %d1,%d0
        subi.w  #94,%d0
        bmi.s   fallback
        cmpi.w  #2965,%d0
        bcc.s   fallback
        move.w  %d0,%d1
        lsr.w   #2,%d1
        andi.l  #0x0000FFFC,%d1
        addi.l  #0x0001FCF8,%d1
        movea.l %d1,%a0
        move.w  (%a0)+,%d2                      | the group's first glyph, then its presence bits
        move.w  (%a0),%d1
        andi.w  #15,%d0
        subq.w  #1,%d0
        bmi.s   7f
6:      add.w   %d1,%d1
        bcc.s   8f
        addq.w  #1,%d2
8:      dbra    %d0,6b
7:      tst.w   %d1
        bpl.s   fallback
        bra.s   level1
eb:     cmpi.w  #0xEB,%d0
        bne.s   fallback
        move.w  %d1,%d2
        movea.l (0xFFFFFFD4).w,%a0
        bra.s   common
direct: move.w  %d0,%d2                         | a direct glyph number
level1: lea     (0x010AD8).l,%a0
common: andi.l  #0x7FFF,%d2
        lsl.l   #5,%d2
        adda.l  %d2,%a0
        move.w  %d3,%d0
        rts
        .org    0x00449A-BASE, 0x80
| Trail ranges per lead byte; each list ends with a first index no trail reaches, so no walk leaves it.
ranges_81:
        .byte   0x00, 0x3E
        .word   0x0000
        .byte   0x3F, 0x5F
        .word   0x8040, 0x0200
        .byte   0xFF, 0xFF
        .org    0x0044BA-BASE, 0x80
ranges_82:
        .byte   0x0E, 0x17
        .word   0x0060
        .byte   0x5E, 0xB0
        .word   0x0070
        .byte   0xFF, 0xFF
        .org    0x0044D2-BASE, 0x80
ranges_83:
        .byte   0x00, 0x55
        .word   0x00D0
        .byte   0xFF, 0xFF
        .org    0x0044DA-BASE, 0x80
ranges_87:
        .byte   0x00, 0x1D
        .word   0x0130
        .byte   0xFF, 0xFF
        .org    0x0044E0-BASE, 0x80
        .org    0x0044E0-BASE, 0x80
rom_0044E0:                                     | the 16 one-colour tiles from tile D0.w on
        lea     (0x00C00004).l,%a6
        move.w  %d0,%d3
        move.w  %d0,(0xFFFFFFE4).w
        lsl.w   #5,%d3
        clr.b   %d4
1:      move.w  %d3,%d2
        move.w  %d4,%d1
        moveq   #32,%d0
        add.w   %d0,%d3
        jsr     (0xFFFFFB78).w
        addi.b  #0x11,%d4
        bcc.s   1b
        rts
rom_004504:                                     | the record list at $FFC2F0 from the entries at A4
        andi.l  #0xFFFF,%d1
        lsl.l   #8,%d1
        lsr.w   #8,%d1                          | D1 = high byte : low byte
        moveq   #0,%d7
        move.b  %d3,%d7
        move.w  %d7,(0xFFFFC376).w
        andi.w  #0xFF00,%d3
        subq.w  #1,%d7
        lea     (0xFFFFC2F0).w,%a5
1:      move.w  (%a4)+,%d4
        add.w   (0xFFFFFFDE).w,%d4
        move.b  (%a4)+,%d2
        move.b  %d2,%d3
        andi.b  #0x80,%d3
        andi.w  #0x7F,%d2
        ori.w   #0x0300,%d2
        move.w  #0x0400,%d5
        move.b  (%a4)+,%d5
        movem.l %d0-%d7/%a4-%a5,-(%sp)
        .org    0x004548-BASE, 0x80
        jsr     (0xFFFFFAEE).w
        move.w  %d1,(%a5)
        movem.l (%sp)+,%d0-%d7/%a4-%a5
        addq.l  #2,%a5
        subi.w  #0x0300,%d2
        add.w   %d2,%d0
        add.w   %d2,%d0
        add.w   %d2,%d0
        move.l  %d1,(%a5)+
        move.l  #0xFFFF0001,(%a5)+
        dbra    %d7,1b
        rts
| ---- record passes, index cursor, cell writers ----------------------------------------------------------------
        .org    0x00456E-BASE, 0x80
rom_00456E:
        moveq   #0,%d7
1:      move.w  %d7,%d1
        movea.l (%a4)+,%a3
        jsr     (0xFFFFFB48).w
        addq.w  #1,%d7
        cmp.w   (0xFFFFC376).w,%d7
        bcs.s   1b
        rts
rom_004582:                                     | hand every record on, then empty the list
        lea     (0xFFFFC2F0).w,%a5
        move.w  (0xFFFFC376).w,%d7
        bra.s   2f
1:      moveq   #0,%d0
        move.w  (%a5),%d1
        jsr     (0xFFFFFB54).w
        move.w  (%a5),%d1
        jsr     (0xFFFFFAFA).w
        lea     10(%a5),%a5
2:      dbra    %d7,1b
        clr.w   (0xFFFFC376).w
        rts
rom_0045A8:
        jsr     (0xFFFFFAD6).w
        move.w  (%a5),%d1
        jmp     (0x3E56).w
        .org    0x0045B4-BASE, 0x80
rom_0045B4:                                     | word +6 of each record from +2 (selected) or +4
        moveq   #0,%d7
        lea     (0xFFFFC2F0).w,%a5
1:      move.w  6(%a5),%d1
        move.w  4(%a5),%d0
        cmp.w   (0xFFFFC372).w,%d7
        bne.s   2f
        move.w  2(%a5),%d0
2:      move.w  %d0,6(%a5)
        cmp.w   %d1,%d0
        beq.s   3f
        move.w  (%a5),%d1
        jsr     (0xFFFFFB54).w
3:      lea     10(%a5),%a5
        addq.w  #1,%d7
        cmp.w   (0xFFFFC376).w,%d7
        bcs.s   1b
        rts
rom_0045E8:                                     | fill a rectangle of cells through the VDP data port
        jsr     (0xFFFFFAD0).w
        movem.l %d2-%d7,-(%sp)
        lea     (0x00C00004).l,%a6
        move.w  %d0,%d5
        add.w   (0xFFFFFFE4).w,%d5
        move.w  4(%a2),%d0
        andi.w  #0xE000,%d0
        or.w    %d0,%d5
        move.w  18(%a2),%d4
        sub.w   (0xFFFFFFDE).w,%d4
        add.w   (0xFFFFFFE0).w,%d4
        move.w  8(%a2),%d3
        subq.w  #1,%d3
1:      move.w  %d4,%d0
        jsr     (0xFFFFFC9E).w
        move.w  6(%a2),%d2
        subq.w  #1,%d2
2:      move.w  %d5,-4(%a6)
        dbra    %d2,2b
        add.w   (0xFFFFFFE2).w,%d4
        dbra    %d3,1b
        tst.w   (0xFFFFC37E).w
        beq.s   3f
        jsr     (0xFFFFFAE2).w
3:      movem.l (%sp)+,%d2-%d7
        rts
rom_004644:                                     | index pair moved by port 1's directions, with repeat
        move.l  (0xFFFFC370).w,(0xFFFFC378).w
        move.w  (0xFFFFC37C).w,%d1
        movem.w (0xFFFFC370).w,%d2-%d3
        moveq   #0,%d4
        tst.b   (0xFFFFFF8A).w
        bne.s   9f
        move.b  (0xFFFFFF8E).w,%d0
        andi.b  #0x0F,%d0
        beq.s   2f
        tst.w   %d1
        beq.s   3f
        cmpi.w  #10,%d1
        beq.s   3f
        addq.w  #1,%d1
        bra.s   9f
2:      moveq   #0,%d1
        bra.s   9f
3:      moveq   #1,%d1
        lsr.w   #1,%d0                          | bit 0: D3 down
        bcc.s   4f
        lsr.w   #1,%d0
        tst.w   %d3
        beq.s   5f
        moveq   #1,%d4
        subq.w  #1,%d3
        bra.s   5f
4:      lsr.w   #1,%d0                          | bit 1: D3 up, below the record count
        bcc.s   5f
        move.w  (0xFFFFC376).w,%d5
        beq.s   5f
        subq.w  #1,%d5
        cmp.w   %d5,%d3
        beq.s   5f
        moveq   #1,%d4
        addq.w  #1,%d3
5:      lsr.w   #1,%d0                          | bit 2: D2 down
        bcc.s   6f
        tst.w   %d2
        beq.s   9f
        moveq   #1,%d4
        subq.w  #1,%d2
        bra.s   9f
6:      lsr.w   #1,%d0                          | bit 3: D2 up, below the word at $FFC374
        bcc.s   9f
        move.w  (0xFFFFC374).w,%d5
        beq.s   9f
        subq.w  #1,%d5
        cmp.w   %d5,%d2
        beq.s   9f
        moveq   #1,%d4
        addq.w  #1,%d2
9:      move.w  %d1,(0xFFFFC37C).w
        move.w  %d2,(0xFFFFC370).w
        move.w  %d3,(0xFFFFC372).w
        tst.w   %d4
        beq.s   10f
        move.w  #0xFFB0,%d0
        .org    0x0046DA-BASE, 0x80
        jsr     (0xFFFFFC68).w
10:     rts
        .org    0x00485E-BASE, 0x80
rom_00485E:                                     | a zero-ended byte string as pairs of cell words
        movem.l %d2-%d6,-(%sp)
        move.w  %d0,%d2
        move.w  %d1,%d6
        jsr     (0xFFFFFB2A).w
        move.w  %d0,%d3
1:      moveq   #0,%d5
        moveq   #0,%d4
        move.b  (%a0)+,%d4
        beq.w   9f
        subi.w  #0x20,%d4
        bcc.s   2f
        addi.w  #0xC0,%d4                       | control bytes
        cmpi.w  #0xB3,%d4
        bne.s   7f
        moveq   #0x79,%d4
        moveq   #1,%d5
        bra.s   7f
2:      cmpi.w  #0x40,%d4
        bcs.s   7f
        subi.w  #0x40,%d4                       | from $60: two tables of 80
        moveq   #0x40,%d0
        cmpi.w  #0x50,%d4
        bcs.s   3f
        subi.w  #0x50,%d4
        moveq   #0x77,%d0
3:      cmpi.w  #0x37,%d4
        bcs.s   6f
        moveq   #1,%d5
        cmpi.w  #0x46,%d4
        bcs.s   5f
        cmpi.w  #0x4B,%d4
        bcs.s   4f
        moveq   #2,%d5
4:      addq.w  #5,%d4
5:      subi.w  #0x32,%d4
6:      add.w   %d0,%d4
7:      add.w   (0xFFFFFFF8).w,%d4
        move.w  %d2,%d0
        jsr     (0xFFFFFC9E).w
        tst.w   %d5
        beq.s   8f
        addi.w  #0xAD,%d5
8:      add.w   (0xFFFFFFF8).w,%d5
        add.w   %d6,%d5
        move.w  %d5,-4(%a6)
        add.w   %d3,%d0
        jsr     (0xFFFFFC9E).w
        add.w   %d6,%d4
        move.w  %d4,-4(%a6)
        addq.w  #2,%d2
        bra.w   1b
9:      movem.l (%sp)+,%d2-%d6
        rts
| ---- sprite attribute lists ------------------------------------------------------------------------------------
        .org    0x0048F6-BASE, 0x80
rom_0048F6:
        move.w  #0xF550,(0xFFFFF7D8).w
        move.w  #1,(0xFFFFF7DA).w
        rts
rom_004904:
        movem.w (0xFFFFF7D8).w,%a2-%a3
        bsr.s   rom_004914
        movem.w %a2-%a3,(0xFFFFF7D8).w
        rts
rom_004914:                                     | one entry from record D4 of the table at ($FFF7D0)
        move.w  %d4,%d0
        add.w   %d0,%d0
        add.w   %d0,%d0
        movea.l (0xFFFFF7D0).w,%a0
        adda.w  %d0,%a0
        move.b  (%a0)+,%d0
        ext.w   %d0
        add.w   %d3,%d0
        bmi.s   9f
        cmpi.w  #0x60,%d0
        bcs.s   9f
        cmpi.w  #0x160,%d0
        bcc.s   9f
        move.w  %d0,(%a2)+
        move.w  1(%a0),%d0
        move.w  %d0,%d1
        andi.w  #0xF000,%d1
        lsr.w   #4,%d1
        add.w   %a3,%d1
        move.w  %d1,(%a2)+
        andi.w  #0x07FF,%d0
        or.w    %d5,%d0
        move.w  %d0,(%a2)+
        move.b  (%a0),%d0
        ext.w   %d0
        add.w   %d2,%d0
        bmi.s   8f
        cmpi.w  #0x60,%d0
        bcs.s   8f
        cmpi.w  #0x1D0,%d0
        bcc.s   8f
        move.w  %d0,(%a2)+
        cmpa.w  #0x7F,%a3
        bne.s   7f
        subq.l  #8,%a2                          | the link limit: the entry is withdrawn
        rts
7:      addq.w  #1,%a3
        rts
8:      subq.l  #6,%a2
9:      rts
        .org    0x0049AC-BASE, 0x80
rom_0049AC:
        movem.w (0xFFFFF7D8).w,%a2-%a3
rom_0049B2:                                     | the closing entry
        moveq   #0,%d0
        move.w  %d0,(%a2)+
        subq.l  #1,%a3
        move.w  %a3,(%a2)+
        move.w  %d0,(%a2)+
        move.w  %d0,(%a2)
        rts
rom_0049C0:
        movem.w (0xFFFFF7D8).w,%a2-%a3
        bsr.s   rom_0049D0
        movem.w %a2-%a3,(0xFFFFF7D8).w
        rts
rom_0049D0:                                     | the pieces of item D4 of the two-level table at ($FFF7D4)
        movem.l %d4-%d7,-(%sp)
        move.w  %d4,%d5
        andi.w  #0x8000,%d5
        btst    #14,%d4
        beq.s   1f
        ori.w   #0x0800,%d5                     | mirrored
1:      movea.l (0xFFFFF7D4).w,%a0
        move.w  %d4,%d0
        andi.w  #0x3F00,%d0
        lsr.w   #6,%d0
        lea     0(%a0,%d0.w),%a1
        move.w  (%a1)+,%d0
        move.w  (%a1),%d6
        adda.w  %d0,%a0
        moveq   #0,%d0
        move.b  %d4,%d0
        add.w   %d0,%d0
        move.w  0(%a0,%d0.w),%d1
        move.w  2(%a0,%d0.w),%d7
        sub.w   %d1,%d7
        adda.w  %d1,%a0
2:      subq.w  #4,%d7
        bmi.s   9f
        move.b  (%a0)+,%d0
        ext.w   %d0
        add.w   %d3,%d0
        move.w  %d0,(%a2)+
        move.b  (%a0)+,%d1
        ext.w   %d1
        move.w  (%a0)+,%d4
        btst    #11,%d5
        beq.s   3f
        move.w  %d4,%d0                         | width of 1 to 4 cells from bits 14-15
        rol.w   #2,%d0
        andi.w  #3,%d0
        addq.w  #1,%d0
        lsl.w   #3,%d0
        add.w   %d0,%d1
        neg.w   %d1
3:      add.w   %d2,%d1
        andi.w  #0x01FF,%d1
        bne.s   4f
        moveq   #1,%d1
4:      move.w  %d1,4(%a2)
        move.w  %d4,%d0
        lsr.w   #4,%d0
        andi.w  #0x0F00,%d0
        add.w   %a3,%d0
        move.w  %d0,(%a2)+
        move.w  %d4,%d0
        andi.w  #0x09FF,%d0
        move.w  %d4,%d1
        lsl.w   #4,%d1
        andi.w  #0x6000,%d1
        add.w   %d1,%d0
        add.w   %d6,%d0
        eor.w   %d5,%d0
        move.w  %d0,(%a2)+
        addq.l  #2,%a2
        cmpa.w  #0x7F,%a3
        bne.s   5f
        subq.l  #8,%a2
        bra.s   2b
5:      addq.w  #1,%a3
        bra.s   2b
9:      movem.l (%sp)+,%d4-%d7
        rts
        .org    0x004A7A-BASE, 0x80
| ---- two-wire memory at $200001: load and write-back of the word area ----------------------------------------
        .org    0x004A7A-BASE, 0x80
rom_004A7A:                                     | load the 64 device words into $FFF960, then check the blocks
        lea     (0x00200001).l,%a0
        move.b  #3,(%a0)                        | data and clock released
        lea     (0xFFFFF960).w,%a1
        move.w  #0x0100,%d3                     | retries for the whole load
        moveq   #0,%d4
1:      move.w  %d4,%d0
        bsr.w   rom_004B6E
        tst.l   %d0
        bpl.s   2f
        tst.w   %d3
        beq.s   2f
        subq.w  #1,%d3
        bra.s   1b
2:      move.w  %d0,(%a1)+
        addq.w  #1,%d4
        cmpi.w  #64,%d4
        bne.s   1b
        bra.w   rom_004D3A
rom_004AAE:                                     | one write-back step on the lowest pending map byte
        cmpi.w  #0x1234,(0xFFFFFFE8).w
        bne.s   9f
        tst.w   (0xFFFFFA20).w
        beq.s   9f
        lea     (0x00200001).l,%a0
        lea     (0xFFFFF9E0).w,%a1
        moveq   #-1,%d0
        moveq   #63,%d1
1:      addq.w  #1,%d0
        tst.b   (%a1)+
        dbne    %d1,1b
        bne.s   2f
        clr.w   (0xFFFFFA20).w                  | nothing pending
9:      rts
2:      subq.l  #1,%a1
        move.w  %d0,%d3
        add.w   %d0,%d0
        lea     (0xFFFFF960).w,%a2
        move.w  0(%a2,%d0.w),%d2
        cmpi.b  #0x80,(%a1)
        bcc.w   8f
        btst    #0,(%a1)
        bne.s   5f
        move.w  %d3,%d0                         | verify pending: read back
        bsr.w   rom_004B6E
        tst.l   %d0
        bmi.s   6f
        cmp.w   %d2,%d0
        bne.s   7f
        clr.b   (%a1)
        rts
5:      move.w  %d3,%d0                         | write pending
        bsr.w   rom_004C5E
        tst.l   %d0
        bpl.s   7f
6:      addq.b  #1,(%a1)
7:      addq.b  #1,(%a1)
        rts
8:      move.w  #0x1235,(0xFFFFFFE8).w          | a word that keeps failing stops the write-back
        cmpi.w  #0x1235,(0xFFFFFFE6).w
        bne.s   10f
        addq.w  #1,(0xFFFFFFE8).w
10:     rts
| ---- two-wire transfers: bit 0 of the line byte is data, bit 1 the clock -------------------------------------
rom_004B2C:                                     | acknowledge: data low, one clock pulse
        bclr    #0,%d0
        bsr.s   rom_004B6A
        bset    #1,%d0
        bsr.s   rom_004B6A
        bclr    #1,%d0
        bra.s   rom_004B6A
rom_004B3E:                                     | receive eight bits into D1.w, first bit highest
        moveq   #7,%d2
        bset    #0,%d0
1:      bsr.s   rom_004B62
        bset    #1,%d0
        bsr.s   rom_004B6A
        swap    %d0
        move.b  (%a0),%d0
        lsr.b   #1,%d0
        roxl.w  #1,%d1
        swap    %d0
        bclr    #1,%d0
        bsr.s   rom_004B6A
        dbra    %d2,1b
        rts
rom_004B62:
        nop
        nop
rom_004B66:
        nop
        rts
rom_004B6A:
        move.b  %d0,(%a0)
        bra.s   rom_004B62
rom_004B6E:                                     | read word D0.b; D0 = the word, or -1 without acknowledge
        movem.l %d2-%d3,-(%sp)
        move.b  %d0,%d1
        lsl.b   #2,%d1
        addq.b  #1,%d1                          | address byte, read
        bsr.s   rom_004B62
        bset    #0,%d0
        bset    #1,%d0
        bsr.s   rom_004B6A
        bclr    #0,%d0
        bsr.s   rom_004B6A                      | start
        bclr    #1,%d0
        bsr.s   rom_004B6A
        moveq   #7,%d2
1:      lsr.b   #1,%d0
        add.b   %d1,%d1
        roxl.b  #1,%d0
        bsr.s   rom_004B6A
        bset    #1,%d0
        bsr.s   rom_004B6A
        bclr    #1,%d0
        bsr.s   rom_004B6A
        dbra    %d2,1b
        bset    #0,%d0
        bsr.s   rom_004B6A
        bset    #1,%d0
        bsr.s   rom_004B6A
        btst    #0,(%a0)
        bne.w   2f
        bsr.s   rom_004B62
        bclr    #1,%d0
        bsr.s   rom_004B6A
        moveq   #0,%d1
        bsr.w   rom_004B3E
        bsr.w   rom_004B2C
        bsr.w   rom_004B3E
        bset    #0,%d0
        bsr.s   rom_004C1E
        bset    #1,%d0
        bsr.s   rom_004C1E
        bclr    #1,%d0
        bsr.s   rom_004C1E
        bclr    #0,%d0
        bsr.s   rom_004C1E
        bset    #1,%d0
        bsr.s   rom_004C1E
        bset    #0,%d0
        bsr.s   rom_004C1E                      | stop
        move.l  %d1,%d0
        movem.l (%sp)+,%d2-%d3
        rts
2:      bclr    #0,%d0                          | no acknowledge: stop, -1
        bsr.s   rom_004C1E
        bset    #1,%d0
        bsr.s   rom_004C1E
        bset    #0,%d0
        bsr.s   rom_004C1E
        moveq   #-1,%d0
        movem.l (%sp)+,%d2-%d3
        rts
rom_004C1A:
        bra.w   rom_004B66
rom_004C1E:
        move.b  %d0,(%a0)
        bra.s   rom_004C1A
rom_004C22:                                     | send the top byte of D3, take the acknowledge
        moveq   #7,%d2
1:      lsr.b   #1,%d0
        add.l   %d3,%d3
        roxl.b  #1,%d0
        bsr.s   rom_004C1E
        bset    #1,%d0
        bsr.s   rom_004C1E
        bclr    #1,%d0
        bsr.s   rom_004C1E
        dbra    %d2,1b
        bsr.s   rom_004C1A
        bset    #0,%d0
        bsr.s   rom_004C1E
        bset    #1,%d0
        bsr.s   rom_004C1E
        btst    #0,(%a0)
        beq.s   1f
        moveq   #-1,%d0                         | refused: the page write fails (D0 stays negative)
1:      bsr.s   rom_004C1A
        bclr    #1,%d0
        bra.s   rom_004C1E
rom_004C5A:
        bra.w   rom_004B66
rom_004C5E:                                     | write word D0.b = D2.w as a page with its partner word
        movem.l %d3,-(%sp)
        move.w  %d2,%d3
        swap    %d3
        movem.l %d0,-(%sp)
        bchg    #0,%d0
        bsr.w   rom_004B6E                      | the partner word
        move.w  %d0,%d3
        movem.l (%sp)+,%d1
        tst.l   %d0
        bmi.w   rom_004D16
        btst    #0,%d1
        beq.w   1f
        swap    %d3
1:      add.b   %d1,%d1
        add.b   %d1,%d1
        andi.b  #0xF8,%d1                       | address byte, write
        bset    #0,%d0
        bset    #1,%d0
        move.b  %d0,(%a0)
        bsr.s   rom_004C5A
        bclr    #0,%d0
        move.b  %d0,(%a0)
        bsr.s   rom_004C5A                      | start
        bclr    #1,%d0
        move.b  %d0,(%a0)
        bsr.s   rom_004C5A
        moveq   #7,%d2
2:      lsr.b   #1,%d0
        add.b   %d1,%d1
        roxl.b  #1,%d0
        move.b  %d0,(%a0)
        bsr.s   rom_004C5A
        bset    #1,%d0
        move.b  %d0,(%a0)
        bsr.s   rom_004C5A
        bclr    #1,%d0
        move.b  %d0,(%a0)
        bsr.s   rom_004C5A
        dbra    %d2,2b
        bsr.s   rom_004D32
        bset    #0,%d0
        bsr.s   rom_004D36
        bset    #1,%d0
        bsr.s   rom_004D36
        btst    #0,(%a0)
        bne.w   rom_004D16
        bsr.s   rom_004D32
        bclr    #1,%d0
        bsr.s   rom_004D36
        bsr.w   rom_004C22
        bsr.w   rom_004C22
        bsr.w   rom_004C22
        bsr.w   rom_004C22
        bsr.s   rom_004D32
        bclr    #0,%d0
        bsr.s   rom_004D36
        bset    #1,%d0
        bsr.s   rom_004D36
        bset    #0,%d0
        bsr.s   rom_004D36                      | stop
        add.l   %d0,%d0
        subx.l  %d0,%d0                         | 0, or -1 when a data byte was refused
        move.l  (%sp)+,%d3
        rts
rom_004D16:                                     | failed page write: stop, -1, D3 from the stack
        bsr.s   rom_004D32
        bclr    #0,%d0
        bsr.s   rom_004D36
        bset    #1,%d0
        bsr.s   rom_004D36
        bset    #0,%d0
        bsr.s   rom_004D36
        moveq   #-1,%d0
        movem.l (%sp)+,%d3
        rts
rom_004D32:
        bra.w   rom_004B66
rom_004D36:
        move.b  %d0,(%a0)
        bra.s   rom_004D32
| ---- the checksummed block area at $FFF960 -------------------------------------------------------------------
rom_004D3A:                                     | check and repair the area; D7 = the blocks that failed
        lea     (0xFFFFF960).w,%a0
        moveq   #0,%d6
        moveq   #63,%d0
1:      cmpi.w  #-1,(%a0)+
        dbne    %d0,1b
        bne.s   2f
        moveq   #1,%d6                          | blank area
2:      moveq   #0,%d2
        moveq   #0,%d7
3:      bsr.w   rom_004E2A
        cmp.b   (%a1),%d0
        beq.s   5f
        bset    %d2,%d7
4:      move.b  #0,(%a0)+                       | clear the failing block's data bytes
        dbra    %d3,4b
        nop
        jsr     (0xFFFFFBDE).w
5:      addq.w  #1,%d2
        cmpi.w  #18,%d2
        bne.s   3b
        tst.l   %d7
        beq.s   6f
        move.w  #1,(0xFFFFFA20).w
6:      tst.w   %d6
        beq.s   7f
        moveq   #0,%d7
7:      moveq   #8,%d0
8:      movem.l %d0/%d7,-(%sp)
        bsr.w   rom_004EA2
        movem.l (%sp)+,%d0/%d7
        dbra    %d0,8b
        moveq   #0,%d2                          | gather the non-zero copies of the 5-byte record
        lea     (0xFFFFE630).w,%a1
        lea     (0xFFFFF974).w,%a0
        bsr.s   rom_004E04
        lea     (0xFFFFF99C).w,%a0
        bsr.s   rom_004E04
        lea     (0xFFFFF9A2).w,%a0
        bsr.s   rom_004E04
        lea     (0xFFFFE630).w,%a0
        tst.w   %d2
        beq.s   12f
        cmpi.w  #3,%d2
        bne.s   11f
        lea     5(%a0),%a1                      | three copies: second against third
        lea     10(%a0),%a2
        moveq   #4,%d1
9:      cmpm.b  (%a1)+,(%a2)+
        dbne    %d1,9b
        bne.s   11f
        movea.l %a0,%a1                         | second equals third: first against second
        lea     5(%a0),%a2
        moveq   #4,%d1
10:     cmpm.b  (%a1)+,(%a2)+
        dbne    %d1,10b
        beq.s   12f
        addq.l  #5,%a0
11:     lea     (0xFFFFF974).w,%a1
        bsr.s   rom_004E1E
        lea     (0xFFFFF99C).w,%a1
        bsr.s   rom_004E1E
        lea     (0xFFFFF9A2).w,%a1
        bsr.s   rom_004E1E
        moveq   #3,%d2
        jsr     (0xFFFFFBDE).w
        moveq   #9,%d2
        jsr     (0xFFFFFBDE).w
        moveq   #10,%d2
        jsr     (0xFFFFFBDE).w
12:     rts
rom_004E04:                                     | one copy into the gather buffer, counted when not zero
        movea.l %a1,%a2
        moveq   #0,%d1
        moveq   #4,%d0
1:      move.b  (%a0)+,(%a2)+
        beq.s   2f
        moveq   #1,%d1
2:      dbra    %d0,1b
        tst.w   %d1
        beq.s   3f
        addq.w  #1,%d2
        movea.l %a2,%a1
3:      rts
rom_004E1E:                                     | the chosen 5 bytes to one copy's place
        moveq   #4,%d0
        movea.l %a0,%a2
1:      move.b  (%a2)+,(%a1)+
        dbra    %d0,1b
        rts
rom_004E2A:                                     | checksum of block D2: data bytes plus $5A
        bsr.s   rom_004E3E
        movea.l %a0,%a1
        move.w  %d3,%d1
        moveq   #0,%d0
1:      add.b   (%a1)+,%d0
        dbra    %d1,1b
        addi.b  #0x5A,%d0
        rts
rom_004E3E:                                     | block D2: A0 its first byte, D3 its data bytes - 1
        moveq   #0,%d0
        moveq   #0,%d3
        move.b  (block_bounds+1,%pc,%d2.w),%d3
        move.b  (block_bounds,%pc,%d2.w),%d0
        sub.b   %d0,%d3
        add.b   %d3,%d3
        subq.b  #2,%d3
        lea     (0xFFFFF960).w,%a0
        add.w   %d0,%d0
        adda.w  %d0,%a0
        rts
rom_004E5A:                                     | seal block D2 and mark its words for write-back
        movem.l %d0/%d1/%d3/%a0,-(%sp)
        bsr.s   rom_004E2A
        move.b  %d0,(%a1)
        moveq   #0,%d0
        moveq   #0,%d1
        move.b  (block_bounds,%pc,%d2.w),%d0
        move.b  (block_bounds+1,%pc,%d2.w),%d1
        sub.w   %d0,%d1
        subq.w  #1,%d1
        lea     (0xFFFFF9E0).w,%a0
        adda.w  %d0,%a0
1:      move.b  #1,(%a0)+
        dbra    %d1,1b
        move.w  #1,(0xFFFFFA20).w
        movem.l (%sp)+,%d0/%d1/%d3/%a0
        rts
        .org    0x004E8E-BASE, 0x80
block_bounds:                                   | word offsets of the 18 blocks; 3, 9 and 10 hold the record
        .byte   0, 1, 7, 10, 13, 14, 18, 22, 26, 30, 33, 36, 40, 44, 48, 52, 56, 60, 64
        .even
        .org    0x004EA2-BASE, 0x80
| ---- item decoder and encoder of the block area ---------------------------------------------------------------
        .org    0x004EA2-BASE, 0x80
rom_004EA2:                                     | decode item D0 (0-8) into its working copy
        cmpi.w  #9,%d0
        bcc.s   9f
        move.w  %d0,%d2
        bsr.w   rom_004E3E
        jsr     (0xFFFFFA94).w
        subq.w  #5,%d2
        bcc.s   5f
        addq.w  #2,%d2
        bcs.w   9f                              | items 3 and 4 have no working copy
        addq.w  #1,%d2
        bne.s   1f
        lea     (0xFFFFFA52).w,%a1              | item 2: six characters
        moveq   #5,%d3
2:      moveq   #6,%d0
        jsr     (0xFFFFFAA0).w
        tst.w   %d1
        bne.s   3f
        move.w  #0xFF00,%d1                     | 0 stands for the blank $8140
3:      addi.w  #0x8240,%d1
        move.w  %d1,(%a1)+
        dbra    %d3,2b
        rts
1:      addq.w  #1,%d2
        bne.s   4f
        lea     (0xFFFFFA2C).w,%a1              | item 1: twelve characters
        moveq   #11,%d3
2:      moveq   #7,%d0
        jsr     (0xFFFFFAA0).w
        tst.w   %d1
        bne.s   3f
        move.w  #0xFEAF,%d1
3:      addi.w  #0x8291,%d1
        move.w  %d1,(%a1)+
        dbra    %d3,2b
        rts
4:      moveq   #1,%d0                          | item 0: three words
        jsr     (0xFFFFFAA0).w
        move.w  %d1,(0xFFFFFA26).w
        moveq   #1,%d0
        jsr     (0xFFFFFAA0).w
        move.w  %d1,(0xFFFFFA28).w
        moveq   #6,%d0
        jsr     (0xFFFFFAA0).w
        move.w  %d1,(0xFFFFFA2A).w
9:      rts
5:      lsl.w   #5,%d2                          | items 5-8: a record of 16 words
        lea     (0xFFFFF8E0).w,%a1
        adda.w  %d2,%a1
        moveq   #1,%d0
        jsr     (0xFFFFFAA0).w
        clr.w   %d1
        move.w  %d1,(%a1)+
        moveq   #3,%d0
        jsr     (0xFFFFFAA0).w
        move.w  %d1,(%a1)+
        moveq   #4,%d0
        jsr     (0xFFFFFAA0).w
        move.w  %d1,(%a1)+
        moveq   #4,%d0
        jsr     (0xFFFFFAA6).w
        moveq   #4,%d0
        jsr     (0xFFFFFAA0).w
        addi.w  #0x824F,%d1
        move.w  %d1,(%a1)+
        moveq   #3,%d3
6:      moveq   #8,%d0                          | four numbers of three digit words
        jsr     (0xFFFFFAA0).w
        move.w  %d1,%d4
        moveq   #2,%d0
        jsr     (0xFFFFFAA0).w
        lsl.w   #2,%d4
        add.w   %d1,%d4
        bsr.s   rom_004F7E
        bsr.s   rom_004F7E
        bsr.s   rom_004F7E
        move.w  %d1,(%a1)+
        swap    %d0
        move.l  %d0,(%a1)+
        dbra    %d3,6b
        rts
rom_004F7E:                                     | next decimal digit of D4 as a digit word in D1
        swap    %d0
        move.w  %d1,%d0
        ext.l   %d4
        divu.w  #10,%d4
        move.l  %d4,%d1
        swap    %d1
        addi.w  #0x824F,%d1
        rts
rom_004F92:                                     | encode item D2 (0-8) into its block's data bytes
        movem.l %d1-%d7/%a0-%a2,-(%sp)
        move.w  %d2,%d7
        cmpi.w  #9,%d2
        bcc.w   9f
        lea     (0xFFFFE630).w,%a0
        moveq   #0,%d6
        subq.w  #5,%d2
        bcc.w   5f
        addq.w  #2,%d2
        bcs.w   9f
        addq.w  #1,%d2
        bne.s   1f
        lea     (0xFFFFFA52).w,%a1              | item 2
        moveq   #5,%d3
2:      move.w  (%a1)+,%d1
        subi.w  #0x40,%d1
        moveq   #6,%d0
        jsr     (0xFFFFFAAC).w
        dbra    %d3,2b
        bra.w   8f
1:      addq.w  #1,%d2
        bne.s   4f
        lea     (0xFFFFFA2C).w,%a1              | item 1
        moveq   #11,%d3
2:      move.w  (%a1)+,%d1
        subi.b  #0x91,%d1
        bcc.s   3f
        clr.b   %d1
3:      moveq   #7,%d0
        jsr     (0xFFFFFAAC).w
        dbra    %d3,2b
        bra.s   8f
4:      moveq   #1,%d0                          | item 0
        move.w  (0xFFFFFA26).w,%d1
        jsr     (0xFFFFFAAC).w
        moveq   #1,%d0
        move.w  (0xFFFFFA28).w,%d1
        jsr     (0xFFFFFAAC).w
        moveq   #6,%d0
        move.w  (0xFFFFFA2A).w,%d1
        jsr     (0xFFFFFAAC).w
        bra.s   8f
5:      lsl.w   #5,%d2                          | items 5-8
        lea     (0xFFFFF8E0).w,%a1
        adda.w  %d2,%a1
        moveq   #1,%d0
        move.w  (%a1)+,%d1
        moveq   #0,%d1
        jsr     (0xFFFFFAAC).w
        moveq   #3,%d0
        move.w  (%a1)+,%d1
        jsr     (0xFFFFFAAC).w
        moveq   #4,%d0
        move.w  (%a1)+,%d1
        jsr     (0xFFFFFAAC).w
        moveq   #8,%d0
        move.w  (%a1)+,%d1
        bsr.s   rom_005082
        jsr     (0xFFFFFAAC).w
        moveq   #3,%d3
6:      moveq   #10,%d0
        moveq   #0,%d4
        bsr.s   rom_005078
        bsr.s   rom_005078
        bsr.s   rom_005078
        moveq   #8,%d0
        move.w  %d4,%d1
        lsr.w   #2,%d1
        jsr     (0xFFFFFAAC).w
        moveq   #2,%d0
        move.w  %d4,%d1
        jsr     (0xFFFFFAAC).w
        dbra    %d3,6b
8:      jsr     (0xFFFFFAB2).w
        move.w  %d7,%d2
        bsr.w   rom_004E3E
        lea     (0xFFFFE630).w,%a1
7:      move.b  (%a1)+,(%a0)+
        dbra    %d3,7b
9:      movem.l (%sp)+,%d1-%d7/%a0-%a2
        rts
rom_005078:                                     | D4 = D4 x D0 + the digit of the next word
        mulu.w  %d0,%d4
        move.w  (%a1)+,%d1
        bsr.s   rom_005082
        add.w   %d1,%d4
        rts
rom_005082:                                     | digit of a digit word, 9 for anything else
        subi.w  #0x824F,%d1
        cmpi.w  #9,%d1
        bcs.s   1f
        moveq   #9,%d1
1:      rts
digit_slow:                                     | $005090: what the link sequence calls per digit ($FFFA26 = 0)
        move.w  %d2,(0xFFFFFE44).w
        rts
        .org    0x0050A6-BASE, 0x80
digit_fast:                                     | $0050A6: the same with $FFFA26 set
        move.w  %d2,(0xFFFFFE46).w
        rts
        .org    0x0050C2-BASE, 0x80
| ---- countdown wait, link sequence, result code ----------------------------------------------------------------
        .org    0x0050C2-BASE, 0x80
rom_0050C2:                                     | wait D0.w countdown steps of the interrupt handler
        move.l  %d0,-(%sp)
        move.w  #0x1234,(0xFFFFFFE6).w
        move.w  %d0,(0xFFFFFF94).w
1:      jsr     (0xFFFFFC74).w
        tst.w   (0xFFFFFF94).w
        bne.s   1b
        clr.w   (0xFFFFFFE6).w
        move.l  (%sp)+,%d0
        rts
rom_0050E0:                                     | clear the Z80 mailbox bytes, settle the sound side
        jsr     (0xFFFFFC32).w
        lea     (0x00A01C09).l,%a0
        moveq   #0,%d0
        move.b  %d0,(%a0)+
        move.b  %d0,(%a0)+
        move.b  %d0,(%a0)+
        move.b  %d0,(%a0)
        jsr     (0xFFFFFC38).w
        moveq   #29,%d2
1:      jsr     (0xFFFFFC74).w
        moveq   #-128,%d0
        jsr     (0xFFFFFCB6).w
        dbeq    %d2,1b
        jmp     (0xFFFFFC32).w
rom_00510C:                                     | the link sequence; ends in an RTS or in rom_0053D8 with a code
        bsr.s   rom_0050E0
        bsr.s   rom_0050E0
        jsr     (0xFFFFFCE0).w
        move.l  #0x19000100,(0xFFFFEC84).w
        bsr.w   rom_005592
        moveq   #1,%d0
        bsr.s   rom_0050C2
        moveq   #9,%d0                          | the status byte must read %10xxxxxx
        moveq   #-0x40,%d1
        and.b   (0xFFFFEC88).w,%d1
        cmpi.b  #0x80,%d1
        bne.w   exit_90
1:      moveq   #1,%d0                          | wait for the settle counter
        cmpi.w  #300,(0xFFFFEC90).w
        bcc.s   2f
        bsr.s   rom_0050C2
        bra.s   1b
2:      moveq   #4,%d1                          | up to five waits for the count-down to end
3:      tst.w   (0xFFFFEC92).w
        beq.s   4f
        moveq   #120,%d0
        .org    0x00514E-BASE, 0x80
        bsr.w   rom_0050C2
        dbra    %d1,3b
        moveq   #0,%d0
exit_90:
        bra.w   rom_0053D8
4:      move.w  #6,(0xFFFFC19E).w
        move.w  #0x8199,%d0
        bsr.w   rom_005452
        moveq   #0,%d1                          | 60 low reads of $FFEC8E in a row within 300 passes
        move.w  #299,%d2
5:      tst.b   (0xFFFFEC8E).w
        bne.s   6f
        addq.w  #1,%d1
        cmpi.w  #60,%d1
        beq.s   8f
        bra.s   7f
6:      moveq   #0,%d1
7:      moveq   #1,%d0
        bsr.w   rom_0050C2
        dbra    %d2,5b
        moveq   #1,%d0
        bra.w   rom_0053D8
8:      move.w  #0x8199,%d0
        bsr.w   rom_005452
        bsr.w   rom_005688
        moveq   #0,%d1                          | 60 high reads of $FFEC8B in a row within 300 passes
        move.w  #299,%d2
5:      tst.b   (0xFFFFEC8B).w
        beq.s   6f
        addq.w  #1,%d1
        cmpi.w  #60,%d1
        beq.s   8f
        bra.s   7f
6:      moveq   #0,%d1
7:      moveq   #1,%d0
        bsr.w   rom_0050C2
        dbra    %d2,5b
        moveq   #2,%d0
        bra.w   rom_0053D8
8:      move.w  #3,(0xFFFFC19E).w
        moveq   #-2,%d0
        .org    0x0051D0-BASE, 0x80
        bsr.w   rom_005452
        lea     (0x5090).w,%a5                  | the digit handler and its wait, by $FFFA26
        moveq   #40,%d6
        tst.w   (0xFFFFFA26).w
        beq.s   1f
        lea     (0x50A6).w,%a5
        moveq   #5,%d6
1:      movea.w (0xFFFFFA6A).w,%a4              | the list walk
        moveq   #0,%d7
2:      move.w  (%a4)+,%d2
        cmpi.w  #-1,%d2
        beq.s   9f
        move.w  %d2,%d0
        bsr.w   rom_005452
        subi.w  #0x824F,%d2
        bcs.s   2b
        cmpi.w  #10,%d2
        bcc.s   2b
        move.w  %d6,%d0
        .org    0x00520A-BASE, 0x80
        bsr.w   rom_0050C2
        addq.w  #1,%d7
        cmpi.w  #3,%d7
        bne.s   5f
        moveq   #4,%d1                          | the third digit waits for $FFEC8B
3:      moveq   #1,%d0
        bsr.w   rom_0050C2
        tst.b   (0xFFFFEC8B).w
        bne.s   4f
        dbra    %d1,3b
        bra.s   5f
4:      move.w  (0xFFFFFA68).w,%d0
        or.w    (0xFFFFFA66).w,%d0
        bne.s   6f
        moveq   #1,%d0
        addq.w  #1,(0xFFFFFA66).w
        eor.w   %d0,(0xFFFFFA26).w
        move.w  (0xFFFFFFC2).w,(0xFFFFFFC6).w
        rts
6:      moveq   #3,%d0
        bra.w   rom_0053D8
5:      subq.w  #1,%d2
        bcc.s   7f
        moveq   #9,%d2
7:      jsr     (%a5)
        bra.s   2b
9:      tst.w   (0xFFFFFA26).w
        beq.s   1f
        btst    #7,(0xFFFFF960).w
        bne.s   1f
        moveq   #0,%d2
        .org    0x00526A-BASE, 0x80
        jsr     (0xFFFFFBEA).w
        jsr     (0xFFFFFBDE).w
1:      move.w  #6,(0xFFFFC19E).w
        moveq   #-2,%d0
        .org    0x00527C-BASE, 0x80
        bsr.w   rom_005452
        moveq   #0,%d2                          | phase 1: run lengths of $FFEC8B
        moveq   #0,%d3
        moveq   #0,%d4
        moveq   #0,%d5
        moveq   #0,%d6
        move.w  #1799,%d7
        movea.w (0xFFFFFA6A).w,%a4
        cmpi.w  #0x8169,(%a4)
        bne.s   1f
        addi.w  #599,%d7
1:      tst.w   %d6
        bne.s   3f
        tst.b   (0xFFFFEC8B).w                  | low
        beq.s   2f
        moveq   #0,%d5
        moveq   #1,%d6
        bra.s   5f
2:      addq.w  #1,%d4
        bra.s   5f
3:      tst.b   (0xFFFFEC8B).w                  | high
        bne.s   4f
        move.w  %d4,%d3
        moveq   #0,%d4
        moveq   #0,%d6
        bra.s   5f
4:      addq.w  #1,%d5
5:      tst.w   %d6
        beq.s   6f
        cmpi.w  #120,%d5
        bcc.s   code_5
        bra.s   7f
6:      move.w  %d5,%d0
        subi.w  #24,%d0
        cmpi.w  #12,%d0
        bcc.s   7f
        move.w  %d3,%d0
        subi.w  #24,%d0
        cmpi.w  #12,%d0
        bcc.s   7f
        cmpi.w  #1200,%d7
        bcc.s   code_4
7:      tst.b   (0xFFFFEC8A).w
        bne.s   8f
        moveq   #-1,%d2
8:      addq.w  #1,%d2
        cmpi.w  #7,%d2
        beq.w   phase_2
        move.w  %d7,%d0
        andi.w  #0x7F,%d0
        bne.s   9f
        move.w  #0x8199,%d0
        bra.s   10f
code_4:
        moveq   #4,%d0
        bra.w   rom_0053D8
        .org    0x005314-BASE, 0x80
10:     bsr.w   rom_005452
9:      moveq   #1,%d0
        bsr.w   rom_0050C2
        dbra    %d7,1b
code_5:
        moveq   #5,%d0
        bra.w   rom_0053D8
phase_2:
        moveq   #0,%d2
        moveq   #0,%d3
        move.w  #899,%d7
1:      moveq   #1,%d0
        bsr.w   rom_0050C2
        tst.b   (0xFFFFEC8C).w
        bne.s   2f
        moveq   #-1,%d2
2:      addq.w  #1,%d2
        moveq   #0,%d6
        cmpi.w  #7,%d2
        beq.s   4f
        tst.b   (0xFFFFEC8D).w
        bne.s   3f
        moveq   #-1,%d3
3:      addq.w  #1,%d3
        moveq   #1,%d6
        cmpi.w  #7,%d3
        beq.s   4f
        dbra    %d7,1b
code_5b:
        moveq   #5,%d0
        bra.w   rom_0053D8
4:      moveq   #32,%d0
        bsr.w   rom_0050C2
        move.l  #0x1B800000,(0xFFFFEC84).w
        bsr.w   rom_005592
        moveq   #0,%d2                          | phase 3, after $FFEC8C only
        move.w  #899,%d7
        tst.w   %d6
        bne.s   6f
5:      moveq   #1,%d0
        bsr.w   rom_0050C2
        tst.b   (0xFFFFEC8D).w
        bne.s   7f
        moveq   #-1,%d2
7:      addq.w  #1,%d2
        cmpi.w  #7,%d2
        dbeq    %d7,5b
        bne.s   code_5b
6:      moveq   #32,%d0
        bsr.w   rom_0050C2
        move.l  #0x1B000000,(0xFFFFEC84).w
        bsr.w   rom_005592
        bsr.w   rom_0056F6
        jsr     (0xFFFFFC38).w
        moveq   #-119,%d0
        jsr     (0xFFFFFC62).w
        jsr     (0xFFFFFCEC).w
        tst.w   (0xFFFFFA68).w
        beq.s   9f
8:      jsr     (0xFFFFFD52).w
        tst.w   %d0
        bne.s   9f
        jsr     (0xFFFFFD58).w
        jsr     (0xFFFFFC6E).w
        bra.s   8b
9:      rts
rom_0053D8:                                     | result code D0.w: close the link, show the code, wait for $FFFF8A
        move.w  %d0,-(%sp)
        jsr     (0xFFFFFC38).w
        moveq   #-116,%d0
        jsr     (0xFFFFFC62).w
        clr.w   (0xFFFFFFE6).w
        clr.w   (0xFFFFEC90).w
        jsr     (0xFFFFFCE0).w
        move.w  #0x1234,(0xFFFFFFE6).w
        tst.w   (0xFFFFFA68).w
        beq.s   1f
        move.w  (%sp)+,%d0
        rts
1:      move.w  #2,(0xFFFFC19E).w
        clr.w   (0xFFFFC192).w
        moveq   #-2,%d0
        .org    0x00540E-BASE, 0x80
        bsr.w   rom_005452
        bsr.s   rom_005452
        move.w  (%sp)+,%d0
        add.w   %d0,%d0
        movea.w (result_codes,%pc,%d0.w),%a3
        moveq   #1,%d1
        move.w  %a3,%d0
        cmpi.w  #10,%d0
        bcc.s   2f
        bsr.w   rom_001FB4
        bra.s   3f
2:      jsr     (0xFFFFFB00).w
3:      moveq   #1,%d0
        bsr.w   rom_0050C2
        tst.b   (0xFFFFFF8A).w
        beq.s   3b
        rts
result_codes:                                   | what each result code shows
        .word   0, 1, 2, 3, 4, 5, 6, 7, 8, 9
rom_005452:                                     | hand the one-word list D0.w, $FFFF to $FFFB00
        tst.w   (0xFFFFFA68).w
        bne.s   1f
        movem.l %d0-%d1/%a0-%a2,-(%sp)
        lea     (0xFFFFBC60).w,%a3
        move.w  %d0,(%a3)
        move.w  #-1,2(%a3)
        moveq   #1,%d1
        jsr     (0xFFFFFB00).w
        movem.l (%sp)+,%d0-%d1/%a0-%a2
1:      rts
        .org    0x005474-BASE, 0x80
| ---- port 3: link start, line bytes, delays, set-up, poll -------------------------------------------------------
        .org    0x005474-BASE, 0x80
rom_005474:                                     | link start: up to three echo checks, result in D0 via $FFFC38
        jsr     (0xFFFFFC32).w
        moveq   #2,%d2
1:      move.w  %d2,-(%sp)
        bsr.s   rom_005498
        move.w  (%sp)+,%d2
        cmpi.w  #2,%d0
        bne.s   2f
        move.w  #499,%d1
        bsr.w   rom_00555A                      | pause after a failed exchange
        dbra    %d2,1b
        moveq   #2,%d0
2:      jmp     (0xFFFFFC38).w

rom_005498:                                     | line byte, command $18 $01, then the serial echo exchange
        jsr     (0xFFFFFCE0).w
        moveq   #2,%d1
        bsr.w   rom_0055B4
        andi.w  #0x00C0,%d0
        cmpi.w  #0x0080,%d0
        bne.s   9f
        move.w  #99,%d1
        bsr.w   rom_00555A
        move.b  (0x00A1001D).l,%d0              | drop a stale received byte
        move.w  #0x1801,(0xFFFFEC84).w
        bsr.w   rom_005592
        lea     (0x00A1001F).l,%a0
        move.w  #199,%d4
1:      move.b  (%a0),%d0                       | flush: 200 passes, zero bytes out in the first 100
        move.b  %d0,%d1
        andi.b  #6,%d1                          | received, or a receive error
        beq.s   3f
        move.b  -2(%a0),%d0
3:      lsr.b   #1,%d0                          | transmitter full
        bcs.s   4f
        cmpi.w  #100,%d4
        bcs.s   4f
        move.b  #0,-4(%a0)
        bra.s   4f
9:      moveq   #1,%d0                          | no peer: the line byte was not %10xxxxxx
        rts
4:      bsr.s   rom_005562
        dbra    %d4,1b
        moveq   #0,%d2
        moveq   #0,%d3
        moveq   #79,%d4
        lea     (0x5556).w,%a1
        lea     (0xFFFFE630).w,%a2
5:      move.b  (%a0),%d0                       | exchange: 80 passes
        btst    #2,%d0
        bne.s   8f
        btst    #1,%d0
        beq.s   6f
        cmpi.w  #5,%d3
        beq.s   6f
        move.b  -2(%a0),(%a2)+
        addq.w  #1,%d3
6:      btst    #0,%d0
        bne.s   7f
        cmpi.w  #4,%d2
        beq.s   7f
        move.b  (%a1)+,-4(%a0)
        addq.w  #1,%d2
7:      bsr.s   rom_005562
        dbra    %d4,5b
        subq.w  #4,%d2
        bne.s   8f
        subq.w  #4,%d3
        bne.s   8f
        move.l  (0xFFFFE630).w,%d0
        cmp.l   (0x5556).w,%d0
        bne.s   8f
        moveq   #0,%d0
        rts
8:      moveq   #2,%d0
        rts
        .org    0x005556-BASE, 0x80
        .byte   0x52,0x56,0x4C,0x4B             | echo pattern
        .org    0x00555A-BASE, 0x80
rom_00555A:                                     | D1.w + 1 delays
        bsr.s   rom_005562
        dbra    %d1,rom_00555A
        rts
rom_005562:                                     | 7,694 cycles
        move.w  #766,%d0
1:      dbra    %d0,1b
        rts
rom_00556C:                                     | port set-up, then the byte 4 with selector 1
        move.b  #0xB0,(0x00A1001F).l
        clr.w   (0xFFFFFFE6).w
        bsr.w   rom_005690
        moveq   #5,%d3
        bsr.w   rom_0056B0
        moveq   #6,%d3
        bsr.w   rom_0056C6
        bsr.w   rom_005680
        bsr.w   rom_0056F0
        bra.s   rom_0055AA
rom_005592:                                     | command bytes $FFEC84-$FFEC86 with selectors 0, 1, 3
        move.b  (0xFFFFEC84).w,%d0
        moveq   #0,%d1
        bsr.s   rom_005604
        move.b  (0xFFFFEC85).w,%d0
        moveq   #1,%d1
        bsr.s   rom_005604
        move.b  (0xFFFFEC86).w,%d0
        moveq   #3,%d1
        bra.s   rom_005604
rom_0055AA:
        clr.l   (0xFFFFEC84).w
        moveq   #4,%d0
        moveq   #1,%d1
        bra.s   rom_005604
rom_0055B4:                                     | receive one byte over the data lines, bit 6, lowest bit first
        movem.l %d2-%d4/%d7,-(%sp)
        move.w  %sr,%d7
        ori.w   #0x0700,%sr
        bsr.w   rom_005670
        move.b  (%a0),%d0
        andi.b  #0xF0,%d0
        addq.b  #4,%d0
        move.b  %d0,(%a0)                       | H | 4
        addq.b  #2,%d0
        move.b  %d0,(%a0)                       | H | 6
        subq.b  #2,%d0
        moveq   #7,%d2
        clr.w   %d1
        moveq   #1,%d4
1:      addq.b  #8,%d0
        move.b  %d0,(%a0)                       | H | C
        btst    #6,(%a0)
        beq.s   2f
        add.w   %d4,%d1
2:      subq.b  #8,%d0
        move.b  %d0,(%a0)                       | H | 4
        add.w   %d4,%d4
        dbra    %d2,1b
        ori.b   #0x0A,%d0
        move.b  %d0,(%a0)                       | H | E
        move.w  %d1,%d0
        move.w  %d7,%sr
        movem.l (%sp)+,%d2-%d4/%d7
        rts
        .org    0x005604-BASE, 0x80
rom_005604:                                     | send the byte D0.b over the data lines, bit 6, lowest bit first
        movem.l %d2-%d4/%d7,-(%sp)
        move.w  %sr,%d7
        ori.w   #0x0700,%sr
        ori.b   #0x40,(0x00A1000D).l            | bit 6 of port 3 to output
        move.w  %d0,%d4
        moveq   #5,%d3
        bsr.w   rom_0056B0
        bsr.s   rom_005670
        move.b  (%a0),%d0
        andi.b  #0xF0,%d0
        move.b  %d0,%d3
        addq.b  #4,%d3
        move.b  %d3,(%a0)                       | H | 4
        moveq   #7,%d2
1:      move.b  %d0,%d3
        ori.b   #0x0C,%d3
        move.b  %d3,(%a0)                       | clock the previous bit
        andi.b  #0xBF,%d0
        lsr.w   #1,%d4
        bcc.s   2f
        ori.b   #0x40,%d0
2:      move.b  %d0,(%a0)                       | data bit on bit 6
        move.b  %d0,%d3
        addq.b  #4,%d3
        move.b  %d3,(%a0)
        dbra    %d2,1b
        moveq   #7,%d1
        or.b    %d1,(%a0)
        move.b  %d0,%d3
        ori.b   #0x0D,%d3
        move.b  %d3,(%a0)
        or.b    %d1,(%a0)
        subq.b  #8,%d3
        move.b  %d3,(%a0)
        andi.b  #0xBF,(0x00A1000D).l
        move.w  %d7,%sr
        movem.l (%sp)+,%d2-%d4/%d7
        rts
| ---- port 3: line primitives -------------------------------------------------------------------------------------
rom_005670:                                     | two bits of D1 as states (2, bit 0) and (3, bit 1)
        lsr.b   #1,%d1
        scs     %d0
        moveq   #2,%d3
        bsr.s   rom_0056C2
        lsr.b   #1,%d1
        scs     %d0
        moveq   #3,%d3
        bra.s   rom_0056C2
rom_005680:
        moveq   #7,%d3
        bsr.s   rom_0056B0
        moveq   #1,%d3
        bra.s   rom_0056B0
rom_005688:
        moveq   #7,%d3
        bsr.s   rom_0056B0
        moveq   #1,%d3
        bra.s   rom_0056C6
rom_005690:
        moveq   #7,%d3
        bsr.s   rom_0056C6
        moveq   #0,%d3
        bsr.s   rom_0056B0
        moveq   #7,%d3
        bsr.s   rom_0056B0
        moveq   #0,%d3
        bra.s   rom_0056B0
rom_0056A0:
        moveq   #7,%d3
        bsr.s   rom_0056B0
        moveq   #0,%d3
        bra.s   rom_0056C6
rom_0056A8:
        moveq   #7,%d3
        bsr.s   rom_0056C6
        moveq   #0,%d3
        bra.s   rom_0056C6
rom_0056B0:                                     | state D3 with bit 3 low; bits 4-7 as read
        lea     (0x00A10007).l,%a0
        move.b  (%a0),%d0
        andi.b  #0xF0,%d0
        or.b    %d3,%d0
        move.b  %d0,(%a0)
        rts
rom_0056C2:
        tst.b   %d0
        beq.s   rom_0056B0
rom_0056C6:                                     | state D3 with bit 3 high
        lea     (0x00A10007).l,%a0
        move.b  (%a0),%d0
        andi.b  #0xF0,%d0
        or.b    %d3,%d0
        addq.w  #8,%d0
        move.b  %d0,(%a0)
        rts
rom_0056DA:
        bsr.s   rom_0056A8
        bra.s   rom_0056E0
rom_0056DE:
        bsr.s   rom_0056A0
rom_0056E0:                                     | sample bit 6 into D0.w ($FFFF or 0), kept across rom_005690
        btst    #6,(%a0)
        sne     %d0
        ext.w   %d0
        move.w  %d0,-(%sp)
        bsr.s   rom_005690
        move.w  (%sp)+,%d0
        rts
rom_0056F0:
        bsr.s   rom_0056FC
        bsr.s   rom_0056C6
        bra.s   rom_005708
rom_0056F6:
        bsr.s   rom_0056FC
        bsr.s   rom_0056B0
        bra.s   rom_005708
rom_0056FC:
        moveq   #4,%d3
        bsr.s   rom_0056B0
        moveq   #2,%d3
        bsr.s   rom_0056B0
        moveq   #3,%d3
        rts
rom_005708:
        moveq   #7,%d3
        bsr.s   rom_0056C6
        moveq   #1,%d3
        bsr.s   rom_0056C6
        moveq   #1,%d3
        bra.s   rom_0056B0
rom_005714:                                     | the poll
        move.w  (0xFFFFFFE6).w,%d0
        subi.w  #0x1234,%d0
        andi.w  #0xFFFE,%d0
        beq.s   1f
        rts
1:      jsr     (0xFFFFFC3E).w
        bsr.w   rom_0056DE
        move.w  %d0,%d4
        moveq   #2,%d1
        bsr.w   rom_0055B4
        lea     (0xFFFFEC88).w,%a1
        move.b  %d0,(%a1)+
        btst    #3,%d0
        sne     (%a1)+
        btst    #2,%d0
        sne     (%a1)+
        btst    #1,%d0
        sne     (%a1)+
        move.b  %d0,%d1
        moveq   #0x18,%d2
        and.b   %d2,%d0
        cmp.b   %d2,%d0
        seq     (%a1)+
        moveq   #0x28,%d2
        and.b   %d2,%d1
        cmp.b   %d2,%d1
        seq     (%a1)+
        tst.w   %d4
        sne     (%a1)+
        bsr.w   rom_0056DA
        sne     (%a1)
        bne.s   3f
        tst.w   (0xFFFFEC92).w
        beq.s   4f
        subq.w  #1,(0xFFFFEC92).w
        bra.s   4f
3:      move.w  #180,(0xFFFFEC92).w
4:      tst.w   (0xFFFFEC90).w
        bmi.s   5f
        addq.w  #1,(0xFFFFEC90).w
5:      jsr     (0xFFFFFC44).w
        cmpi.w  #0x1235,(0xFFFFFFE6).w
        bne.s   9f
        addq.w  #1,(0xFFFFEC34).w
        tst.b   (0xFFFFEC89).w
        beq.s   6f
        clr.w   (0xFFFFEC34).w
6:      addq.w  #1,(0xFFFFEC52).w
        cmpi.w  #4,(0xFFFFEC52).w
        bcs.s   8f
        tst.w   (0xFFFFEC50).w
        beq.s   8f
        cmpi.w  #4,(0xFFFFEC50).w
        beq.s   7f
        move.w  #1,(0xFFFFEC62).w
7:      clr.w   (0xFFFFEC50).w
8:      tst.w   (0xFFFFEC76).w
        bmi.s   9f
        addq.w  #1,(0xFFFFEC76).w
9:      rts
        .org    0x0057D0-BASE, 0x80
| ---- serial link: set-up, transmitter, receiver --------------------------------------------------------------
        .org    0x0057D0-BASE, 0x80
rom_0057D0:                                     | link set-up: clear the link block, length table, marker $1235
        moveq   #20,%d0
        lea     (0xFFFFEC30).w,%a0
1:      clr.l   (%a0)+
        dbra    %d0,1b
        moveq   #9,%d0
        lea     (0xFFFFBE20).w,%a0
2:      clr.l   (%a0)+
        dbra    %d0,2b
        clr.w   (0xFFFFECC4).w                  | both receive buffers free
        clr.w   (0xFFFFF0CA).w
        clr.w   (0xFFFFEC90).w
        clr.w   (0xFFFFFA6C).w
        bsr.w   rom_005C6A
        move.w  #0x1235,(0xFFFFFFE6).w
        tst.w   (0xFFFFFA68).w
        bne.s   3f
        move.w  #0x0020,(0xFFFFFFC4).w
        clr.w   (0xFFFFFFC6).w
3:      rts
rom_005814:                                     | transmit pump: at most one byte of the armed frame
        cmpi.w  #0x1235,(0xFFFFFFE6).w
        bne.s   9f
        tst.w   (0xFFFFEC70).w
        beq.s   9f
        jsr     (0xFFFFFC3E).w
        move.b  (0x00A1001F).l,%d0
        jsr     (0xFFFFFC44).w
        btst    #0,%d0                          | transmit register full
        bne.s   9f
        tst.w   (0xFFFFEC74).w
        bne.s   1f
        tst.w   (0xFFFFEC3A).w                  | pacing before the first byte
        beq.s   1f
        cmpi.w  #30,(0xFFFFEC76).w
        bcs.s   9f
1:      clr.w   (0xFFFFEC76).w
        lea     (0xFFFFEC94).w,%a0
        addq.w  #1,(0xFFFFEC74).w
        move.w  (0xFFFFEC74).w,%d6
        jsr     (0xFFFFFC3E).w
        move.b  -1(%a0,%d6.w),(0x00A1001B).l
        jsr     (0xFFFFFC44).w
        cmp.w   (0xFFFFEC72).w,%d6
        bne.s   9f
        clr.w   (0xFFFFEC70).w
9:      rts
rom_005876:                                     | receiver: one byte into the frame parser
        cmpi.w  #0x1235,(0xFFFFFFE6).w
        bne.s   9f
        jsr     (0xFFFFFC3E).w
        move.b  (0x00A1001F).l,%d0
        btst    #2,%d0
        bne.s   2f
        btst    #1,%d0
        bne.s   3f
1:      jmp     (0xFFFFFC44).w
2:      move.b  (0x00A1001D).l,%d0              | receive error: drop the byte
        bra.s   1b
3:      clr.w   %d0
        move.b  (0x00A1001D).l,%d0
        jsr     (0xFFFFFC44).w
        cmpi.w  #16,(0xFFFFEC90).w
        bcs.s   9f
        clr.w   (0xFFFFEC52).w
        move.w  (0xFFFFEC50).w,%d7
        move.w  (0xFFFFEC58).w,%d6
        move.w  %d7,%d1
        lsl.w   #2,%d1
        jsr     (rom_0058D2,%pc,%d1.w)
        move.w  %d6,(0xFFFFEC58).w
        move.w  %d7,(0xFFFFEC50).w
9:      rts
rom_0058D2:
        bra.w   rom_0058E6
rom_0058D6:
        bra.w   rom_0058F6
rom_0058DA:
        bra.w   rom_005990
rom_0058DE:
        bra.w   rom_0059AA
rom_0058E2:
        bra.w   rom_00598E
rom_0058E6:                                     | state 0: the start byte $02
        subq.w  #2,%d0
        bne.w   rom_005986
        moveq   #1,%d7
        moveq   #0,%d6
        clr.w   (0xFFFFEC5A).w
        rts
        .org    0x0058F6-BASE, 0x80
rom_0058F6:                                     | state 1: code, length and parameter
        bsr.w   rom_0059F8
        addq.w  #1,%d6
        cmpi.w  #2,%d6
        bhi.s   4f
        beq.s   2f
        cmpi.w  #0x80,%d0
        bcs.s   1f
        move.w  %d0,%d1                         | data frame: code and length bits 10-8
        andi.w  #0x00F8,%d0
        move.w  %d0,(0xFFFFEC54).w
        andi.w  #7,%d1
        lsl.w   #8,%d1
        move.w  %d1,(0xFFFFEC56).w
        rts
1:      move.w  %d0,(0xFFFFEC54).w              | command $00 or $08
        beq.s   rom_0059A4
        subq.w  #8,%d0
        bne.s   rom_005986
        rts
2:      tst.b   (0xFFFFEC55).w
        bpl.s   3f
        move.w  (0xFFFFEC56).w,%d1              | length bits 7-0, then the code's length record
        move.b  %d0,%d1
        move.w  %d1,(0xFFFFEC56).w
        cmpi.w  #1024,%d1                       | no more than a receive buffer holds
        bhi.s   rom_005986
        move.w  (0xFFFFEC54).w,%d2
        lea     (0xFFFFF450).w,%a0
        adda.w  %d2,%a0
        cmp.w   (%a0)+,%d1
        bcs.s   rom_005986
        cmp.w   (%a0),%d1
        bhi.s   rom_005986
        rts
3:      move.w  %d0,(0xFFFFEC5C).w              | parameter of command $08
        bra.s   rom_0059A4
4:      lea     (0xFFFFECC4).w,%a0              | third byte: take a free receive buffer
        tst.w   (%a0)
        beq.s   5f
        lea     (0xFFFFF0CA).w,%a0
        tst.w   (%a0)
        bne.s   rom_005986
5:      move.l  %a0,(0xFFFFEC5E).w
        move.w  %d0,4(%a0)
        move.w  (0xFFFFEC56).w,2(%a0)
        beq.s   rom_0059A4
        moveq   #2,%d7
        moveq   #0,%d6
        rts
        .org    0x005986-BASE, 0x80
rom_005986:                                     | error: state 4 until reset from outside
        moveq   #4,%d7
        move.w  #1,(0xFFFFEC62).w
rom_00598E:
        rts
rom_005990:                                     | state 2: data bytes
        bsr.s   rom_0059F8
        movea.l (0xFFFFEC5E).w,%a0
        move.b  %d0,6(%a0,%d6.w)
        addq.w  #1,%d6
        cmp.w   (0xFFFFEC56).w,%d6
        beq.s   rom_0059A4
        rts
rom_0059A4:
        moveq   #3,%d7
        moveq   #0,%d6
        rts
rom_0059AA:                                     | state 3: end byte, check word, delivery
        addq.w  #1,%d6
        cmpi.w  #2,%d6
        bhi.s   2f
        beq.s   1f
        subq.w  #3,%d0
        bne.s   rom_005986
        rts
1:      cmp.b   (0xFFFFEC5A).w,%d0
        bne.s   rom_005986
        rts
2:      cmp.b   (0xFFFFEC5B).w,%d0
        bne.s   rom_005986
        moveq   #0,%d7
        tst.b   (0xFFFFEC55).w
        bpl.s   3f
        movea.l (0xFFFFEC5E).w,%a0
        move.w  (0xFFFFEC54).w,(%a0)            | the buffer is filled
        rts
3:      tst.w   (0xFFFFEC54).w
        bne.s   4f
        move.w  #1,(0xFFFFEC64).w
        rts
4:      move.w  #1,(0xFFFFEC66).w
        move.w  (0xFFFFEC5C).w,(0xFFFFEC68).w
        rts
        .org    0x0059F8-BASE, 0x80
rom_0059F8:
        move.w  (0xFFFFEC5A).w,%d1
        bsr.s   rom_005A04
        move.w  %d1,(0xFFFFEC5A).w
        rts
rom_005A04:                                     | check word D1.w += byte D0.b
        rol.w   #8,%d1
        clr.w   %d2
        move.b  %d1,%d2
        eor.b   %d0,%d2
        add.w   %d2,%d2
        clr.b   %d1
        move.w  (check_table,%pc,%d2.w),%d2
        eor.w   %d2,%d1
        rts
check_table:
        .word   0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7
        .word   0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF
        .word   0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6
        .word   0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE
        .word   0x2462, 0x3443, 0x0420, 0x1401, 0x64E6, 0x74C7, 0x44A4, 0x5485
        .word   0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D
        .word   0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4
        .word   0xB75B, 0xA77A, 0x9719, 0x8738, 0xF7DF, 0xE7FE, 0xD79D, 0xC7BC
        .word   0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823
        .word   0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B
        .word   0x5AF5, 0x4AD4, 0x7AB7, 0x6A96, 0x1A71, 0x0A50, 0x3A33, 0x2A12
        .word   0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A
        .word   0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41
        .word   0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD, 0xAD2A, 0xBD0B, 0x8D68, 0x9D49
        .word   0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70
        .word   0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78
        .word   0x9188, 0x81A9, 0xB1CA, 0xA1EB, 0xD10C, 0xC12D, 0xF14E, 0xE16F
        .word   0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067
        .word   0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E
        .word   0x02B1, 0x1290, 0x22F3, 0x32D2, 0x4235, 0x5214, 0x6277, 0x7256
        .word   0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D
        .word   0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405
        .word   0xA7DB, 0xB7FA, 0x8799, 0x97B8, 0xE75F, 0xF77E, 0xC71D, 0xD73C
        .word   0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634
        .word   0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB
        .word   0x5844, 0x4865, 0x7806, 0x6827, 0x18C0, 0x08E1, 0x3882, 0x28A3
        .word   0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A
        .word   0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92
        .word   0xFD2E, 0xED0F, 0xDD6C, 0xCD4D, 0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9
        .word   0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1
        .word   0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8
        .word   0x6E17, 0x7E36, 0x4E55, 0x5E74, 0x2E93, 0x3EB2, 0x0ED1, 0x1EF0
rom_005C18:                                     | command frame $00
        lea     (0xFFFFEC94).w,%a1
        move.w  #0x0200,(%a1)+
        bra.s   rom_005C2C
rom_005C22:                                     | command frame $08 with D0.b
        lea     (0xFFFFEC94).w,%a1
        move.w  #0x0208,(%a1)+
        move.b  %d0,(%a1)+
rom_005C2C:                                     | close the frame at A1 and arm the transmitter
        movem.w %d0-%d4,-(%sp)
        move.w  %a1,%d3
        subi.w  #0xEC96,%d3
        move.w  %d3,%d4
        addq.w  #5,%d4
        move.w  %d4,(0xFFFFEC72).w
        lea     (0xFFFFEC95).w,%a1
        moveq   #0,%d1
1:      move.b  (%a1)+,%d0
        bsr.w   rom_005A04
        dbra    %d3,1b
        move.b  #3,(%a1)+
        move.w  %d1,%d0
        lsr.w   #8,%d0
        move.b  %d0,(%a1)+
        move.b  %d1,(%a1)+
        clr.w   (0xFFFFEC74).w
        move.w  #1,(0xFFFFEC70).w
        movem.w (%sp)+,%d0-%d4
        rts
rom_005C6A:                                     | length table from the records at $0029B4
        lea     (0x29B4).w,%a0
        lea     (0xFFFFF4D0).w,%a1
        moveq   #10,%d0
1:      move.l  (%a0)+,(%a1)+
        clr.w   (%a1)+
        move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        moveq   #4,%d0
2:      move.l  #0x00010000,(%a1)+
        clr.l   (%a1)+
        dbra    %d0,2b
        rts
