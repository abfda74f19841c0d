| Reconstruction of the game's regions A and B and of its graphics module: code of the stated form at every
| address of recompiled/game/regions_ab.manifest. Written in the layout of the game; gaps are NOPs.
| at <offset>, <section start>: pads with NOPs up to the offset (and fails if the code before overran it).
        .macro at off, base
        .fill (\off - (. - \base)) / 2, 2, 0x4E71
        .org \off
        .endm

        .section .region_ab,"ax"
SB_region_ab:
        .long 0x00FFFE00, L_000214
        .long L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, L_00020C, 0xFFFFFBF6, L_00020C, 0xFFFFFBF0
        .rept 33
        .long L_00020C
        .endr
        .org 0x100
        .ascii "SEGA MEGA DRIVE (C)TRLV 2026.DEC"
        .ascii "RECONSTRUCTION OF REGIONS A AND B               "
        .ascii "RECONSTRUCTION OF REGIONS A AND B               "
        .ascii "GM 00000000-00"
        .word 0
        .ascii "J               "
        .long 0x000000, 0x07FFFF, 0xFF0000, 0xFFFFFF
        .fill 0x200 - (. - SB_region_ab), 1, 0x20

| rom_00020C
        at 0x20C, SB_region_ab
L_00020C:
        tst.w 0x100000
        bra.s L_00020C

| rom_000214
        at 0x214, SB_region_ab
L_000214:
        move.b 0xA10001,%d0
        andi.b #0x0F,%d0
        beq.s 1f
        move.l #0x53454741,0xA14000
        1: move.w #0x2700,%sr
        movea.l (0).w,%sp
| a start marker of 'WAIT' holds the reset here; any other is cleared
        cmpi.l #0x57414954,(0xFFFFFFFC).w
        beq.s L_000214
        clr.l (0xFFFFFFFC).w
        bra.w L_000600

| rom_00041C
        at 0x41C, SB_region_ab
L_00041C:
        cmpi.l #0x4A4D5052,(0xFFFFFFFC).w
        bne.s 1f
        jmp (0xFFFFFCCE).w
| the result-code routine with code 5 only while a link frame is out ($1235) and vector $FFFD52 answers 5
        1: cmpi.w #0x1235,(0xFFFFFFE6).w
        bne.s L_000440
        at 0x432, SB_region_ab
L_000432:
        jsr (0xFFFFFD52).w
        cmpi.w #5,%d0
        bne.s L_000440
        at 0x43C, SB_region_ab
L_00043C:
        jsr (0x000053D8).w
        at 0x440, SB_region_ab
L_000440:
        cmpi.w #0x7FFF,(0xFFFFFFC0).w
        bne.s L_000476
        move.w #0,(0xFFFFFFC0).w
        at 0x470, SB_region_ab
L_000470:
        jsr (0x000004E2).w
        at 0x474, SB_region_ab
L_000474:
        bra.s L_000474
        at 0x476, SB_region_ab
L_000476:
        move.w (0xFFFFFFC0).w,%d0
        andi.w #0xFFFC,%d0
        cmpi.w #0x30,%d0
        bcs.s 1f
        moveq #0,%d0
        at 0x486, SB_region_ab
L_000486:
        1: jsr L_000492(%pc,%d0.w)
        bra.w L_00041C

| rom_000492
        at 0x492, SB_region_ab
L_000492:
        bra.w L_000ACA

| rom_000496
        at 0x496, SB_region_ab
L_000496:
        bra.w L_000B5E

| rom_00049A
        at 0x49A, SB_region_ab
L_00049A:
        bra.w L_000F2E

| rom_00049E
        at 0x49E, SB_region_ab
L_00049E:
        bra.w L_000F8C

| rom_0004A2
        at 0x4A2, SB_region_ab
L_0004A2:
        bra.w L_001F22

| rom_0004A6
        at 0x4A6, SB_region_ab
L_0004A6:
        bra.w L_001F88

| rom_0004AA
        at 0x4AA, SB_region_ab
L_0004AA:
        bra.w L_001FE0

| rom_0004AE
        at 0x4AE, SB_region_ab
L_0004AE:
        bra.w L_0021C8

| rom_0004B2
        at 0x4B2, SB_region_ab
L_0004B2:
        bra.w L_002C6C

| rom_0004B6
        at 0x4B6, SB_region_ab
L_0004B6:
        bra.w L_002C6C

| rom_0004BA
        at 0x4BA, SB_region_ab
L_0004BA:
        bra.w L_000686

| rom_0004BE
        at 0x4BE, SB_region_ab
L_0004BE:
        bra.w L_0006A4

| rom_0004E2
        at 0x4E2, SB_region_ab
L_0004E2:
        lea (0x04E8).w,%a6
        bra.s L_0004EE
        at 0x4E8, SB_region_ab
L_0004E8:
        move.w #0x2300,%sr
        rts
        at 0x4EE, SB_region_ab
L_0004EE:
        lea (0x3300).w,%a0
        lea 0xC00004,%a1
        lea (0xFFFFFF70).w,%a2
        move.w #0x8000,%d0
        moveq #18,%d7
        1: move.b (%a0)+,%d0
        move.b %d0,(%a2)+
        move.w %d0,(%a1)
        addi.w #0x100,%d0
        dbf %d7,1b
        move.l #0xC0000000,(%a1)
        moveq #63,%d7
        2: move.w %d1,-4(%a1)
        dbf %d7,2b
        jmp (%a6)

| rom_00053C
        at 0x53C, SB_region_ab
L_00053C:
        lea (0x61FE).w,%a0
        lea (0xFFFFFA70).w,%a1
        move.w (%a0)+,%d0
        1: move.w #0x4EF9,(%a1)+
        moveq #0,%d1
        move.w (%a0)+,%d1
        move.l %d1,(%a1)+
        dbf %d0,1b
        rts

| rom_000556
        at 0x556, SB_region_ab
L_000556:
        lea (0xFFFFC370).w,%a0
        clr.l (%a0)+
        clr.l (%a0)+
        clr.l (%a0)+
        clr.l (%a0)+
        move.l #0x00010000,(0xFFFFF7D0).w
        lea (0x5FE8).w,%a3
        lea (0xFFFFB710).w,%a4
        jsr (0xFFFFFB66).w
        1: jsr (0xFFFFFB6C).w
        cmpi.w #-1,%d0
        beq.s L_00058A
        move.w %d0,(%a4)+
        bra.s 1b

| rom_00058A
        at 0x58A, SB_region_ab
L_00058A:
        lea (0xFFFFFF70).w,%a0
        moveq #19,%d7
        1: clr.l (%a0)+
        dbf %d7,1b
        lea (0xFFFFF7E0).w,%a0
        moveq #63,%d7
        2: clr.l (%a0)+
        dbf %d7,2b
| frame waits of index 4: the VBlank handler runs its VDP chain (slot 1) every frame
        move.w #5,(0xFFFFFF98).w
        addq.w #4,(0xFFFFFFC0).w
        clr.l (0xFFFFF550).w
        movem.l (0x05E4).w,%d0-%d2
        movem.l %d0-%d2,(0xFFFFFFD8).w
        movea.l #0x00FFBBE0,%a0
        move.l %a0,(0xFFFFFFD4).w
        lea 0xC00004,%a6
        jsr (0xFFFFFC1A).w
        jsr (0xFFFFFC20).w
        move.l #0xC0000000,(%a6)
        move.w #0,-4(%a6)
        jmp (0xFFFFFC2C).w

| data
        at 0x5E4, SB_region_ab
L_0005E4:
        .word 0x0001,0x0002,0x0003,0x0004,0x0005,0x0006

| rom_000600
        at 0x600, SB_region_ab
L_000600:
        bsr.s L_000620
        move.l #0x00FF0000,(0xFFFFFCD0).w
        jmp (0xFFFFFCCE).w

| rom_000620
        at 0x620, SB_region_ab
L_000620:
        move.w #0x2700,%sr
        moveq #0x40,%d0
        lea 0xA10007,%a0
        move.b #0x7F,(%a0)
        move.b %d0,2(%a0)
        move.b %d0,4(%a0)
        move.b #0x1F,6(%a0)
        move.b #0xB0,0x18(%a0)
        lea (0xFFFFFF70).w,%a0
        bra.s L_00067C
        at 0x64A, SB_region_ab
L_00064A:
        jsr (0x0000053C).w
        lea 0x020000,%a0
        lea 0xFF0000,%a1
        bra.s L_000670
        at 0x65E, SB_region_ab
L_00065E:
        jsr (0xFFFFFC1A).w
        at 0x662, SB_region_ab
L_000662:
        jsr (0xFFFFFC20).w
        at 0x666, SB_region_ab
L_000666:
        jsr (0xFFFFFC5C).w
        at 0x66A, SB_region_ab
L_00066A:
        move.w #0x2100,%sr
        rts
        at 0x670, SB_region_ab
L_000670:
        move.w #0x2FFF,%d7
        1: move.l (%a0)+,(%a1)+
        dbf %d7,1b
        bra.s L_00065E
        at 0x67C, SB_region_ab
L_00067C:
        moveq #34,%d7
        2: clr.l (%a0)+
        dbf %d7,2b
        bra.s L_00064A

| rom_000686
        at 0x686, SB_region_ab
L_000686:
        jsr (0x00000556).w
        jsr (0xFFFFFC20).w
        move.w #1,(0xFFFFBC20).w
        lea (0x074A).w,%a5
        jsr (0xFFFFFD10).w
        jsr (0xFFFFFCC2).w
        jmp (0xFFFFFC74).w

| rom_0006A4
        at 0x6A4, SB_region_ab
L_0006A4:
        tst.w (0xFFFFFFC2).w
        bne.s 1f
        at 0x6C4, SB_region_ab
L_0006C4:
        jsr (0xFFFFFCBC).w
        jmp (0xFFFFFC6E).w
        1: move.w #0,(0xFFFFFFC0).w
        clr.w (0xFFFFFFC2).w
        rts

| rom_000ACA
        at 0xACA, SB_region_ab
L_000ACA:
        jsr (0x00000556).w
        move.b #0x81,(0xFFFFFF82).w
        move.b #0x04,(0xFFFFFF80).w
        jsr (0xFFFFFC20).w
        jsr (0xFFFFFB60).w
        lea (0x72E4).w,%a0
        jsr (0xFFFFFC98).w
        lea (0x72F8).w,%a0
        jsr (0xFFFFFA70).w
        lea (0x7698).w,%a0
        jsr (0xFFFFFA70).w
        lea (0x7CE0).w,%a5
        jsr (0xFFFFFD10).w
        lea (0x7F0A).w,%a5
        jsr (0xFFFFFD10).w
        jsr (0xFFFFFA70).w
        moveq #7,%d1
        at 0xB12, SB_region_ab
L_000B12:
        jsr (0x00000CD0).w
        lea (0xFFFFBC20).w,%a0
        moveq #63,%d7
        1: clr.l (%a0)+
        dbf %d7,1b
        move.l #0x00000100,(0xFFFFBC24).w
        move.l #0x00000200,(0xFFFFBC28).w
        move.l #0x00000300,(0xFFFFBC2C).w
        move.w #0,(0xFFFFFFC4).w
        jsr (0xFFFFFCC2).w
        jsr (0xFFFFFC62).w
        jmp (0xFFFFFC74).w

| rom_000B52
        at 0xB52, SB_region_ab
L_000B52:
        1: jsr (0xFFFFFD28).w
        addq.w #1,%d4
        dbf %d6,1b
        rts

| rom_000B5E
        at 0xB5E, SB_region_ab
L_000B5E:
        lea (0xFFFFF550).w,%a2
        nop
        at 0xB66, SB_region_ab
L_000B66:
        jsr (0x00000DD4).w
        addq.w #1,(0xFFFFFF92).w
        moveq #1,%d6
        moveq #0,%d4
        jsr (0x00000B52).w
        moveq #0,%d6
        jsr (0x00000B52).w
        move.w %d4,(0xFFFFFFA4).w
        at 0xBB6, SB_region_ab
L_000BB6:
        jsr (0xFFFFFD2E).w
| the two pairs of longs at $FFBC20 change places; start (bit 7 of $FFFF8F) moves on to the next mode
        movem.l (0xFFFFBC20).w,%d0-%d3
        movem.l %d2-%d3,(0xFFFFBC20).w
        movem.l %d0-%d1,(0xFFFFBC28).w
        addq.w #1,(0xFFFFFFAC).w
        move.w (0xFFFFF8E4).w,(0xFFFFFFA6).w
        btst #7,(0xFFFFFF8F).w
        beq.s 1f
        addq.w #4,(0xFFFFFFC0).w
        clr.w (0xFFFFFFC2).w
        addq.w #1,(0xFFFFFFC4).w
| the 39 words from $FFF864 cleared, then 16 words from $FFF8B2 numbered 0-15
        1: lea (0xFFFFF864).w,%a0
        moveq #38,%d7
        2: clr.w (%a0)+
        dbf %d7,2b
        moveq #0,%d1
        moveq #15,%d7
        3: move.w %d1,%d2
        add.w %d2,%d2
        move.w %d1,0(%a0,%d2.w)
        addq.w #1,%d1
        dbf %d7,3b
        jsr (0xFFFFFCBC).w
        jsr (0xFFFFFC62).w
        jmp (0xFFFFFC6E).w

| rom_000CD0: 145 row passes over the picture (each reads one work-RAM word 320 times, in five groups that end
| with a call of rom_000DB2), the picture to the VDP data port as 720 tiles, then 18 rows of 40 words through A6-4
| after a call of $FFFC9E each.
        at 0xCD0, SB_region_ab
L_000CD0:
        lea 0x00FF0000,%a1
        lea (0xFFFFB400).w,%a2
        move.w #144,%d7
        move.l #320,%d0
        at 0xCEE, SB_region_ab
L_000CEE:
        divu.w %d1,%d0
1:      moveq #4,%d6
2:      moveq #63,%d4
3:      move.w (%a2),%d3
        dbf %d4,3b
        move.w %d6,%d5
        move.b %d3,%d0
        at 0xD2C, SB_region_ab
L_000D2C:
        jsr (0x00000DB2).w
        dbf %d6,2b
        addq.l #2,%a2
        lea 40(%a1),%a1
        dbf %d7,1b
        at 0xD48, SB_region_ab
L_000D48:
        jsr (0xFFFFFC98).w
        lea 0x00FF0000,%a1
        move.w #5759,%d7
4:      move.l (%a1)+,0x00C00000
        dbf %d7,4b
        moveq #17,%d7
        at 0xD98, SB_region_ab
L_000D98:
        jsr (0xFFFFFC9E).w
        moveq #39,%d6
5:      move.w (%a2)+,-4(%a6)
        dbf %d6,5b
        dbf %d7,L_000D98
        rts

| rom_000DB2
        at 0xDB2, SB_region_ab
L_000DB2:
        move.b %d0,0(%a1,%d5.w)
        rts

| rom_000DD4
        at 0xDD4, SB_region_ab
L_000DD4:
        move.w (0xFFFFFF92).w,%d0
        andi.w #7,%d0
        at 0xDE2, SB_region_ab
L_000DE2:
        jsr (0x00000EAC).w
        at 0xDEC, SB_region_ab
L_000DEC:
        jsr (0x00000EB8).w
        move.w (%a4),%d4
        move.w 2(%a4),%d5
        at 0xDF6, SB_region_ab
L_000DF6:
        jsr (0xFFFFFD28).w
        at 0xE4A, SB_region_ab
L_000E4A:
        jsr (0xFFFFFC7A).w
        at 0xE74, SB_region_ab
L_000E74:
        jsr (0x00000EAC).w
        at 0xE94, SB_region_ab
L_000E94:
        jsr (0xFFFFFC7A).w
        rts

| rom_000EAC
        at 0xEAC, SB_region_ab
L_000EAC:
        mulu.w #12,%d0
        lea (0xFFFFBC30).w,%a4
        adda.w %d0,%a4
        rts

| rom_000EB8
        at 0xEB8, SB_region_ab
L_000EB8:
        move.w %d0,%d3
        at 0xEC0, SB_region_ab
L_000EC0:
        jsr (0x00000EEA).w
        at 0xECA, SB_region_ab
L_000ECA:
        jsr (0x00000EEA).w
        divu.w #3,%d3
        rts

| rom_000EEA
        at 0xEEA, SB_region_ab
L_000EEA:
        move.w (%a0)+,%d1
        andi.w #0x0C,%d1
        andi.w #6,%d3
        move.w L_000F10(%pc,%d3.w),%d3
        add.w (%a0)+,%d3
        add.w L_000F1A(%pc,%d1.w),%d3
        add.w L_000F1C(%pc,%d1.w),%d3
        rts
| its tables: a base per D3 & 6, and four rows of two words per word 1 & $0C
        at 0xF10, SB_region_ab
L_000F10:
        .word 0x0010, 0x0020, 0x0030, 0x0040, 0x0000
L_000F1A:
        .word 0x0001
L_000F1C:
        .word 0x0100, 0x0002, 0x0200, 0x0003, 0x0300, 0x0004, 0x0400

| rom_000F2E
        at 0xF2E, SB_region_ab
L_000F2E:
        jsr (0x00000556).w
        jsr (0xFFFFFC20).w
        lea (0x1F10).w,%a5
        jsr (0xFFFFFD04).w
        jsr (0xFFFFFAE8).w
        jsr (0xFFFFFB60).w
        lea (0x62FC).w,%a0
        jsr (0xFFFFFA70).w
        lea (0x1A5A).w,%a0
        lea (0xFFFFBBE0).w,%a1
        moveq #63,%d7
        1: move.l (%a0)+,(%a1)+
        dbf %d7,1b
        moveq #15,%d7
        2: clr.l -(%a1)
        dbf %d7,2b
        move.w #0,(0xFFFFFFC4).w
        move.l #0x67800002,0xC00004
        at 0xF84, SB_region_ab
L_000F84:
        jsr (0x00000FF8).w
        jmp (0xFFFFFC74).w

| rom_000F8C
        at 0xF8C, SB_region_ab
L_000F8C:
        jsr (0x000048F6).w
        move.w (0xFFFFFFC2).w,%d0
        movea.w L_000FCC(%pc,%d0.w),%a0
        jmp (%a0)

| data
        at 0xFCC, SB_region_ab
L_000FCC:
        .word 0x266C,0x266C,0x266C,0x266C

| data: list starts by $FFFFC2, then the lists (a negative word ends one)
        at 0xFE2, SB_region_ab
L_000FE2:
        .word 0x0FEA, 0x0FF0, 0x0FEA, 0x0FF0
        .word 0x0001, 0x0002, 0xFFFF
        .word 0xFFFF

| rom_000FF8
        at 0xFF8, SB_region_ab
L_000FF8:
        move.w (0xFFFFFFC2).w,%d0
        movea.w L_000FE2(%pc,%d0.w),%a5
        move.w %d0,(0xFFFFFFC6).w
        move.w #0,(0xFFFFF7E0).w
        at 0x1012, SB_region_ab
L_001012:
        jsr (0xFFFFFA82).w
        at 0x1016, SB_region_ab
L_001016:
        1: move.w (%a5)+,%d0
        bmi.s 2f
        at 0x1020, SB_region_ab
L_001020:
        jsr (0xFFFFFAEE).w
        at 0x1032, SB_region_ab
L_001032:
        jsr (0xFFFFFB00).w
        bra.s 1b
| the closing pair only for a non-zero offset
        2: tst.w (0xFFFFFFC6).w
        beq.s 3f
        at 0x1046, SB_region_ab
L_001046:
        jsr (0xFFFFFB36).w
        at 0x104A, SB_region_ab
L_00104A:
        jsr (0xFFFFFB3C).w
        3: move.w (0xFFFFFFC2).w,%d0
        movea.w L_001058(%pc,%d0.w),%a0
        jmp (%a0)

| data
        at 0x1058, SB_region_ab
L_001058:
        .word 0x266C,0x266C,0x266C,0x266C

| rom_001F22
        at 0x1F22, SB_region_ab
L_001F22:
        jsr (0x00000556).w
        jsr (0xFFFFFC20).w
        jsr (0xFFFFFC62).w
        jsr (0xFFFFFADC).w
        jsr (0xFFFFFB60).w
        move.l #0x00000EEE,(0xFFFFF7E2).w
        move.w #0x0000,(0xFFFFF7E0).w
        jsr (0xFFFFFAEE).w
        lea (0x5D34).w,%a3
        jsr (0xFFFFFB00).w
        move.w #0x0E00,(0xFFFFF7E0).w
        movem.w (0x1F7C).w,%d0-%d5
        move.w (0xFFFFFFC2).w,%d6
        jsr (0x00001FB4).w
        jmp (0xFFFFFC74).w

| data
        at 0x1F7C, SB_region_ab
L_001F7C:
        .word 1,2,3,4,5,6

| rom_001F88
        at 0x1F88, SB_region_ab
L_001F88:
        move.w #4,(0xFFFFFF96).w
        tst.w (0xFFFFFFC2).w
        bne.s 1f
        jmp (0xFFFFFC74).w
        1: move.w #8,(0xFFFFFFC0).w
        move.w #4,(0xFFFFFFC2).w
        rts

| rom_001FB4
        at 0x1FB4, SB_region_ab
L_001FB4:
        .global rom_001FB4
rom_001FB4:
        move.w %d0,-(%sp)
        move.w %d1,-(%sp)
        lea (0x5CA6).w,%a3
        jsr (0xFFFFFB00).w
        move.w (%sp)+,%d1
        move.w (%sp)+,%d0
        lea (0xFFFFBC20).w,%a3
        move.w %d0,(%a3)
        move.w #-1,2(%a3)
        jmp (0xFFFFFB00).w

| rom_001FE0
        at 0x1FE0, SB_region_ab
L_001FE0:
        move.w (0xFFFFEC46).w,%d0
        cmpi.w #16,%d0
        bcs.s L_001FF2
        cmp.w 0xFF0004,%d0
        bcc.s L_001FF4
        at 0x1FF2, SB_region_ab
L_001FF2:
        rts
        at 0x1FF4, SB_region_ab
L_001FF4:
        jsr (0x00002558).w
        at 0x1FF8, SB_region_ab
L_001FF8:
        jsr (0x00000556).w
        at 0x1FFC, SB_region_ab
L_001FFC:
        jsr (0xFFFFFC20).w
        lea (0xFFFFF7E0).w,%a6
        moveq #0,%d7
        moveq #63,%d6
        1: move.l %d7,(%a6)+
        dbf %d6,1b
        at 0x2010, SB_region_ab
L_002010:
        jsr (0xFFFFFAE8).w
        moveq #0,%d0
        at 0x2016, SB_region_ab
L_002016:
        jsr (0xFFFFFB60).w
        clr.w (0xFFFFBCEA).w
        tst.w (0xFFFFBCE8).w
        bne.w L_0020B0
| The entry block: handler address, count, per-entry table, the lists (their starts from $FFBCA0, never past
| $FFBCDC: an empty block or one of more than sixteen lists stores no further start) and the range list.
        moveq #-1,%d0
        clr.w %d0
        movea.l %d0,%a1
        move.w (%a1)+,%d0
        lea (0xFFFFBCE0).w,%a2
        move.l %d0,(%a2)
        move.w (%a1)+,%d1
        move.w %d1,6(%a2)
        move.w %d1,%d2
        lsl.w #2,%d2
        lea 2(%a1,%d2.w),%a1
        move.l %a1,12(%a2)
        adda.w %d2,%a1
        lea -64(%a2),%a3
        bra.s 3f
        1: move.l %a1,(%a3)+
        2: cmpi.w #-1,(%a1)+
        bne.s 2b
        3: cmpa.l %a2,%a3
        dbcc %d1,1b
        move.l %a1,16(%a2)
        movea.l %d0,%a0
        moveq #0,%d0
        at 0x2064, SB_region_ab
L_002064:
        jsr (%a0)
        lea (0x63E6).w,%a5
        at 0x206A, SB_region_ab
L_00206A:
        jsr (0xFFFFFD10).w
        lea (0x725E).w,%a0
        lea (0xFFFFC070).w,%a4
        at 0x2076, SB_region_ab
L_002076:
        jsr (0xFFFFFA76).w
        move.w (0xFFFFFFC2).w,(0xFFFFC372).w
        addq.w #1,(0xFFFFC37E).w
        movem.w (0x20A8).w,%d0-%d1/%d3/%d6
        move.b (0xFFFFBCE7).w,%d3
        movea.l (0xFFFFBCEC).w,%a4
        at 0x2092, SB_region_ab
L_002092:
        jsr (0xFFFFFB36).w
        lea (0xFFFFBCA0).w,%a4
        at 0x209A, SB_region_ab
L_00209A:
        jsr (0xFFFFFB3C).w
        at 0x209E, SB_region_ab
L_00209E:
        jsr (0x000023A8).w
        moveq #1,%d0
        bra.w L_0021BE
        at 0x20A8, SB_region_ab
        .word 0x0010, 0x0008, 0x0300, 0x0005      | D0, D1, D3, D6 of vector 33
        at 0x20B0, SB_region_ab
L_0020B0:
        move.w #1,(0xFFFFBCE4).w
        moveq #3,%d0
        movea.l (0xFFFFBCE0).w,%a0
        at 0x20BC, SB_region_ab
L_0020BC:
        jsr (%a0)
        lea (0x6E5A).w,%a5
        at 0x20C2, SB_region_ab
L_0020C2:
        jsr (0xFFFFFD10).w
        clr.w %d0
        lea (0x6E88).w,%a0
        lea (0xFFFFC3E0).w,%a1
        at 0x20D0, SB_region_ab
L_0020D0:
        jsr (0xFFFFFAC4).w
        lea (0xFFFFC4EA).w,%a5
        move.l #0xC0002770,(%a5)
        move.w #0x031C,4(%a5)
        at 0x20E4, SB_region_ab
L_0020E4:
        jsr (0xFFFFFD0A).w
        lea (0xFFFFC4EA).w,%a5
        move.w #0xC04A,(%a5)
        at 0x20F0, SB_region_ab
L_0020F0:
        jsr (0xFFFFFD0A).w
        at 0x20F4, SB_region_ab
L_0020F4:
        jsr (0x000022EA).w
| The frame from VRAM $E000: four full rows of 40 words, then 24 rows of three words at each edge.
        move.w #0xE000,%d0
        lea 0xC00004,%a6
        moveq #3,%d3
        moveq #1,%d7
        lea -4(%a6),%a5
        at 0x210A, SB_region_ab
L_00210A:
        jsr (0xFFFFFC9E).w
        addi.w #0x80,%d0
        moveq #39,%d4
        2: move.w %d7,(%a5)
        dbf %d4,2b
        dbf %d3,L_00210A
        moveq #23,%d3
        at 0x2120, SB_region_ab
L_002120:
        jsr (0xFFFFFC9E).w
        move.w %d7,(%a5)
        move.w %d7,(%a5)
        move.w %d7,(%a5)
        move.w %d0,%d4
        addi.w #74,%d0
        at 0x2130, SB_region_ab
L_002130:
        jsr (0xFFFFFC9E).w
        move.w %d7,(%a5)
        move.w %d7,(%a5)
        move.w %d7,(%a5)
        move.w %d4,%d0
        addi.w #0x80,%d0
        dbf %d3,L_002120
| The current entry's two table bytes (the N flag of the second load survives MOVEM).
        movea.l (0xFFFFBCEC).w,%a0
        move.w (0xFFFFBCE8).w,%d0
        lsl.w #2,%d0
        clr.w %d5
        move.b -1(%a0,%d0.w),%d5
        move.b -2(%a0,%d0.w),%d1
        movem.w (0x21A8).w,%d0/%d2-%d4/%d6
        bpl.s 4f
        addi.w #128,%d3
        4: subi.b #16,%d1
        lsl.b #2,%d1
        sub.b %d1,%d5
        at 0x216C, SB_region_ab
L_00216C:
        jsr (0xFFFFFAEE).w
        move.w (0xFFFFBCE8).w,%d0
        lsl.w #2,%d0
        lea (0xFFFFBCA0).w,%a0
        movea.l -4(%a0,%d0.w),%a3
        moveq #0,%d1
        at 0x2180, SB_region_ab
L_002180:
        jsr (0xFFFFFB00).w
        movem.w (0x21B2).w,%d0/%d2-%d6
        at 0x218A, SB_region_ab
L_00218A:
        jsr (0xFFFFFAEE).w
        at 0x218E, SB_region_ab
L_00218E:
        jsr (0x000022DA).w
        moveq #-1,%d0
        move.w (%a0),%d0
        movea.l %d0,%a3
        at 0x2198, SB_region_ab
L_002198:
        jsr (0xFFFFFB66).w
        at 0x219C, SB_region_ab
L_00219C:
        jsr (0x000023A8).w
        addq.w #1,(0xFFFFBCEA).w
        moveq #4,%d0
        bra.s L_0021BE
        at 0x21A8, SB_region_ab
        .word 0x0020, 0x0004, 0x0100, 0x0002, 0x0003   | D0, D2, D3, D4, D6 of the first vector 21 call
        .word 0x0030, 0x0006, 0x0200, 0x0001, 0x0000, 0x0007   | D0, D2-D6 of the second
        at 0x21BE, SB_region_ab
L_0021BE:
        movea.l (0xFFFFBCE0).w,%a0
        at 0x21C2, SB_region_ab
L_0021C2:
        jsr (%a0)
        at 0x21C4, SB_region_ab
L_0021C4:
        jmp (0xFFFFFC6E).w

| rom_0021C8
        at 0x21C8, SB_region_ab
L_0021C8:
        tst.w (0xFFFFBCE8).w
        bne.w L_00225E
| No current entry: one pass per entry (at least one: a zero count ends after the first pass, not after 65,536).
        moveq #0,%d7
        1: move.w %d7,%d1
        at 0x21D4, SB_region_ab
L_0021D4:
        jsr (0xFFFFFAD0).w
        move.w %d7,%d1
        at 0x21DA, SB_region_ab
L_0021DA:
        jsr (0xFFFFFAD6).w
        btst #5,4(%a2)
        sne %d2
        move.w %d7,%d1
        addq.w #1,%d1
        at 0x21EA, SB_region_ab
L_0021EA:
        jsr (0x000022DE).w
        move.w 4(%a0),%d0
        cmp.w (0xFFFFEC46).w,%d0
        bhi.s 2f
        tst.b %d2
        beq.s 2f
        bclr #5,4(%a2)
        move.w #-1,6(%a5)
        clr.w 8(%a5)
        2: addq.w #1,%d7
        cmp.w (0xFFFFBCE6).w,%d7
        bcs.s 1b
        movem.w (0xFFFFF7F0).w,%d0-%d7
        movem.w %d1-%d7,(0xFFFFF7F0).w
        move.w %d0,(0xFFFFF7FE).w
        at 0x2226, SB_region_ab
L_002226:
        jsr (0xFFFFFB5A).w
        at 0x222A, SB_region_ab
L_00222A:
        jsr (0xFFFFFB4E).w
        tst.b (0xFFFFFF8A).w
        beq.s 4f
        move.w (0xFFFFC372).w,%d0
        move.w %d0,%d1
        at 0x223A, SB_region_ab
L_00223A:
        jsr (0xFFFFFAD6).w
        tst.w 8(%a5)
        bne.s 3f
        addq.w #1,%d0
        move.w %d0,(0xFFFFBCE8).w
        move.w #24,(0xFFFFFFC0).w
        moveq #-78,%d0
        bra.s L_002256
        3: moveq #-79,%d0
        at 0x2256, SB_region_ab
L_002256:
        jsr (0xFFFFFC68).w
        4: moveq #2,%d0
        bra.s L_0022D0
        at 0x225E, SB_region_ab
L_00225E:
        tst.w (0xFFFFBCE4).w
        beq.s L_0022A0
        clr.w (0xFFFFBCE4).w
        at 0x2268, SB_region_ab
L_002268:
        jsr (0x0000234A).w
| Redraw: the interior, 24 rows of 34 zero words from VRAM $E206.
        move.w #0xE206,%d2
        moveq #23,%d3
        moveq #0,%d7
        lea 0xC00004,%a6
        lea -4(%a6),%a5
        1: move.w %d2,%d0
        at 0x2280, SB_region_ab
L_002280:
        jsr (0xFFFFFC9E).w
        addi.w #0x80,%d2
        moveq #33,%d4
        2: move.w %d7,(%a5)
        dbf %d4,2b
        dbf %d3,1b
        at 0x2294, SB_region_ab
L_002294:
        jsr (0x000024E2).w
        at 0x2298, SB_region_ab
L_002298:
        jsr (0x000023A8).w
        moveq #5,%d0
        bra.s L_0022D0
        at 0x22A0, SB_region_ab
L_0022A0:
        tst.b (0xFFFFFF8A).w
        beq.s 5f
        addq.w #1,(0xFFFFBCE4).w
        addq.w #1,(0xFFFFBCEA).w
        tst.l (0xFFFFFFB0).w
        bne.s 5f
        move.w (0xFFFFBCE8).w,%d0
        cmp.w (0xFFFFBCE6).w,%d0
        bne.s 6f
        moveq #0,%d0
        6: move.w %d0,(0xFFFFFFC2).w
        clr.w (0xFFFFBCE8).w
        move.w #24,(0xFFFFFFC0).w
        5: moveq #6,%d0
        at 0x22D0, SB_region_ab
L_0022D0:
        movea.l (0xFFFFBCE0).w,%a0
        at 0x22D4, SB_region_ab
L_0022D4:
        jsr (%a0)
        at 0x22D6, SB_region_ab
L_0022D6:
        jmp (0xFFFFFC6E).w

| rom_0022DA
        at 0x22DA, SB_region_ab
L_0022DA:
        move.w (0xFFFFBCE8).w,%d1

| rom_0022DE
        at 0x22DE, SB_region_ab
L_0022DE:
        lsl.w #2,%d1
        ori.l #0x00FF0000,%d1
        movea.l %d1,%a0
        rts

| rom_0022EA
        at 0x22EA, SB_region_ab
L_0022EA:
        lea (0x0200).w,%a0
        moveq #32,%d0
        at 0x22F0, SB_region_ab
L_0022F0:
        bsr.s L_00231A
        moveq #83,%d0
        at 0x22F4, SB_region_ab
L_0022F4:
        bsr.s L_00231A
        moveq #78,%d0
        at 0x22F8, SB_region_ab
L_0022F8:
        bsr.s L_00231A
        move.l #0x4E000003,0xC00004
        movea.l #0x0000B600,%a0
        moveq #33,%d0
        moveq #64,%d1
        at 0x230E, SB_region_ab
L_00230E:
        jsr (0xFFFFFA7C).w
        lea (0x2324).w,%a5
        jmp (0xFFFFFD0A).w

| rom_00231A
        at 0x231A, SB_region_ab
L_00231A:
        jsr (0xFFFFFA8E).w
        lea 0x80(%a0),%a0
        rts

| data
        at 0x2324, SB_region_ab
L_002324:
        .word 0x0000

| rom_00234A
        at 0x234A, SB_region_ab
L_00234A:
        move.l #0x413C0003,0xC00004
        moveq #80,%d0
        at 0x2356, SB_region_ab
L_002356:
        bsr.s L_00238C
        move.w (0xFFFFBCEA).w,%d1
        at 0x235C, SB_region_ab
L_00235C:
        bsr.s L_002398
        move.w %d1,%d0
        at 0x2360, SB_region_ab
L_002360:
        bsr.s L_002380
        move.w %d2,%d0
        at 0x2364, SB_region_ab
L_002364:
        bsr.s L_002388
        moveq #47,%d0
        at 0x2368, SB_region_ab
L_002368:
        bsr.s L_00238C
        at 0x236A, SB_region_ab
L_00236A:
        jsr (0x000022DA).w
        move.w 2(%a0),%d1
        at 0x2372, SB_region_ab
L_002372:
        bsr.s L_002398
        move.w %d1,%d0
        beq.s 1f
        at 0x2378, SB_region_ab
L_002378:
        bsr.s L_002388
        1: move.w %d2,%d0
        at 0x237C, SB_region_ab
L_00237C:
        bsr.s L_002388
        rts

| rom_002380
        at 0x2380, SB_region_ab
L_002380:
        tst.w %d0
        bne.s L_002388
        moveq #32,%d0
        bra.s L_00238C

| rom_002388
        at 0x2388, SB_region_ab
L_002388:
        addi.w #48,%d0

| rom_00238C
        at 0x238C, SB_region_ab
L_00238C:
        addi.w #0x650,%d0
        move.w %d0,0xC00000
        rts

| rom_002398
        at 0x2398, SB_region_ab
L_002398:
        andi.l #0xFFFF,%d1
        divu.w #10,%d1
        move.l %d1,%d2
        swap %d2
        rts

| rom_0023A8
        at 0x23A8, SB_region_ab
L_0023A8:
        movea.l (0xFFFFBCF0).w,%a0
        moveq #15,%d5
        1: cmpi.w #-1,(%a0)
        bne.s 2f
        rts
        2: moveq #0,%d0
        moveq #0,%d1
        move.b (%a0)+,%d0
        move.w %d0,%d2
        lsr.w #4,%d0
        and.w %d5,%d2
        move.b (%a0)+,%d1
        move.w %d1,%d3
        lsr.w #4,%d1
        and.w %d5,%d3
        move.w (0xFFFFBCE8).w,%d4
        cmp.w %d0,%d4
        bcs.s 8f
        cmp.w %d1,%d4
        bhi.s 8f
        move.w (0xFFFFBCEA).w,%d4
        cmp.w %d2,%d4
        bcs.s 8f
        cmp.w %d3,%d4
        bhi.s 8f
        moveq #-1,%d0
        move.w (%a0)+,%d0
        movea.l %d0,%a5
        move.w (%a0)+,%d0
        move.l %a0,-(%sp)
        movea.l %d0,%a0
        at 0x23EE, SB_region_ab
L_0023EE:
        jsr (%a0)
        movea.l (%sp)+,%a0
        bra.s 1b
        8: addq.l #4,%a0
        bra.s 1b

| rom_0023F8
        at 0x23F8, SB_region_ab
L_0023F8:
        movem.l %d0-%d2/%a0,-(%sp)
        lea (0xFFFFF860).w,%a0
        bra.s L_00240A

| rom_002402
        at 0x2402, SB_region_ab
L_002402:
        movem.l %d0-%d2/%a0,-(%sp)
        lea (0xFFFFF7E0).w,%a0

| rom_00240A: each list word is stored masked to $0EEE at the buffer word its high byte AND $7E names; a
| word with bit 0 set is the last.
        at 0x240A, SB_region_ab
L_00240A:
        1: move.w (%a5)+,%d0
        move.w %d0,%d1
        lsr.w #8,%d1
        andi.w #0x7E,%d1
        move.w %d0,%d2
        andi.w #0x0EEE,%d2
        move.w %d2,0(%a0,%d1.w)
        btst #0,%d0
        beq.s 1b
        movem.l (%sp)+,%d0-%d2/%a0
        rts

| rom_00243C
        at 0x243C, SB_region_ab
L_00243C:
        movem.l %d1-%d5/%a0,-(%sp)
        nop
        at 0x2442, SB_region_ab
L_002442:
        bsr.s L_00246C
        at 0x2444, SB_region_ab
L_002444:
        bsr.s L_002482
        movea.l %a0,%a5
        movem.l (%sp)+,%d1-%d5/%a0
        rts

| rom_00244E
        at 0x244E, SB_region_ab
L_00244E:
        movem.l %d1-%d5/%a0,-(%sp)
        nop
        at 0x2454, SB_region_ab
L_002454:
        bsr.s L_00246C
        lea (0xFFFFC3E0).w,%a1
        moveq #0,%d0
        at 0x245C, SB_region_ab
L_00245C:
        jsr (0xFFFFFAC4).w
        movea.l %a0,%a5
        movea.l %a1,%a0
        at 0x2464, SB_region_ab
L_002464:
        bsr.s L_002482
        movem.l (%sp)+,%d1-%d5/%a0
        rts

| rom_00246C: the block header is the first row's value, rows - 1 and words per row - 1; A0 is left after it.
        at 0x246C, SB_region_ab
L_00246C:
        lea 0xC00004,%a6
        move.w (%a5)+,%d3
        move.w (%a5)+,%d4
        move.w (%a5)+,%d5
        movea.l %a5,%a0
        rts

| rom_002482: the rows from A0, each after vector 93 with the row value, which steps by the word $FFFFE2.
        at 0x2482, SB_region_ab
L_002482:
        move.w %d3,%d0
        at 0x2484, SB_region_ab
L_002484:
        jsr (0xFFFFFC9E).w
        move.w %d5,%d2
        1: move.w (%a0)+,-4(%a6)
        dbf %d2,1b
        add.w (0xFFFFFFE2).w,%d3
        move.w %d3,%d0
        dbf %d4,L_002484
        rts

| rom_0024A2
        at 0x24A2, SB_region_ab
L_0024A2:
        jsr (0xFFFFFD04).w
        at 0x24A6, SB_region_ab
L_0024A6:
        jsr (0xFFFFFD1C).w
        at 0x24AA, SB_region_ab
L_0024AA:
        jsr (0xFFFFFC98).w
        movea.l %a5,%a0
        at 0x24B0, SB_region_ab
L_0024B0:
        jmp (0xFFFFFA70).w

| rom_0024B4
        at 0x24B4, SB_region_ab
L_0024B4:
        jsr (0xFFFFFD04).w
        move.w (%a5)+,%d1
        move.w (%a5)+,%d2
        move.w (%a5)+,%d3
        move.w (%a5)+,%d4
        movem.w %d1-%d4,(0xFFFFE626).w
        movea.l %a5,%a0
        lea (0xFFFFEB30).w,%a1
        moveq #0,%d0
        at 0x24D2, SB_region_ab
L_0024D2:
        jsr (0xFFFFFAC4).w
        movea.l %a0,%a5
        at 0x24D8, SB_region_ab
L_0024D8:
        jsr (0xFFFFFAB8).w
        moveq #0,%d0
        at 0x24DE, SB_region_ab
L_0024DE:
        jmp (0xFFFFFABE).w

| rom_0024E2: asks vector 42 for results until one ends the pass. -9 leaves through rom_00254A (the pair saved);
| -1 clears the saved cursor and commits; A2 (as vector 42 leaves it) + 22 = 9 gives -2 or a word at A2 + 20 of
| 241 and up a commit, else vector 30 at $002532 with that word in D1; any other answer goes to vector 30 at
| $00250C and then, unless the record now reads 9 and the answer was not -2, to rom_00254A.
| The -2 test is ADDQ #2 (D0 + 2 reaches vector 30 at $002532): a compare does not fit before that site.
        at 0x24E2, SB_region_ab
L_0024E2:
        jsr (0x00002558).w
        moveq #1,%d1
        at 0x24E8, SB_region_ab
L_0024E8:
        jsr (0xFFFFFAD0).w
        moveq #1,%d1
        at 0x24EE, SB_region_ab
L_0024EE:
        jsr (0xFFFFFB06).w
        at 0x24F2, SB_region_ab
L_0024F2:
        jsr (0xFFFFFB6C).w
        cmpi.w #-9,%d0
        beq.s L_00254A
        cmpi.w #-1,%d0
        beq.s 7f
        cmpi.w #9,22(%a2)
        beq.s 4f
        move.w %d0,%d2
        at 0x250C, SB_region_ab
L_00250C:
        jsr (0xFFFFFB24).w
        cmpi.w #9,22(%a2)
        bne.s L_00251E
        cmpi.w #-2,%d2
        bne.s L_0024F2
        at 0x251E, SB_region_ab
L_00251E:
        jsr (0x0000254A).w
        bra.s L_0024F2
        4: addq.w #2,%d0
        beq.s 8f
        move.w 20(%a2),%d1
        cmpi.w #241,%d1
        bcc.s 8f
        at 0x2532, SB_region_ab
L_002532:
        jsr (0xFFFFFB24).w
        bra.s L_0024F2
        7: clr.l (0xFFFFBCF4).w
        8: move.l (0xFFFFBCF4).w,(0xFFFFFFB0).w
        move.l (0xFFFFBCF8).w,(0xFFFFFFB4).w
        rts

| rom_00254A
        at 0x254A, SB_region_ab
L_00254A:
        move.l (0xFFFFFFB0).w,(0xFFFFBCF4).w
        move.l (0xFFFFFFB4).w,(0xFFFFBCF8).w
        rts

| rom_002558
        at 0x2558, SB_region_ab
L_002558:
        lea 0xFF0000,%a0
        move.w 2(%a0),%d1
        lsl.w #2,%d1
        move.w 4(%a0,%d1.w),%d1
        moveq #0,%d0

| rom_00256A
        at 0x256A, SB_region_ab
L_00256A:
        tst.w (0xFFFFFFEC).w
        beq.s 9f
        moveq #0,%d2
        move.w %d0,%d3
        1: cmp.w %d1,%d3
        bcc.s 2f
        moveq #0,%d4
        move.b 0(%a0,%d3.w),%d4
        add.w %d4,%d2
        addq.w #1,%d3
        bra.s 1b
        2: move.w %d2,%d0
        cmp.w (0xFFFFFFEE).w,%d0
        beq.s 9f
        move.l #0xC0000000,0xC00004
        moveq #63,%d7
        3: move.w #0x0E0E,0xC00000
        dbf %d7,3b
        4: bra.s 4b
        9: rts

| rom_0025AA: word $FFEC34 set: nothing to do (2); word $FFEC44 set: vector 104 polls the line (1); else the
| routine of the current state runs with interrupts masked (0).
        at 0x25AA, SB_region_ab
L_0025AA:
        tst.w (0xFFFFEC34).w
        beq.s 1f
        moveq #2,%d0
        rts
        1: tst.w (0xFFFFEC44).w
        beq.s L_002626
        at 0x25CC, SB_region_ab
L_0025CC:
        jsr (0xFFFFFCE0).w
        moveq #1,%d0
        rts
        at 0x2626, SB_region_ab
L_002626:
        move.w #0x2700,%sr
        move.w (0xFFFFEC30).w,%d0
        lsl.w #2,%d0
        at 0x2630, SB_region_ab
L_002630:
        jsr L_00263C(%pc,%d0.w)
        at 0x2634, SB_region_ab
L_002634:
        move.w #0x2100,%sr
        moveq #0,%d0
        rts

| rom_00263C
        at 0x263C, SB_region_ab
L_00263C:
        bra.w L_00268A

| rom_002640
        at 0x2640, SB_region_ab
L_002640:
        bra.w L_002720

| rom_002644
        at 0x2644, SB_region_ab
L_002644:
        bra.w L_00274E

| rom_002648
        at 0x2648, SB_region_ab
L_002648:
        bra.w L_002826

| rom_00264C
        at 0x264C, SB_region_ab
L_00264C:
        bra.w L_0028F2

| rom_002650
        at 0x2650, SB_region_ab
L_002650:
        lea (0xFFFFECC4).w,%a0
        bsr.s L_00265C
        bne.s L_002688
        lea (0xFFFFF0CA).w,%a0

| rom_00265C
        at 0x265C, SB_region_ab
L_00265C:
        tst.w (%a0)
        beq.s L_00266C
        move.w 4(%a0),%d0
        cmp.b %d1,%d0
        beq.s L_00266C
        cmp.b %d2,%d0

| rom_00266C
        at 0x266C, SB_region_ab
L_00266C:
        .global rom_00266C
rom_00266C:
        rts

| rom_00266E
        at 0x266E, SB_region_ab
L_00266E:
        lea (0xFFFFECC4).w,%a0
        bsr.s L_00267A
        beq.s L_002688
        lea (0xFFFFF0CA).w,%a0

| rom_00267A
        at 0x267A, SB_region_ab
L_00267A:
        tst.w (%a0)
        bne.s 1f
        moveq #1,%d0
        rts
        1: cmp.b 5(%a0),%d1
        nop

| rom_002688
        at 0x2688, SB_region_ab
L_002688:
        rts

| rom_00268A
        at 0x268A, SB_region_ab
L_00268A:
        clr.w (0xFFFFEC64).w
        clr.w (0xFFFFEC66).w
        moveq #0,%d0
        tst.w (0xFFFFEC3C).w
        bra.s L_0026BE
        at 0x269A, SB_region_ab
L_00269A:
        jsr (0x00002650).w
        beq.w L_0026F2
        move.w #1,(0xFFFFEC36).w
        move.w #0x2100,%sr
        lea 6(%a0),%a1
        move.l %a0,-(%sp)
        lea (0xFFFFF450).w,%a2
        move.w (%a0),%d0
        movea.l 4(%a2,%d0.w),%a3
        bra.s L_0026EA
| the counters: a round is counted once counting has begun, or while the transmitter is idle
L_0026BE:
        bne.s 1f
        tst.w (0xFFFFEC70).w
        bne.s 2f
        1: tst.w (0xFFFFEC62).w
        sne %d0
        neg.b %d0
        addq.w #1,(0xFFFFEC38).w
        addq.w #1,(0xFFFFEC3C).w
        2: move.w %d0,(0xFFFFEC3A).w
        bra.w L_00269A
        at 0x26EA, SB_region_ab
L_0026EA:
        jsr (%a3)
        movea.l (%sp)+,%a0
        clr.w (%a0)
        rts
| no record to hand over: state 1 unless a record is addressed to D1; then answer it
        at 0x26F2, SB_region_ab
L_0026F2:
        jsr (0x0000266E).w
        bne.s L_00270E
        move.b %d2,%d1
        jsr (0x0000266E).w
        beq.s 1f
        jsr (0x00005C22).w
        jmp (0x5C18).w
        1: jmp (0x5C22).w

| rom_00270E
        at 0x270E, SB_region_ab
L_00270E:
        move.w #1,(0xFFFFEC30).w
        move.w %d0,(0xFFFFEC7A).w
        move.w #1,(0xFFFFEC3A).w
        rts

| rom_002720
        at 0x2720, SB_region_ab
L_002720:
        tst.w (0xFFFFEC70).w
        beq.s 1f
        rts
        1: move.w (0xFFFFEC7A).w,%d0
        jmp (0x5C22).w

| rom_002730
        at 0x2730, SB_region_ab
L_002730:
        lea (0xFFFFECC4).w,%a0
        bsr.s L_00273A
        lea (0xFFFFF0CA).w,%a0

| rom_00273A
        at 0x273A, SB_region_ab
L_00273A:
        tst.w (%a0)
        beq.s 1f
        cmp.b 5(%a0),%d1
        bne.s 1f
        clr.w (%a0)
        1: rts

| rom_00274E
        at 0x274E, SB_region_ab
L_00274E:
        subq.w #1,(0xFFFFEC40).w
        lea (0xFFFFECC4).w,%a0
        jsr (0x0000273A).w
        lea (0xFFFFF0CA).w,%a0
        jsr (0x0000273A).w
        move.l (0xFFFFC374).w,-(%sp)
        bclr #1,(0xFFFFFF8E).w
| the round and the line word for the vectors, in the long at $FFC374 while they run
        move.w (0xFFFFEC3C).w,(0xFFFFC374).w
        move.w (0xFFFFEC32).w,(0xFFFFC376).w
        addq.w #1,(0xFFFFC370).w
        clr.w (0xFFFFC372).w
        at 0x278C, SB_region_ab
L_00278C:
        jsr (0x00002E06).w
        move.w #0x2100,%sr
        move.w (0xFFFFEC4C).w,%d0
        ext.l %d0
| the pending count joins the total; the retries are counted
        move.w (0xFFFFEC64).w,%d1
        add.w %d1,(0xFFFFEC62).w
        clr.w (0xFFFFEC64).w
        addq.w #1,(0xFFFFEC66).w
        at 0x27C2, SB_region_ab
L_0027C2:
        divu.w (0xFFFFEC4E).w,%d0
        move.w %d0,(0xFFFFEC80).w
        jsr (0xFFFFFB5A).w
        jsr (0xFFFFFB4E).w
        move.l (%sp)+,(0xFFFFC374).w
        clr.w (0xFFFFEC3A).w
        at 0x2814, SB_region_ab
L_002814:
        jsr (0x00002E06).w
        move.w #3,(0xFFFFEC30).w
        tst.w %d0
        bne.w L_00270E
        rts

| rom_002826
        at 0x2826, SB_region_ab
L_002826:
        move.w #1,(0xFFFFEC7C).w
        lea (0xFFFFEC94).w,%a1
        move.w #0x0200,(%a1)+
        move.b (0xFFFFEC3D).w,(%a1)+
        move.b (0xFFFFEC81).w,(%a1)+
| eight bytes: the ROM's idle pattern while nothing is being sent, else the next ones from $FFF960
        lea (0x4E8E).w,%a2
        tst.w (0xFFFFEC70).w
        beq.s 1f
        lea (0xFFFFF960).w,%a2
        adda.w (0xFFFFEC48).w,%a2
        1: moveq #7,%d1
        2: move.b (%a2)+,(%a1)+
        dbf %d1,2b
        move.w (0xFFFFEC32).w,%d0
        add.w %d0,(0xFFFFEC48).w
        sub.w %d0,(0xFFFFEC4A).w
        addq.l #1,(0xFFFFEC42).w
        jsr (0x00005C2C).w
        clr.w (0xFFFFEC78).w
        move.w #900,(0xFFFFEC7E).w
        move.w #4,(0xFFFFEC30).w
        rts

| rom_0028F2: waits while a message goes out; a record for us (or the other side giving up) ends the exchange
| through rom_00298A; when the count at $FFEC7E runs out the message is sent again.
        at 0x28F2, SB_region_ab
L_0028F2:
        tst.w (0xFFFFEC70).w
        bne.s 9f
        subq.w #1,(0xFFFFEC7E).w
        move.b (0xFFFFEC3D).w,%d1
        move.w (0xFFFFEC7C).w,%d2
        jsr (0x00002650).w
        beq.s 3f
        jsr (0x0000266E).w
        bne.s 1f
        jsr (0x0000298A).w
        bra.s 9f
        1: tst.w (0xFFFFEC66).w
        beq.s 3f
        jsr (0x0000298A).w
        bra.s 9f
        3: tst.w (0xFFFFEC7E).w
        bne.s 9f
        jsr (0x0000266E).w
        jsr (0x00002730).w
        move.w (0xFFFFEC68).w,%d0
        add.w %d0,(0xFFFFEC74).w
        clr.w (0xFFFFEC62).w
        clr.w (0xFFFFEC64).w
        move.w #900,(0xFFFFEC7E).w
        addq.w #1,(0xFFFFEC78).w
        addq.w #1,(0xFFFFEC38).w
        move.w #1,(0xFFFFEC3A).w
        move.w #1,(0xFFFFEC70).w
        move.w #3,(0xFFFFEC30).w
        tst.w %d0
        bne.w L_00270E
        9: rts

| rom_00298A
        at 0x298A, SB_region_ab
L_00298A:
        clr.w (0xFFFFEC30).w
        clr.w (0xFFFFEC3A).w
        tst.w (0xFFFFEC62).w
        beq.s 1f
        move.w #1,(0xFFFFEC3A).w
        1: clr.w (0xFFFFEC64).w
        clr.w (0xFFFFEC66).w
        clr.w (0xFFFFEC62).w
        addq.w #1,(0xFFFFEC3C).w
        move.w %d2,%d1
        bra.w L_002730

| rom_002C6C: with the gate word $FFFA6C set, three steps, then vector 85 in every case.
| 1. A number asked for in $FFBE30 (0 = none; the word is cleared) goes into the buffer, kind 0.
| 2. Every 60th pass the seconds count $FFBE34 goes up and the time within the hour goes into the buffer, kind 1.
| 3. A running countdown $FFBE36 that reaches 0 has rom_002D9E run.
        at 0x2C6C, SB_region_ab
L_002C6C:
        tst.w (0xFFFFFA6C).w
        beq.s L_002CE4
        move.w (0xFFFFBE30).w,%d0
        beq.s 1f
        clr.w (0xFFFFBE30).w
        ext.l %d0
        at 0x2C80, SB_region_ab
L_002C80:
        jsr (0x00002D08).w
        moveq #0,%d0
        at 0x2C86, SB_region_ab
L_002C86:
        bsr.s L_002CE8
        1: addq.w #1,(0xFFFFBE32).w
        cmpi.w #60,(0xFFFFBE32).w
        bcs.s 2f
        clr.w (0xFFFFBE32).w
        addq.w #1,(0xFFFFBE34).w
        moveq #0,%d0
        move.w (0xFFFFBE34).w,%d0
        at 0x2CA4, SB_region_ab
        divu.w #3600,%d0
        swap %d0
        at 0x2CB4, SB_region_ab
L_002CB4:
        bsr.s L_002D32
        moveq #1,%d0
        at 0x2CB8, SB_region_ab
L_002CB8:
        bsr.s L_002CE8
        2: tst.w (0xFFFFBE36).w
        beq.s L_002CE4
        subq.w #1,(0xFFFFBE36).w
        bne.s L_002CE4
        at 0x2CDA, SB_region_ab
L_002CDA:
        jsr (0x00002D9E).w
        at 0x2CE4, SB_region_ab
L_002CE4:
        jmp (0xFFFFFC6E).w

| rom_002CE8: the buffer's header (kind D0.w, six words, one more handed on, the cell word), then vector 24 with
| A3 = the buffer and D1 = its length; that routine returns to the caller.
        at 0x2CE8, SB_region_ab
L_002CE8:
        move.w %d0,(0xFFFFBE28).w
        move.w #6,(0xFFFFBE2A).w
        addq.w #1,(0xFFFFBE2C).w
        move.w (0xFFFFFFE4).w,(0xFFFFBE2E).w
        lea (0xFFFFBE46).w,%a3
        moveq #6,%d1
        at 0x2D04, SB_region_ab
L_002D04:
        jmp (0xFFFFFB00).w

| rom_002D08: the six digits of D0.w as codes $30-$39 into the buffer at $FFBE46.
        at 0x2D08, SB_region_ab
L_002D08:
        bsr.s L_002D6E
        lea (0xFFFFBE54).w,%a0
        lea (0xFFFFBE46).w,%a1
        moveq #5,%d2
        1: move.w (%a0)+,%d1
        addi.w #0x30,%d1
        move.w %d1,(%a1)+
        dbf %d2,1b
        rts

| rom_002D32: seconds D0.w as minutes x 100 + seconds, its digits as codes $40-$49 into the buffer.
        at 0x2D32, SB_region_ab
L_002D32:
        moveq #0,%d1
        move.w %d0,%d1
        at 0x2D36, SB_region_ab
        divu.w #60,%d1
        move.w %d1,%d0
        mulu.w #100,%d0
        swap %d1
        add.w %d1,%d0
        at 0x2D44, SB_region_ab
L_002D44:
        bsr.s L_002D6E
        lea (0xFFFFBE54).w,%a0
        lea (0xFFFFBE46).w,%a1
        moveq #5,%d2
        1: move.w (%a0)+,%d1
        addi.w #0x40,%d1
        move.w %d1,(%a1)+
        dbf %d2,1b
        rts

| rom_002D6E: the six decimal digits of D0.w, lowest first, stored from $FFBE5E down to $FFBE54.
        at 0x2D6E, SB_region_ab
L_002D6E:
        lea (0xFFFFBE60).w,%a0
        moveq #5,%d2
        1: moveq #0,%d1
        move.w %d0,%d1
        at 0x2D78, SB_region_ab
        divu.w #10,%d1
        move.w %d1,%d0
        swap %d1
        move.w %d1,-(%a0)
        dbf %d2,1b
        rts

| rom_002D9E: the cursor block from its store at $FFBE3E, vectors 42 and 30 with A0 at it; taken back into the
| store when its word $FFFFB2 comes back non-zero.
        at 0x2D9E, SB_region_ab
L_002D9E:
        move.l (0xFFFFBE3E).w,(0xFFFFFFB0).w
        move.l (0xFFFFBE42).w,(0xFFFFFFB4).w
        lea (0xFFFFFFB0).w,%a0
        at 0x2DB4, SB_region_ab
L_002DB4:
        jsr (0xFFFFFB6C).w
        at 0x2DB8, SB_region_ab
L_002DB8:
        jsr (0xFFFFFB24).w
        tst.w (0xFFFFFFB2).w
        beq.s 1f
        move.l (0xFFFFFFB0).w,(0xFFFFBE3E).w
        move.l (0xFFFFFFB4).w,(0xFFFFBE42).w
        1: rts

| rom_002E06
        at 0x2E06, SB_region_ab
L_002E06:
        movem.w %d0,-(%sp)
        tst.b (0xFFFFFF8A).w
        beq.s 1f
        at 0x2E12, SB_region_ab
L_002E12:
        jsr (0xFFFFFC68).w
        moveq #1,%d0
        1: movem.w (%sp)+,%d0
        rts

| rom_002E34
        at 0x2E34, SB_region_ab
L_002E34:
        move.w #0x2700,%sr
        at 0x2E38, SB_region_ab
L_002E38:
        movem.l %d0-%d7/%a0-%a6,-(%sp)
| the countdown of the link waits (rom_0050C2)
        tst.w (0xFFFFFF94).w
        beq.s 1f
        subq.w #1,(0xFFFFFF94).w
        1: nop
        at 0x2E48, SB_region_ab
L_002E48:
        jsr (0xFFFFFCF8).w
        at 0x2E4C, SB_region_ab
L_002E4C:
        jsr (0xFFFFFCFE).w
        at 0x2E50, SB_region_ab
L_002E50:
        lea 0xC00004,%a6
        move.w (0xFFFFFF96).w,%d0
        andi.w #0x000C,%d0
        at 0x2E5E, SB_region_ab
L_002E5E:
        jsr L_002E78(%pc,%d0.w)
        at 0x2E62, SB_region_ab
L_002E62:
        jsr (0xFFFFFBBA).w
        at 0x2E66, SB_region_ab
L_002E66:
        jsr (0xFFFFFCF2).w
        at 0x2E6A, SB_region_ab
L_002E6A:
        jsr (0xFFFFFC7A).w
        clr.w (0xFFFFFF96).w
        at 0x2E72, SB_region_ab
L_002E72:
        movem.l (%sp)+,%d0-%d7/%a0-%a6
        at 0x2E76, SB_region_ab
L_002E76:
        rte

| rom_002E78
        at 0x2E78, SB_region_ab
L_002E78:
        bra.w L_002E88

| rom_002E7C
        at 0x2E7C, SB_region_ab
L_002E7C:
        bra.w L_002E8A

| rom_002E88
        at 0x2E88, SB_region_ab
L_002E88:
        rts

| rom_002E8A
        at 0x2E8A, SB_region_ab
L_002E8A:
        jsr (0xFFFFFB96).w
        at 0x2E8E, SB_region_ab
L_002E8E:
        bsr.s L_002EC6
        at 0x2E90, SB_region_ab
L_002E90:
        bsr.s L_002EA4
        rts

| rom_002EA4: D0-D2 set to constants of its own before the second vector and before the jump.
        at 0x2EA4, SB_region_ab
L_002EA4:
        jsr (0xFFFFFC0E).w
        move.w #0x0100,%d0
        move.w #0x0200,%d1
        moveq #0,%d2
        at 0x2EB2, SB_region_ab
L_002EB2:
        jsr (0xFFFFFB8A).w
        move.w #0x0300,%d0
        move.w #0x0400,%d1
        move.w #0x0001,%d2
        at 0x2EC2, SB_region_ab
L_002EC2:
        jmp (0xFFFFFB90).w

| rom_002EC6: register 1 from its RAM copy with the display on, then the vertical scroll of planes A and B for
| the first two columns (the longs at $FFFFF0 and $FFFFF4) to VSRAM 0-7.
        at 0x2EC6, SB_region_ab
L_002EC6:
        move.w #0x8100,%d0
        move.b (0xFFFFFF71).w,%d0
        ori.b #0x40,%d0
        move.w %d0,(%a6)
        move.l #0x40000010,(%a6)
        move.l (0xFFFFFFF0).w,-4(%a6)
        move.l (0xFFFFFFF4).w,-4(%a6)
        at 0x2EE8, SB_region_ab
L_002EE8:
        jsr (0xFFFFFC9E).w
        rts

| rom_002EFE
        at 0x2EFE, SB_region_ab
L_002EFE:
        move.w #0x2700,%sr
        movem.l %d0-%d7/%a0-%a6,-(%sp)
        at 0x2F06, SB_region_ab
L_002F06:
        jsr (0xFFFFFCF8).w
        at 0x2F0A, SB_region_ab
L_002F0A:
        jsr (0xFFFFFCFE).w
        movem.l (%sp)+,%d0-%d7/%a0-%a6
        rte

| rom_002F14
        at 0x2F14, SB_region_ab
L_002F14:
        rte

| rom_002F16
        at 0x2F16, SB_region_ab
L_002F16:
        movem.w %d0-%d2,-(%sp)
        move.w #0x400,%d0
        at 0x2F1E, SB_region_ab
L_002F1E:
        bsr.s L_002F3C
        movem.w (%sp)+,%d0-%d2
        addi.w #0x400,%d2
        subi.w #0x400,%d0
        cmpi.w #0x400,%d0
        at 0x2F30, SB_region_ab
L_002F30:
        bls.s L_002F3C
        bra.s L_002F16

| rom_002F34
        at 0x2F34, SB_region_ab
L_002F34:
        moveq #0,%d1

| rom_002F36
        at 0x2F36, SB_region_ab
L_002F36:
        cmpi.w #0x400,%d0
        at 0x2F3A, SB_region_ab
L_002F3A:
        bhi.s L_002F16

| rom_002F3C
        at 0x2F3C, SB_region_ab
L_002F3C:
        lea 0xC00004,%a6
        subq.w #1,%d0
        swap %d1
        move.w #0x8F01,(%a6)
        move.w #0x9300,%d1
        move.b %d0,%d1
        move.w %d1,(%a6)
        move.w %d0,%d1
        lsr.w #8,%d1
        ori.w #0x9400,%d1
        move.w %d1,(%a6)
        swap %d1
        move.w #0x9780,(%a6)
        moveq #0,%d0
        move.w %d2,%d0
        lsl.l #2,%d0
        lsr.w #2,%d0
        swap %d0
        ori.l #0x40000080,%d0
        move.l %d0,(%a6)
        move.b %d1,-4(%a6)
        at 0x2F80, SB_region_ab
L_002F80:
        jsr (0xFFFFFB96).w
        move.w #0x8F02,(%a6)
        rts

| rom_002F8A
        at 0x2F8A, SB_region_ab
L_002F8A:
        movem.w %d0-%d2,-(%sp)
        move.w #0x200,%d0
        at 0x2F92, SB_region_ab
L_002F92:
        bsr.s L_002FB2
        movem.w (%sp)+,%d0-%d2
        addi.w #0x200,%d1
        addi.w #0x200,%d2
        subi.w #0x200,%d0
        cmpi.w #0x200,%d0
        at 0x2FA8, SB_region_ab
L_002FA8:
        bls.s L_002FB2
        bra.s L_002F8A

| rom_002FAC
        at 0x2FAC, SB_region_ab
L_002FAC:
        cmpi.w #0x200,%d0
        bhi.s L_002F8A

| rom_002FB2
        at 0x2FB2, SB_region_ab
L_002FB2:
        lea 0xC00004,%a6
        swap %d1
        move.w #0x8F01,(%a6)
        move.w #0x9300,%d1
        move.b %d0,%d1
        move.w %d1,(%a6)
        move.w %d0,%d1
        lsr.w #8,%d1
        ori.w #0x9400,%d1
        move.w %d1,(%a6)
        swap %d1
        move.w #0x9500,%d0
        move.b %d1,%d0
        move.w %d0,(%a6)
        move.w %d1,%d0
        lsr.w #8,%d0
        ori.w #0x9600,%d0
        move.w %d0,(%a6)
        move.w #0x97C0,(%a6)
        moveq #0,%d0
        move.w %d2,%d0
        lsl.l #2,%d0
        lsr.w #2,%d0
        swap %d0
        ori.l #0x400000C0,%d0
        move.l %d0,(%a6)
        at 0x3004, SB_region_ab
L_003004:
        jsr (0xFFFFFB96).w
        move.w #0x8F02,(%a6)
        rts

| rom_00300E
        at 0x300E, SB_region_ab
L_00300E:
        1: move.w (%a6),%d0
        andi.w #2,%d0
        bne.s 1b
        rts

| rom_003018
        at 0x3018, SB_region_ab
L_003018:
        swap %d0
        andi.l #0xFFFF,%d1
        lsl.l #2,%d1
        lsr.w #2,%d1
        swap %d1
        move.l %d1,(%a6)
        swap %d0
        subq.w #1,%d0
        lsr.w #2,%d0
        subq.l #4,%a6
        1: move.l (%a6),(%a0)+
        dbf %d0,1b
        addq.l #4,%a6
        rts

| rom_00303E
        at 0x303E, SB_region_ab
L_00303E:
        movem.w %d0-%d2,-(%sp)
        move.w #0x400,%d0
        at 0x3046, SB_region_ab
L_003046:
        bsr.s L_00306E
        movem.w (%sp)+,%d0-%d2
        addi.w #0x400,%d1
        addi.w #0x400,%d2
        subi.w #0x400,%d0
        cmpi.w #0x400,%d0
        at 0x305C, SB_region_ab
L_00305C:
        bls.s L_00306E
        bra.s L_00303E

| rom_003060
        at 0x3060, SB_region_ab
L_003060:
        bsr.s L_003076
        ori.w #0xC000,%d0
        at 0x3066, SB_region_ab
L_003066:
        bra.s L_0030C2

| rom_003068
        at 0x3068, SB_region_ab
L_003068:
        cmpi.w #0x400,%d0
        at 0x306C, SB_region_ab
L_00306C:
        bhi.s L_00303E

| rom_00306E
        at 0x306E, SB_region_ab
L_00306E:
        bsr.s L_003076
        ori.w #0x4000,%d0
        at 0x3074, SB_region_ab
L_003074:
        bra.s L_0030C2

| rom_003076
        at 0x3076, SB_region_ab
L_003076:
        lea 0xC00004,%a6
        lsr.w #1,%d0
        swap %d1
        move.w %d0,%d1
        andi.w #0xFF,%d0
        ori.w #0x9300,%d0
        move.w %d0,(%a6)
        lsr.w #8,%d1
        ori.w #0x9400,%d1
        move.w %d1,(%a6)
        swap %d1
        lsr.w #1,%d1
        move.w %d1,%d0
        andi.w #0xFF,%d0
        ori.w #0x9500,%d0
        move.w %d0,(%a6)
        lsr.w #8,%d1
        ori.w #0x9680,%d1
        move.w %d1,(%a6)
        move.w #0x977F,(%a6)
        moveq #0,%d0
        move.w %d2,%d0
        lsl.l #2,%d0
        lsr.w #2,%d0
        addi.l #0x00800000,%d0
        rts

| rom_0030C2
        at 0x30C2, SB_region_ab
L_0030C2:
        move.w %d0,(%a6)
        swap %d0
        move.w %d0,(0xFFFFFFAE).w
        move.w (0xFFFFFFAE).w,(%a6)
        rts

| rom_0030D0
        at 0x30D0, SB_region_ab
L_0030D0:
        moveq #0,%d1

| rom_0030D2
        at 0x30D2, SB_region_ab
L_0030D2:
        movem.l %d3/%a5,-(%sp)
        lea 0xC00004,%a6
        lea -4(%a6),%a5
        move.b %d1,%d3
        lsl.w #8,%d3
        move.b %d1,%d3
        move.w %d3,%d1
        swap %d3
        move.w %d1,%d3
        moveq #0,%d1
        move.w %d2,%d1
        lsl.l #2,%d1
        lsr.w #2,%d1
        swap %d1
        ori.l #0x40000000,%d1
        move.l %d1,(%a6)
        addq.w #3,%d0
        lsr.w #2,%d0
        move.w %d0,%d1
        lsr.w #3,%d1
        bra.s 2f
        1: move.l %d3,(%a5)
        move.l %d3,(%a5)
        move.l %d3,(%a5)
        move.l %d3,(%a5)
        move.l %d3,(%a5)
        move.l %d3,(%a5)
        move.l %d3,(%a5)
        move.l %d3,(%a5)
        2: dbf %d1,1b
        andi.w #7,%d0
        bra.s 4f
        3: move.l %d3,(%a5)
        4: dbf %d0,3b
        movem.l (%sp)+,%d3/%a5
        rts

| rom_003130: VRAM to VRAM in runs that stop at every 4 KiB boundary of the source and of the destination
        at 0x3130, SB_region_ab
L_003130:
        movem.l %d3-%d7/%a5,-(%sp)
        lsr.w #2,%d0
        lsr.w #2,%d1
        lsr.w #2,%d2
        move.l #0x00040000,%d5
        lea 0xC00004,%a6
        lea -4(%a6),%a5
        1: tst.w %d0
        beq.s 9f
        move.w #0x400,%d4
        move.w %d1,%d3
        andi.w #0x3FF,%d3
        sub.w %d3,%d4
        move.w #0x400,%d3
        move.w %d2,%d6
        andi.w #0x3FF,%d6
        sub.w %d6,%d3
        cmp.w %d4,%d3
        bcc.s 2f
        move.w %d3,%d4
        2: cmp.w %d0,%d4
        bls.s 3f
        move.w %d0,%d4
        3: moveq #0,%d6
        move.w %d1,%d6
        lsl.w #2,%d6
        lsl.l #2,%d6
        lsr.w #2,%d6
        swap %d6
        moveq #0,%d7
        move.w %d2,%d7
        lsl.w #2,%d7
        lsl.l #2,%d7
        lsr.w #2,%d7
        swap %d7
        ori.l #0x40000000,%d7
        sub.w %d4,%d0
        add.w %d4,%d1
        add.w %d4,%d2
        subq.w #1,%d4
        4: move.l %d6,(%a6)
        move.l (%a5),%d3
        move.l %d7,(%a6)
        move.l %d3,(%a5)
        add.l %d5,%d6
        add.l %d5,%d7
        dbf %d4,4b
        bra.s 1b
        9: movem.l (%sp)+,%d3-%d7/%a5
        rts

| rom_0031B8
        at 0x31B8, SB_region_ab
L_0031B8:
        movem.l %a0/%a5,-(%sp)
        lea 0xC00004,%a6
        lea -4(%a6),%a5
        swap %d1
        move.w #0xFFFF,%d1
        swap %d1
        movea.l %d1,%a0
        moveq #0,%d1
        move.w %d2,%d1
        lsl.l #2,%d1
        lsr.w #2,%d1
        swap %d1
        ori.l #0xC0000000,%d1
        move.l %d1,(%a6)
        bra.s L_00320E

| rom_0031E4
        at 0x31E4, SB_region_ab
L_0031E4:
        movem.l %a0/%a5,-(%sp)
        lea 0xC00004,%a6
        lea -4(%a6),%a5
        swap %d1
        move.w #0xFFFF,%d1
        swap %d1
        movea.l %d1,%a0
        moveq #0,%d1
        move.w %d2,%d1
        lsl.l #2,%d1
        lsr.w #2,%d1
        swap %d1
        ori.l #0x40000000,%d1
        move.l %d1,(%a6)

| rom_00320E
        at 0x320E, SB_region_ab
L_00320E:
        addq.w #3,%d0
        lsr.w #2,%d0
        move.w %d0,%d1
        lsr.w #3,%d1
        bra.s 2f
        1: move.l (%a0)+,(%a5)
        move.l (%a0)+,(%a5)
        move.l (%a0)+,(%a5)
        move.l (%a0)+,(%a5)
        move.l (%a0)+,(%a5)
        move.l (%a0)+,(%a5)
        move.l (%a0)+,(%a5)
        move.l (%a0)+,(%a5)
        2: dbf %d1,1b
        andi.w #7,%d0
        bra.s 4f
        3: move.l (%a0)+,(%a5)
        4: dbf %d0,3b
        movem.l (%sp)+,%a0/%a5
        rts

| rom_00323E
        at 0x323E, SB_region_ab
L_00323E:
        moveq #15,%d1
        lea (0xFFFFC380).w,%a1
        1: move.l #0x4EF900FF,(%a1)+
        move.w (%a0)+,(%a1)+
        dbf %d1,1b
        rts

| rom_003252
        at 0x3252, SB_region_ab
L_003252:
        jsr (0xFFFFFC14).w
        lea (0xFFFFFF83).w,%a0
        move.w (0xFFFFFF8E).w,%d0
        moveq #14,%d1
        moveq #6,%d2
        1: btst %d1,%d0
        sne (%a0)+
        subq.w #1,%d1
        dbf %d2,1b
        moveq #6,%d1
        moveq #2,%d2
        2: btst %d1,%d0
        sne (%a0)+
        subq.w #1,%d1
        dbf %d2,2b
        andi.b #0x70,%d0
        sne (%a0)+
        tst.b (0xFFFFFF87).w
        beq.s 3f
        clr.b (0xFFFFFF86).w
        3: rts

| rom_00328C
        at 0x328C, SB_region_ab
L_00328C:
        jsr (0xFFFFFC3E).w
        lea (0xFFFFFF8E).w,%a0
        lea 0xA10003,%a1
        at 0x329A, SB_region_ab
L_00329A:
        bsr.s L_0032A4
        addq.l #2,%a1
        at 0x329E, SB_region_ab
L_00329E:
        bsr.s L_0032A4
        at 0x32A0, SB_region_ab
L_0032A0:
        jmp (0xFFFFFC44).w

| rom_0032A4
        at 0x32A4, SB_region_ab
L_0032A4:
        move.b #0,(%a1)
        nop
        nop
        move.b (%a1),%d0
        andi.b #0x30,%d0
        lsl.b #2,%d0
        move.b #0x40,(%a1)
        nop
        nop
        move.b (%a1),%d1
        andi.b #0x3F,%d1
        or.b %d1,%d0
        not.b %d0
        move.b (%a0),%d1
        eor.b %d0,%d1
        and.b %d0,%d1
        move.b %d0,(%a0)+
        move.b %d1,(%a0)+
        rts

| rom_0032D4
        at 0x32D4, SB_region_ab
L_0032D4:
        lea (0x3300).w,%a1
        bra.s L_0032DE

| rom_0032DA
        at 0x32DA, SB_region_ab
L_0032DA:
        lea (0x32EC).w,%a1

| rom_0032DE
        at 0x32DE, SB_region_ab
L_0032DE:
        lea (0xFFFFFF70).w,%a2
        moveq #18,%d7
        1: move.b (%a1)+,(%a2)+
        dbf %d7,1b
        rts

| data
        at 0x32EC, SB_region_ab
L_0032EC:
        .byte 0x04,0x34,0x30,0x3C,0x07,0x6C,0x00,0x00,0x00,0x00,0xFF,0x00,0x81,0x37,0x00,0x02,0x01,0x00,0x00

| data
        at 0x3300, SB_region_ab
L_003300:
        .byte 0x04,0x74,0x30,0x3C,0x07,0x6C,0x00,0x00,0x00,0x00,0xFF,0x00,0x81,0x37,0x00,0x02,0x01,0x00,0x00

| rom_003314
        at 0x3314, SB_region_ab
L_003314:
        lea (0xFFFFFF70).w,%a1
        lea 0xC00004,%a6
        move.w #0x8000,%d7
        1: move.w %d7,%d0
        move.b (%a1)+,%d0
        move.w %d0,(%a6)
        addi.w #0x100,%d7
        cmpi.w #0x9300,%d7
        bcs.s 1b
        rts

| rom_003334
        at 0x3334, SB_region_ab
L_003334:
        move.w #0xA800,%d2
        move.w #0x5800,%d0
        at 0x333C, SB_region_ab
L_00333C:
        jsr (0xFFFFFB72).w
        clr.l (0xFFFFFFA4).w
        clr.l (0xFFFFFFA8).w
        lea (0xFFFFF550).w,%a6
        moveq #0,%d7
        move.w #159,%d6
        1: move.l %d7,(%a6)+
        dbf %d6,1b
        rts

| rom_00335A
        at 0x335A, SB_region_ab
L_00335A:
        lea 0xC00004,%a2
        lea 0xC00000,%a3
        move.l #0x00800000,%d7
        1: move.l %d0,(%a2)
        move.w %d1,%d4
        2: move.w (%a1)+,(%a3)
        dbf %d4,2b
        add.l %d7,%d0
        dbf %d2,1b
        rts

| rom_00337E
        at 0x337E, SB_region_ab
L_00337E:
        move.w #128,%d4
        1: movea.l %a2,%a3
        adda.w %d4,%a2
        move.w %d1,%d3
        2: move.w (%a1)+,(%a3)+
        dbf %d3,2b
        dbf %d2,1b
        rts

| rom_003394
        at 0x3394, SB_region_ab
L_003394:
        lea 0xC00004,%a2
        lea 0xC00000,%a3
        move.l #0x00800000,%d5
        1: move.l %d0,(%a2)
        move.w %d1,%d3
        2: move.w %d4,(%a3)
        dbf %d3,2b
        add.l %d5,%d0
        dbf %d2,1b
        rts

| rom_0033B8
        at 0x33B8, SB_region_ab
L_0033B8:
        lea 0xC00004,%a2
        lea 0xC00000,%a3
        move.l #0x00800000,%d7
        1: move.l %d0,(%a2)
        move.w %d1,%d4
        2: move.w (%a3),(%a1)+
        dbf %d4,2b
        add.l %d7,%d0
        dbf %d2,1b
        rts

| rom_0033DC
        at 0x33DC, SB_region_ab
L_0033DC:
        lsl.w #5,%d0

| rom_0033DE
        at 0x33DE, SB_region_ab
L_0033DE:
        moveq #0,%d1
        move.w %d0,%d1
        lsl.l #2,%d1
        lsr.w #2,%d1
        swap %d1
        ori.l #0x40000000,%d1
        move.l %d1,0xC00004
        rts

| rom_0033F8
        at 0x33F8, SB_region_ab
L_0033F8:
        lsl.w #5,%d0

| rom_0033FA
        at 0x33FA, SB_region_ab
L_0033FA:
        moveq #0,%d1
        move.w %d0,%d1
        lsl.l #2,%d1
        lsr.w #2,%d1
        swap %d1
        move.l %d1,0xC00004
        rts

| rom_003410
        at 0x3410, SB_region_ab
L_003410:
        movem.l %d1-%d5/%d7/%a2-%a3,-(%sp)
        lea 0xC00004,%a2
        lea 0xC00000,%a3
        move.l #0x00800000,%d7
        1: move.l %d0,(%a2)
        move.w %d1,%d4
        2: move.w (%a1)+,%d5
        add.w %d3,%d5
        move.w %d5,(%a3)
        dbf %d4,2b
        add.l %d7,%d0
        dbf %d2,1b
        movem.l (%sp)+,%d1-%d5/%d7/%a2-%a3
        rts

| rom_003440
        at 0x3440, SB_region_ab
L_003440:
        move.w (0xFFFFFF98).w,(0xFFFFFF96).w
        at 0x3446, SB_region_ab
L_003446:
        1: tst.w (0xFFFFFF96).w
        bne.s 1b
        rts

| rom_00344E: generator step, x' = 5x + $3619 from a fixed seed when the state is zero; D0.w = high word.
        at 0x344E, SB_region_ab
L_00344E:
        move.l (0xFFFFFFCA).w,%d1
        bne.s 1f
        move.l #0x2A6D365B,%d1
        1: move.l %d1,%d0
        lsl.l #2,%d1
        add.l %d0,%d1
        addi.l #0x3619,%d1
        move.l %d1,(0xFFFFFFCA).w
        move.l %d1,%d0
        swap %d0
        rts

| rom_003474: $FFF860 to $FFF7E0 scaled by level/64 field by field (level 64: a plain copy); D0.w = level.
        at 0x3474, SB_region_ab
L_003474:
        movem.l %d2-%d5,-(%sp)
        moveq #64,%d0
        cmp.w %d0,%d2
        bcs.s 1f
        move.w %d0,%d2
        cmp.w %d0,%d3
        bcc.s 1f
        sub.w %d3,%d2
        1: lea (0xFFFFF7E0).w,%a0
        lea (0xFFFFF860).w,%a1
        cmp.w %d0,%d2
        bne.s 3f
        moveq #31,%d4
        2: move.l (%a1)+,(%a0)+
        dbf %d4,2b
        bra.s 5f
        3: moveq #63,%d5
        4: move.w (%a1)+,%d3
        move.w %d3,%d0
        andi.w #0x0F00,%d0
        mulu.w %d2,%d0
        lsr.l #6,%d0
        andi.w #0x0F00,%d0
        move.w %d3,%d4
        andi.w #0x00F0,%d4
        mulu.w %d2,%d4
        lsr.l #6,%d4
        andi.w #0x00F0,%d4
        or.w %d4,%d0
        andi.w #0x000F,%d3
        mulu.w %d2,%d3
        lsr.l #6,%d3
        or.w %d3,%d0
        move.w %d0,(%a0)+
        dbf %d5,4b
        5: move.w %d2,%d0
        movem.l (%sp)+,%d2-%d5
        rts

| rom_0034DA: the words of $FFF860 selected by the 64-bit mask $FFFFB8:$FFFFBC (first word = top bit) to
| $FFF7E0; nothing for D0.w = 64.
        at 0x34DA, SB_region_ab
L_0034DA:
        cmpi.w #64,%d0
        beq.s 9f
        lea (0xFFFFF860).w,%a0
        lea (0xFFFFF7E0).w,%a1
        movem.l (0xFFFFFFB8).w,%d0-%d1
        moveq #63,%d7
        1: roxl.l #1,%d1
        roxl.l #1,%d0
        bcc.s 2f
        move.w (%a0)+,(%a1)+
        bra.s 3f
        2: addq.l #2,%a0
        addq.l #2,%a1
        3: dbf %d7,1b
        9: rts

| rom_003504
        at 0x3504, SB_region_ab
L_003504:
        lea (0xFFFFF7E0).w,%a0
        lea (0xFFFFF860).w,%a1
        moveq #31,%d0
        1: move.l (%a0),(%a1)+
        clr.l (%a0)+
        dbf %d0,1b
        rts

| rom_003518
        at 0x3518, SB_region_ab
L_003518:
        btst #0,0xA11100
        sne (0xFFFFFFC8).w
        beq.s L_003544

| rom_003526
        at 0x3526, SB_region_ab
L_003526:
        movem.w %d0,-(%sp)
        move.w #0x0100,0xA11100
        moveq #15,%d0
        1: btst #0,0xA11100
        dbeq %d0,1b
        movem.w (%sp)+,%d0

| rom_003544
        at 0x3544, SB_region_ab
L_003544:
        rts

| rom_003546
        at 0x3546, SB_region_ab
L_003546:
        tst.b (0xFFFFFFC8).w
        beq.s L_003554

| rom_00354C
        at 0x354C, SB_region_ab
L_00354C:
        move.w #0x0000,0xA11100

| rom_003554
        at 0x3554, SB_region_ab
L_003554:
        rts

| rom_003556
        at 0x3556, SB_region_ab
L_003556:
        move.w #0x0000,0xA11200
        at 0x355E, SB_region_ab
L_00355E:
        bsr.s L_00356C
        at 0x3560, SB_region_ab
L_003560:
        bsr.s L_00356C
        at 0x3562, SB_region_ab
L_003562:
        bsr.s L_00356C
        move.w #0x0100,0xA11200

| rom_00356C
        at 0x356C, SB_region_ab
L_00356C:
        rts

| rom_00356E
        at 0x356E, SB_region_ab
L_00356E:
        movem.l %d0-%d3/%a0-%a1,-(%sp)
        at 0x3572, SB_region_ab
L_003572:
        jsr (0xFFFFFC32).w
        lea 0xA00000,%a1
        adda.w %d1,%a1
        1: move.b (%a0)+,%d1
        moveq #15,%d3
        2: move.b %d1,(%a1)
        cmp.b (%a1),%d1
        beq.s 3f
        dbf %d3,2b
        bra.s L_0035A0
        3: addq.l #1,%a1
        dbf %d0,1b
        lsr.w #1,%d2
        bcc.s 4f
        at 0x3598, SB_region_ab
L_003598:
        jsr (0xFFFFFC4A).w
        4: lsr.w #1,%d2
        bcs.s 6f
        at 0x35A0, SB_region_ab
L_0035A0:
        jsr (0xFFFFFC38).w
        6: movem.l (%sp)+,%d0-%d3/%a0-%a1
        rts

| rom_0035AA
        at 0x35AA, SB_region_ab
L_0035AA:
        jsr (0xFFFFFC32).w
        at 0x35AE, SB_region_ab
L_0035AE:
        jsr (0xFFFFFC4A).w
        at 0x35B2, SB_region_ab
L_0035B2:
        jsr (0xFFFFFC56).w
        move.w #3,%d0
        move.w #0,%d1
        moveq #0,%d2
        lea (0x35DE).w,%a0
        at 0x35C4, SB_region_ab
L_0035C4:
        jsr (0xFFFFFC50).w
        moveq #3,%d0
        move.w #0x1C00,%d1
        moveq #0,%d2
        lea L_0035DE(%pc),%a0
        at 0x35D4, SB_region_ab
L_0035D4:
        jsr (0xFFFFFC50).w
        clr.w (0xFFFFFFA2).w
        rts

| data
        at 0x35DE, SB_region_ab
L_0035DE:
        .byte 0xF3,0x18,0xFE,0x00,0x00,0x00,0x00,0x00,0x00,0x00

| rom_0035E8
        at 0x35E8, SB_region_ab
L_0035E8:
        movem.l %d1/%a0,-(%sp)
        at 0x35EC, SB_region_ab
L_0035EC:
        jsr (0xFFFFFC32).w
        lea 0xA01C04,%a0
        moveq #0,%d1
        move.b %d1,(%a0)+
        move.b %d1,(%a0)+
        move.b %d1,(%a0)+
        move.b %d1,(%a0)+
        move.b %d0,1(%a0)
        at 0x3604, SB_region_ab
L_003604:
        jsr (0xFFFFFC38).w
        movem.l (%sp)+,%d1/%a0
        rts

| rom_00360E
        at 0x360E, SB_region_ab
L_00360E:
        movea.w (0xFFFFFFA2).w,%a0
        cmpa.w #8,%a0
        bcc.s 1f
        move.b %d0,-0x66(%a0)
        addq.w #1,(0xFFFFFFA2).w
        1: rts

| rom_003622
        at 0x3622, SB_region_ab
L_003622:
        movea.w (0xFFFFFFA2).w,%a0
        move.w %a0,%d0
        beq.s 6f
        move.b -0x67(%a0),%d0
        subq.w #1,(0xFFFFFFA2).w
        at 0x3632, SB_region_ab
L_003632:
        jsr (0xFFFFFC32).w
        tst.b 0xA01C09
        bne.s 1f
        move.b %d0,0xA01C09
        bra.s 5f
        1: tst.b 0xA01C0A
        bne.s 2f
        move.b %d0,0xA01C0A
        bra.s 5f
        2: tst.b 0xA01C0B
        bne.s 5f
        move.b %d0,0xA01C0B
        at 0x3664, SB_region_ab
L_003664:
        5: jsr (0xFFFFFC38).w
        at 0x3668, SB_region_ab
L_003668:
        6: jmp (0xFFFFFC74).w

| rom_00366C
        at 0x366C, SB_region_ab
L_00366C:
        move.w #0x1FFF,%d0
        lea 0xA00000,%a0
        1: moveq #15,%d1
        2: move.b #0,(%a0)
        tst.b (%a0)
        dbeq %d1,2b
        addq.l #1,%a0
        dbf %d0,1b
        rts

| rom_00368A
        at 0x368A, SB_region_ab
L_00368A:
        movem.w %d1,-(%sp)
        at 0x368E, SB_region_ab
L_00368E:
        jsr (0xFFFFFC32).w
        move.b 0xA01C09,%d1
        at 0x3698, SB_region_ab
L_003698:
        jsr (0xFFFFFC38).w
        cmp.b %d0,%d1
        movem.w (%sp)+,%d1
        rts

| rom_0036A4: unpacks to the VDP data port; rom_0036B6: to A4 on. Input at A0: a header word (bit 15: the
| values complemented; bits 14-0: the number of rows), the code description for rom_00375A, then the codes. The
| RAM vectors $FFFA94/$FFFA9A/$FFFAA0/$FFFAA6 are the bit window's start/look/consume/read. Each full row of eight
| 4-bit values (the first in bits 31-28 of D4) goes to the continuation at A3, which writes it and goes back into
| the loop at $003716 for the next row (D3 = 8 again, the repeats still due in D0); after the last row it pops
| the registers and returns. rom_0036C0 itself never returns.
        at 0x36A4, SB_region_ab
L_0036A4:
        movem.l %d0-%d7/%a0-%a1/%a3-%a5,-(%sp)
        lea 0xC00000,%a4
        lea (0x372A).w,%a3
        bra.s L_0036C0

| rom_0036B6
        at 0x36B6, SB_region_ab
L_0036B6:
        movem.l %d0-%d7/%a0-%a1/%a3-%a5,-(%sp)
        lea (0x00003740).l,%a3

| rom_0036C0: a window byte of %11111111 escapes to an inline run (3 bits repeats - 1, 4 bits value); any
| other byte selects its code-table word (code length, repeats - 1, value).
        at 0x36C0, SB_region_ab
L_0036C0:
        move.w (%a0)+,%d2
        bpl.s 1f
        lea 10(%a3),%a3
        1: lea (0xFFFFE630).w,%a1
        moveq #8,%d3
        moveq #0,%d4
        andi.w #0x7FFF,%d2
        at 0x36D8, SB_region_ab
L_0036D8:
        jsr (0x0000375A).w
        at 0x36DC, SB_region_ab
L_0036DC:
        jsr (0xFFFFFA94).w
L_0036E0:
        moveq #8,%d0
        at 0x36E2, SB_region_ab
L_0036E2:
        jsr (0xFFFFFA9A).w
        cmpi.b #0xFF,%d1
        beq.s L_0036F4
        add.w %d1,%d1
        move.w 0(%a1,%d1.w),%d1
        bra.s 2f
        at 0x36F4, SB_region_ab
L_0036F4:
        jsr (0xFFFFFAA6).w
        moveq #7,%d0
        bra.s L_00371E
        2: move.w %d1,%d0
        lsr.w #8,%d0
        bra.s L_003724
        3: moveq #0x70,%d0
        and.b %d1,%d0
        lsr.b #4,%d0
        andi.w #15,%d1
        4: lsl.l #4,%d4
        or.b %d1,%d4
        subq.w #1,%d3
        bne.s 5f
        jmp (%a3)
L_003716:
        moveq #8,%d3
        5: dbf %d0,4b
        bra.s L_0036E0
        at 0x371E, SB_region_ab
L_00371E:
        jsr (0xFFFFFAA6).w
        moveq #0,%d0
        at 0x3724, SB_region_ab
L_003724:
        jsr (0xFFFFFAA0).w
        bra.s 3b

| rom_00372A, rom_003734 (complemented): the row to the data port at A4; rom_003740, rom_00374A: to (A4)+.
| Each counts the row and goes back into the unpacker's loop until the last one.
        at 0x372A, SB_region_ab
L_00372A:
        move.l %d4,(%a4)
        subq.w #1,%d2
        bne.s L_003716
        bra.s L_003752

| rom_003734
        at 0x3734, SB_region_ab
L_003734:
        not.l %d4
        move.l %d4,(%a4)
        subq.w #1,%d2
        bne.s L_003716
        bra.s L_003752

| rom_003740
        at 0x3740, SB_region_ab
L_003740:
        move.l %d4,(%a4)+
        subq.w #1,%d2
        bne.s L_003716
        bra.s L_003752

| rom_00374A
        at 0x374A, SB_region_ab
L_00374A:
        not.l %d4
        move.l %d4,(%a4)+
        subq.w #1,%d2
        bne.s L_003716
L_003752:
        movem.l (%sp)+,%d0-%d7/%a0-%a1/%a3-%a5
        rts

| rom_00375A: the code table at A1 from the description at (A0)+: a group byte $80 | value, then entries of
| two bytes ((repeats - 1) << 4 | length 1-8, code) up to the next group byte; $FF ends. Every table word
| whose index starts with the code gets length << 8 | (repeats - 1) << 4 | value.
        at 0x375A, SB_region_ab
L_00375A:
        move.b (%a0)+,%d0
        1: cmpi.b #0xFF,%d0
        beq.s 9f
        moveq #15,%d7
        and.w %d0,%d7
        2: move.b (%a0)+,%d0
        bmi.s 1b
        moveq #15,%d1
        and.w %d0,%d1
        andi.w #0x70,%d0
        or.w %d7,%d0
        moveq #8,%d5
        sub.w %d1,%d5
        lsl.w #8,%d1
        or.w %d1,%d0
        moveq #0,%d1
        move.b (%a0)+,%d1
        lsl.w %d5,%d1
        add.w %d1,%d1
        moveq #1,%d6
        lsl.w %d5,%d6
        subq.w #1,%d6
        3: move.w %d0,0(%a1,%d1.w)
        addq.w #2,%d1
        dbf %d6,3b
        bra.s 2b
        9: rts

| The bit window: D5.w holds D6.w valid bits (the next one highest, at bit D6 - 1), A0 the next byte; reads
| keep at least 9 bits in it. Writing, D5/D6 gather bits until a byte goes to (A0)+.
| rom_0037AC: writes the D0.w (up to 8) low bits of D1.
        at 0x37AC, SB_region_ab
L_0037AC:
        add.w %d0,%d0
        and.w L_003808(%pc,%d0.w),%d1
        lsr.w #1,%d0
        lsl.w %d0,%d5
        or.w %d1,%d5
        add.w %d0,%d6
        cmpi.w #8,%d6
        bls.s 1f
        subq.w #8,%d6
        move.w %d5,%d1
        lsr.w %d6,%d1
        move.b %d1,(%a0)+
        1: rts

| rom_0037D0: the bits still held, left-aligned in one last byte.
        at 0x37D0, SB_region_ab
L_0037D0:
        moveq #8,%d1
        sub.w %d6,%d1
        lsl.w %d1,%d5
        move.b %d5,(%a0)+
        moveq #0,%d6
        rts

| rom_0037DC: the window from the next two bytes.
        at 0x37DC, SB_region_ab
L_0037DC:
        move.b (%a0)+,%d5
        lsl.w #8,%d5
        move.b (%a0)+,%d5
        moveq #16,%d6
        rts

| rom_0037E6: D1 = the next D0.w bits (D0 up to 9), left in the window.
        at 0x37E6, SB_region_ab
L_0037E6:
        move.w %d5,%d1
        ror.w %d6,%d1
        rol.w %d0,%d1
        add.w %d0,%d0
        and.w L_003808(%pc,%d0.w),%d1
        lsr.w #1,%d0
        rts

| rom_0037F6: D1 = the next D0.w bits, taken from the window.
        at 0x37F6, SB_region_ab
L_0037F6:
        bsr.s L_0037E6
        ext.l %d1

| rom_0037FA: drops D0.w bits; below 9 left, one byte more (L_0037FA_fill, after rom_00382A).
        at 0x37FA, SB_region_ab
L_0037FA:
        sub.w %d0,%d6
        cmpi.w #8,%d6
        bls.w L_0037FA_fill
        rts

| $003808: masks of the field widths 0-16.
        at 0x3808, SB_region_ab
L_003808:
        .word 0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF
        .word 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF

| rom_00382A: D1 = the next field of A5.w bits: up to 8 through the read vector, 9-16 taken here.
        at 0x382A, SB_region_ab
L_00382A:
        move.w %a5,%d0
        cmpi.w #8,%d0
        bhi.s 2f
        jmp (0xFFFFFAA6).w
        2: cmp.w %d0,%d6
        bcc.s 3f
        lsl.l #8,%d5
        move.b (%a0)+,%d5
        addq.w #8,%d6
        3: sub.w %d0,%d6
        move.l %d5,%d1
        lsr.l %d6,%d1
        add.w %d0,%d0
        and.w L_003808(%pc,%d0.w),%d1
        cmpi.w #8,%d6
        bhi.s 4f
        lsl.w #8,%d5
        move.b (%a0)+,%d5
        addq.w #8,%d6
        4: rts

| The refill of rom_0037FA.
L_0037FA_fill:
        lsl.w #8,%d5
        move.b (%a0)+,%d5
        addq.w #8,%d6
        rts

| rom_003890: one bit per pixel to the VDP data port (step 0); rom_00389E: to A4 on (step 4). D1.w bytes from
| (A0)+, each one longword: bit n of the byte picks for pixel n (bits 31-28 first) the high nybble of D0.b when
| set, its low nybble when clear.
        at 0x3890, SB_region_ab
L_003890:
        movem.l %d0-%d6/%a0/%a4,-(%sp)
        lea 0xC00000,%a4
        moveq #0,%d5
        bra.s L_0038A4

| rom_00389E
        at 0x389E, SB_region_ab
L_00389E:
        movem.l %d0-%d6/%a0/%a4,-(%sp)
        moveq #4,%d5

| rom_0038A4
        at 0x38A4, SB_region_ab
L_0038A4:
        move.w %d0,%d6
        lsr.w #4,%d6
        andi.w #15,%d6
        andi.w #15,%d0
        bra.s 4f
        1: move.b (%a0)+,%d3
        moveq #7,%d4
        2: lsl.l #4,%d2
        lsr.b #1,%d3
        bcc.s 3f
        or.b %d6,%d2
        bra.s 5f
        3: or.b %d0,%d2
        5: dbf %d4,2b
        move.l %d2,(%a4)
        adda.l %d5,%a4
        4: dbf %d1,1b
        movem.l (%sp)+,%d0-%d6/%a0/%a4
        rts

| rom_0038D4: two bits per pixel from the 64-byte record D0.b & 63 of the table at $00A600, 32 longwords to
| A0 on (step 4); rom_0038E0: to the VDP data port after $FFFC9E with D0 = A0's low word (step 0).
        at 0x38D4, SB_region_ab
L_0038D4:
        movem.l %d1-%d5/%a1/%a6,-(%sp)
        movea.l %a0,%a6
        moveq #4,%d5
        bra.s L_0038F6

| rom_0038E0
        at 0x38E0, SB_region_ab
L_0038E0:
        movem.l %d1-%d5/%a1/%a6,-(%sp)
        lea 0xC00004,%a6
        move.w %a0,%d0
        at 0x38EE, SB_region_ab
L_0038EE:
        jsr (0xFFFFFC9E).w
        subq.l #4,%a6
        moveq #0,%d5

| rom_0038F6
        at 0x38F6, SB_region_ab
L_0038F6:
        andi.w #63,%d0
        lsl.w #6,%d0
        lea 0x0000A600,%a1
        adda.w %d0,%a1
        moveq #31,%d1
        1: move.w (%a1)+,%d2
        moveq #7,%d3
        2: lsl.l #4,%d4
        rol.w #2,%d2
        moveq #3,%d0
        and.w %d2,%d0
        or.b %d0,%d4
        dbf %d3,2b
        move.l %d4,(%a6)
        adda.l %d5,%a6
        dbf %d1,1b
        movem.l (%sp)+,%d1-%d5/%a1/%a6
        rts

| rom_00393E: blocks of runs from the stream at A5 unpacked into work RAM. $FFE62A = blocks - 1, $FFE62C = rows
| per run - 1. Block: fill byte, runs - 1, row pitch, destination offset (high byte first); its start and end
| offsets go to the word table at $FFEB30. Run: a control byte, bits 0-2 = bytes per row - 1, bit 3 set = every
| byte is the fill byte ($003A92), clear = the bytes follow in the stream ($003A8E); runs lie side by side.
        at 0x393E, SB_region_ab
L_00393E:
        movem.l %d2-%d7/%a1-%a4/%a6,-(%sp)
        movea.l %a5,%a0
        movem.w (0xFFFFE62A).w,%d6-%d7
        lea (0xFFFFEB30).w,%a4
        move.w %d6,%d1
        move.l %a0,%d0
        at 0x3952, SB_region_ab
L_003952:
        jsr (0xFFFFFA94).w
        moveq #0,%d0
        at 0x3958, SB_region_ab
L_003958:
        jsr (0xFFFFFAA0).w
        10: moveq #0,%d2
        move.b (%a0)+,%d2
        moveq #0,%d5
        move.b (%a0)+,%d5
        move.w %d5,%d0
        at 0x3966, SB_region_ab
L_003966:
        jsr (0xFFFFFA9A).w
        moveq #0,%d3
        move.b (%a0)+,%d3
        moveq #1,%d0
        move.w %d3,%d1
        at 0x3972, SB_region_ab
L_003972:
        jsr (0xFFFFFAA0).w
        moveq #2,%d0
        move.w %d2,%d1
        at 0x397A, SB_region_ab
L_00397A:
        jsr (0xFFFFFAA0).w
        moveq #-1,%d0
        move.b (%a0)+,%d0
        moveq #8,%d1
        lsl.w %d1,%d0
        move.b (%a0)+,%d0
        movea.l %d0,%a2
        move.w %d7,%d4
        addq.w #1,%d4
        mulu %d3,%d4
        move.w %a2,%d1
        move.w %d1,(%a4)+
        add.w %d4,%d1
        move.w %d1,(%a4)+
        move.l %a2,%d0
        at 0x39A0, SB_region_ab
L_0039A0:
        jsr (0xFFFFFA9A).w
        11: moveq #0,%d0
        move.b (%a0),%d0
        moveq #7,%d4
        and.w %d0,%d4
        move.w %d4,%d1
        addq.w #1,%d1
        movea.l %a2,%a3
        at 0x39B2, SB_region_ab
L_0039B2:
        jsr (0xFFFFFAA6).w
        btst #3,(%a0)
        beq.s 12f
        move.w %d2,%d0
        at 0x39BE, SB_region_ab
L_0039BE:
        jsr (0xFFFFFAA6).w
        12: moveq #3,%d0
        at 0x39C4, SB_region_ab
L_0039C4:
        jsr (0xFFFFFAA0).w
        lea (0x3A8E).w,%a1
        btst #3,(%a0)
        beq.s 13f
        lea (0x3A92).w,%a1
        13: addq.l #1,%a0
        lea 1(%a2,%d4.w),%a6
        move.w %d7,%d1
        bra.s 14f
        at 0x3A5E, SB_region_ab
        14: movea.l %a3,%a2
        move.w %d4,%d0
        at 0x3A62, SB_region_ab
L_003A62:
        15: jsr (%a1)
        dbf %d0,15b
        adda.w %d3,%a3
        dbf %d1,14b
        movea.l %a6,%a2
        dbf %d5,11b
        dbf %d6,10b
        movem.l (%sp)+,%d2-%d7/%a1-%a4/%a6
        rts
| $003A8E and $003A92: the two byte sources of the runs, reached only through A1.
        at 0x3A8E, SB_region_ab
        move.b (%a0)+,(%a2)+
        rts
        move.b %d2,(%a2)+
        rts

| rom_003A96: bands of tiles from the stream at A5 into tiles and name-table cells. Stream: bands - 1, the first
| cell word, the first row's name-table address (words high byte first), then 32 bytes per tile, two pixels a
| byte (high nybble first), unpacked to one byte per pixel into the buffer at A1. $FFE62A = tile rows per band - 1,
| $FFE626 = tiles across - 1. Every band but the last is converted inside the loop, the last one after it.
        at 0x3A96, SB_region_ab
L_003A96:
        movem.l %d2-%d7/%a1-%a4,-(%sp)
        moveq #0,%d7
        move.b (%a5)+,%d7
        moveq #0,%d6
        move.b (%a5)+,%d6
        lsl.w #8,%d6
        move.b (%a5)+,%d6
        moveq #0,%d0
        move.b (%a5)+,%d0
        lsl.w #8,%d0
        move.b (%a5)+,%d0
        movea.w %d0,%a3
        bra.s 2f
        at 0x3AF0, SB_region_ab
L_003AF0:
        1: bsr.s L_003B48
        bra.s 2f
        at 0x3B10, SB_region_ab
        2: move.w (0xFFFFE62A).w,%d3
        lea (0xFFFFE628).w,%a6
        move.w -(%a6),%d4
        move.w %d3,%d2
        addq.w #1,%d2
        move.w %d4,%d0
        addq.w #1,%d0
        mulu %d0,%d2
        lsl.l #5,%d2
        subq.l #1,%d2
        movea.l %a1,%a2
        3: move.b (%a5)+,%d0
        move.b %d0,%d1
        lsr.b #4,%d1
        move.b %d1,(%a2)+
        andi.b #15,%d0
        move.b %d0,(%a2)+
        dbf %d2,3b
        dbf %d7,1b
        at 0x3B40, SB_region_ab
L_003B40:
        bsr.s L_003B48
        movem.l (%sp)+,%d2-%d7/%a1-%a4
        rts

| rom_003B48: the band's pixels at A1 (64 bytes a tile, tile after tile) to the data port after $FFFC98 with
| D0 = the first cell word; D3 + 1 rows of D4 + 1 tiles, eight pixel rows each; then its cells.
        at 0x3B48, SB_region_ab
L_003B48:
        lea 0xC00004,%a6
        lea 0xC00000,%a4
        move.w %d6,%d0
        at 0x3B56, SB_region_ab
L_003B56:
        jsr (0xFFFFFC98).w
        movea.l %a1,%a2
        move.w %d3,%d1
        bra.s 1f
        at 0x3B80, SB_region_ab
        1: move.w %d4,%d2
        2: moveq #7,%d5
        at 0x3B84, SB_region_ab
L_003B84:
        3: bsr.s L_003B9C
        at 0x3B86, SB_region_ab
L_003B86:
        bsr.s L_003B9C
        dbf %d5,3b
        dbf %d2,2b
        dbf %d1,1b
        bra.s L_003BAE

| rom_003B9C: four pixel bytes from (A2)+ packed into one word to the data port (the first in the top nybble).
        at 0x3B9C, SB_region_ab
L_003B9C:
        move.b (%a2)+,%d0
        lsl.w #4,%d0
        or.b (%a2)+,%d0
        lsl.w #4,%d0
        or.b (%a2)+,%d0
        lsl.w #4,%d0
        or.b (%a2)+,%d0
        move.w %d0,(%a4)
        rts

| rom_003BAE: the band's cells, D6 on, D4 + 1 to a row; before each row $FFFC9E with D0 = the row's name-table
| address (A3), which then steps by the word at $FFFFE2.
        at 0x3BAE, SB_region_ab
L_003BAE:
        move.w %d3,%d1
        bra.s 1f
        at 0x3BC8, SB_region_ab
        1: move.w %a3,%d0
        move.w %d4,%d2
        at 0x3BCC, SB_region_ab
L_003BCC:
        jsr (0xFFFFFC9E).w
        2: move.w %d6,(%a4)
        addq.w #1,%d6
        dbf %d2,2b
        adda.w (0xFFFFFFE2).w,%a3
        dbf %d1,1b
        rts

| rom_003BE2: expands word runs from A0 to (A1)+. Header: a byte (width of the inline fields, kept in A5), a
| spare byte, the counting word (A2) and the fixed word (A4); then, through the bit window of the RAM vectors
| $FFFA94 (start), $FFFA9A (look) and $FFFAA6 (read), codes of 2 or 3 bits each with a 4-bit count n.
        at 0x3BE2, SB_region_ab
L_003BE2:
        movem.l %d0-%d7/%a1-%a5,-(%sp)
        moveq #0,%d0
        move.b (%a0)+,%d0
        movea.w %d0,%a5
        addq.l #1,%a0
        movea.w (%a0)+,%a2
        movea.w (%a0)+,%a4
        at 0x3C02, SB_region_ab
L_003C02:
        jsr (0xFFFFFA94).w

| rom_003C06: the slot from the code's first three bits (a 2-bit code's third bit is its count's first, so
| slots 0/1 and 2/3 are pairs); D2 = n.
        at 0x3C06, SB_region_ab
L_003C06:
        moveq #7,%d0
        at 0x3C08, SB_region_ab
L_003C08:
        jsr (0xFFFFFA9A).w
        move.w %d1,%d3
        lsr.w #3,%d3
        andi.w #0x0E,%d3
        lsr.w #6,%d1
        moveq #6,%d0
        add.w %d1,%d0
        at 0x3C1A, SB_region_ab
L_003C1A:
        jsr (0xFFFFFAA6).w
        moveq #15,%d2
        and.w %d1,%d2
        move.w %d3,%d1
        jmp L_003C76(%pc,%d1.w)

| rom_003C2A: n + 1 words counting up from A2.
        at 0x3C2A, SB_region_ab
L_003C2A:
        move.w %a2,(%a1)+
        addq.w #1,%a2
        dbf %d2,L_003C2A
        bra.s L_003C06

| rom_003C34: n + 1 copies of A4.
        at 0x3C34, SB_region_ab
L_003C34:
        move.w %a4,(%a1)+
        dbf %d2,L_003C34
        bra.s L_003C06

| rom_003C3C: n + 1 copies of one inline field.
        at 0x3C3C, SB_region_ab
L_003C3C:
        jsr (0x0000382A).w
        1: move.w %d1,(%a1)+
        dbf %d2,1b
        bra.s L_003C06

| rom_003C48: n + 1 words counting up from one inline field.
        at 0x3C48, SB_region_ab
L_003C48:
        jsr (0x0000382A).w
        1: move.w %d1,(%a1)+
        addq.w #1,%d1
        dbf %d2,1b
        bra.s L_003C06

| rom_003C56: n + 1 words counting down from one inline field.
        at 0x3C56, SB_region_ab
L_003C56:
        jsr (0x0000382A).w
        1: move.w %d1,(%a1)+
        subq.w #1,%d1
        dbf %d2,1b
        bra.s L_003C06

| rom_003C64: n = 15 ends; otherwise n + 1 inline fields.
        at 0x3C64, SB_region_ab
L_003C64:
        cmpi.w #15,%d2
        beq.s L_003C86
        at 0x3C6A, SB_region_ab
L_003C6A:
        jsr (0x0000382A).w
        move.w %d1,(%a1)+
        dbf %d2,L_003C6A
        bra.s L_003C06

| rom_003C76
        at 0x3C76, SB_region_ab
L_003C76:
        bra.s L_003C2A

| rom_003C78
        at 0x3C78, SB_region_ab
L_003C78:
        bra.s L_003C2A

| rom_003C7A
        at 0x3C7A, SB_region_ab
L_003C7A:
        bra.s L_003C34

| rom_003C7C
        at 0x3C7C, SB_region_ab
L_003C7C:
        bra.s L_003C34

| rom_003C7E
        at 0x3C7E, SB_region_ab
L_003C7E:
        bra.s L_003C3C

| rom_003C80
        at 0x3C80, SB_region_ab
L_003C80:
        bra.s L_003C48

| rom_003C82
        at 0x3C82, SB_region_ab
L_003C82:
        bra.s L_003C56

| rom_003C84
        at 0x3C84, SB_region_ab
L_003C84:
        bra.s L_003C64

| rom_003C86
        at 0x3C86, SB_region_ab
L_003C86:
        movem.l (%sp)+,%d0-%d7/%a1-%a5
        rts

| Records at $FFC170, 32 bytes each: +0 id (0 = free), +2 column and +4 row of the cell word, +6 row count,
| +8 words per row, +10 first row's VDP value, +12 frame path flag, +14 count, +16 limit, +18 first data word,
| +20 position reached and +22 times drawn (by rom_003E7C), +24 edge rows skipped (rom_003F6A), +26-+31 spare.

| rom_003C9E: A2 = $FFC170 + 32 x D1.w, D1 as it was
        at 0x3C9E, SB_region_ab
L_003C9E:
        rol.w #5,%d1
        lea (0xFFFFC170).w,%a2
        adda.w %d1,%a2
        ror.w #5,%d1
        rts

| rom_003CAA: A5 = $FFC070 + 16 x D1.w, D1 the product
        at 0x3CAA, SB_region_ab
L_003CAA:
        mulu.w #16,%d1
        lea (0xFFFFC070).w,%a5
        adda.w %d1,%a5
        rts

| rom_003CB8: after vector 20, vector 3 with A0 = the table below, A4 = $FFC070, D0 = the cell word,
| D1 = twice its low byte, D2 = the cell word's low byte
        at 0x3CB8, SB_region_ab
L_003CB8:
        jsr (0xFFFFFAE8).w
        lea (0x3CE8).w,%a0
        lea (0xFFFFC070).w,%a4
        moveq #0,%d0
        lsl.w #1,%d1
        move.w (0xFFFFFFE4).w,%d0
        moveq #0,%d2
        move.b %d0,%d2
        jmp (0xFFFFFA82).w

| rom_003CD4: frees the twelve records (word 0 cleared)
        at 0x3CD4, SB_region_ab
L_003CD4:
        lea (0xFFFFC170).w,%a2
        move.w #11,%d0
        1: clr.w (%a2)
        lea 32(%a2),%a2
        dbf %d0,1b
        rts
        | the table handed on by rom_003CB8: eight words (ROM data)
        .word 0x0000, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040

| rom_003D28: claims the lowest free record of the twelve at $FFC170 (32 bytes each, free when word 0 is 0):
| word 0 = D0.w, long 2 = the cell word $FFFFE4 divided by 12 (remainder:quotient); D1 = its index, or -1 with
| no write and no call when all are taken.
        at 0x3D28, SB_region_ab
L_003D28:
        moveq #0,%d2
        move.w (0xFFFFFFE4).w,%d2
        at 0x3D2E, SB_region_ab
        divu.w #12,%d2
        lea (0xFFFFC170).w,%a2
        moveq #0,%d1
        1: tst.w (%a2)
        beq.s 2f
        lea 32(%a2),%a2
        addq.w #1,%d1
        cmpi.w #12,%d1
        bcs.s 1b
        moveq #-1,%d1
        rts
        2: move.w %d0,(%a2)
        move.l %d2,2(%a2)
        at 0x3DC4, SB_region_ab
L_003DC4:
        jsr (0xFFFFFB0C).w
        at 0x3DC8, SB_region_ab
L_003DC8:
        jsr (0xFFFFFAE2).w
        rts

| rom_003DD0: the record's rows (A2) through vector 93 and A6 - 4; words count up from the record's first data word.
| D0-D6 are its own.
        at 0x3DD0, SB_region_ab
L_003DD0:
        movem.w 6(%a2),%d1/%d4/%d6
        move.w #0x80,%d5
        at 0x3DDA, SB_region_ab
L_003DDA:
        jsr (0xFFFFFB2A).w
        move.w 18(%a2),%d3
        subq.w #1,%d1
        bcs.s 3f
        at 0x3DEE, SB_region_ab
        1: move.w %d6,%d0
        at 0x3DF0, SB_region_ab
L_003DF0:
        jsr (0xFFFFFC9E).w
        move.w %d4,%d2
        bra.s 4f
        2: move.w %d3,-4(%a6)
        addq.w #1,%d3
        4: dbf %d2,2b
        add.w %d5,%d6
        dbf %d1,1b
        3: rts

| rom_003E0A: the same rows of the cell word, once per record: word 0 is cleared, a free record writes nothing
        at 0x3E0A, SB_region_ab
L_003E0A:
        jsr (0xFFFFFAD0).w
        movem.l %d2-%d6,-(%sp)
        tst.w (%a2)
        beq.s 9f
        clr.w (%a2)
        movem.w 6(%a2),%d1/%d4/%d6
        move.w #0x80,%d5
        nop
        at 0x3E24, SB_region_ab
L_003E24:
        jsr (0xFFFFFB2A).w
        lea 0xC00004,%a6
        subq.w #1,%d1
        bcs.s 9f
        1: move.w (0xFFFFFFE4).w,%d3
        move.w %d6,%d0
        at 0x3E38, SB_region_ab
L_003E38:
        jsr (0xFFFFFC9E).w
        move.w %d4,%d2
        bra.s 4f
        2: move.w %d3,-4(%a6)
        4: dbf %d2,2b
        add.w %d5,%d6
        dbf %d1,1b
        9: movem.l (%sp)+,%d2-%d6
        rts

| rom_003E56: nothing for a free record; else vector 41, then vector 42 until it answers $FFFF, vector 30 after
| each other answer
        at 0x3E56, SB_region_ab
L_003E56:
        .global rom_003E56
rom_003E56:
        jsr (0xFFFFFAD0).w
        tst.w (%a2)
        beq.s 2f
        at 0x3E5E, SB_region_ab
L_003E5E:
        jsr (0xFFFFFB66).w
        at 0x3E62, SB_region_ab
L_003E62:
        1: jsr (0xFFFFFB6C).w
        cmpi.w #-1,%d0
        beq.s 2f
        at 0x3E6C, SB_region_ab
L_003E6C:
        jsr (0xFFFFFB24).w
        bra.s 1b
        2: rts

| rom_003E74
        at 0x3E74, SB_region_ab
L_003E74:
        jsr (0xFFFFFAD0).w
        jmp (0xFFFFFB0C).w

| rom_003E7C: flag +12 clear: vector 44 per row (D0 = row's VDP value, D1 = words per row); set: a frame of eight
| pieces through rom_003F40 (D5 = piece 0-7; pieces 1, 3 and 6 repeated by the record's sizes less 2), vector 44
| after piece 3. Both store the VDP value reached at +20 and count +22.
        at 0x3E7C, SB_region_ab
L_003E7C:
        movem.l %d2-%d7,-(%sp)
        lea 0xC00004,%a6
        move.w 18(%a2),%d3
        move.w 10(%a2),%d6
        tst.w 12(%a2)
        bne.s 8f
        move.w 6(%a2),%d7
        subq.w #1,%d7
        bcs.w 9f
        at 0x3EB2, SB_region_ab
        1: move.w %d6,%d0
        move.w 8(%a2),%d1
        at 0x3EB8, SB_region_ab
L_003EB8:
        jsr (0xFFFFFB78).w
        addi.w #0x80,%d6
        dbf %d7,1b
        bra.s 9f
        8: moveq #0,%d5
        at 0x3ECC, SB_region_ab
L_003ECC:
        bsr.w L_003F40
        move.w 8(%a2),%d4
        subq.w #3,%d4
        bmi.s 2f
        moveq #1,%d5
        at 0x3EDC, SB_region_ab
L_003EDC:
        1: bsr.s L_003F40
        dbf %d4,1b
        2: moveq #2,%d5
        at 0x3EE6, SB_region_ab
L_003EE6:
        bsr.s L_003F40
        move.w 6(%a2),%d7
        subq.w #3,%d7
        bmi.s 4f
        moveq #3,%d5
        at 0x3EF2, SB_region_ab
L_003EF2:
        3: bsr.s L_003F40
        dbf %d7,3b
        4: move.w %d6,%d0
        move.w 8(%a2),%d1
        at 0x3F04, SB_region_ab
L_003F04:
        jsr (0xFFFFFB78).w
        moveq #4,%d5
        at 0x3F0C, SB_region_ab
L_003F0C:
        bsr.s L_003F40
        moveq #5,%d5
        at 0x3F16, SB_region_ab
L_003F16:
        bsr.s L_003F40
        move.w 8(%a2),%d4
        subq.w #3,%d4
        bmi.s 6f
        moveq #6,%d5
        at 0x3F24, SB_region_ab
L_003F24:
        5: bsr.s L_003F40
        dbf %d4,5b
        6: moveq #7,%d5
        at 0x3F2E, SB_region_ab
L_003F2E:
        bsr.s L_003F40
        9: move.w %d6,20(%a2)
        addq.w #1,22(%a2)
        movem.l (%sp)+,%d2-%d7
        rts

| rom_003F40: one piece to vector 48: D0 = the VDP value, D1 = the piece, D2 = the first data word; D6 a cell on
        at 0x3F40, SB_region_ab
L_003F40:
        move.w %d6,%d0
        move.w %d5,%d1
        move.w %d3,%d2
        addi.w #2,%d6
        jmp (0xFFFFFB90).w

| rom_003F4E: count +14 a step towards the limit +16. The step that would reach it is not stored: vector 28 takes
| over with the count as it was (its routine decides whether to reset it); below the limit the count is stored.
        at 0x3F4E, SB_region_ab
L_003F4E:
        move.w 14(%a2),%d0
        addq.w #1,%d0
        cmp.w 16(%a2),%d0
        bcc.s 1f
        move.w %d0,14(%a2)
        rts
        1: jmp (0xFFFFFB18).w

| rom_003F6A: one row goes to vector 26 at once; else vectors 45 (D0 = the row's VDP value, D1 = its index) and
| 44 (D0 = 40 x index, D1 = words per row) per row, but for the first and last row when +24 is set
        at 0x3F6A, SB_region_ab
L_003F6A:
        cmpi.w #1,6(%a2)
        bne.s 1f
        jmp (0xFFFFFB0C).w
        1: movem.l %d2-%d7,-(%sp)
        move.w 6(%a2),%d7
        beq.s 9f
        moveq #0,%d6
        move.w 8(%a2),%d5
        at 0x3F98, SB_region_ab
        2: tst.w 24(%a2)
        beq.s 3f
        tst.w %d6
        beq.s 4f
        move.w %d6,%d0
        addq.w #1,%d0
        cmp.w %d7,%d0
        beq.s 4f
        3: move.w %d6,%d0
        mulu.w #0x80,%d0
        add.w 10(%a2),%d0
        move.w %d6,%d1
        at 0x3FB6, SB_region_ab
L_003FB6:
        jsr (0xFFFFFB7E).w
        move.w %d6,%d0
        mulu.w #40,%d0
        move.w %d5,%d1
        at 0x3FC2, SB_region_ab
L_003FC2:
        jsr (0xFFFFFB78).w
        4: addq.w #1,%d6
        cmp.w %d7,%d6
        bcs.s 2b
        9: movem.l (%sp)+,%d2-%d7
        rts

| rom_003FD2: the cursor at A3, whole words, 16 bits left
        at 0x3FD2, SB_region_ab
L_003FD2:
        move.l %a3,(0xFFFFFFB0).w
        move.w #16,(0xFFFFFFB4).w
        clr.w (0xFFFFFFB6).w
        rts

| rom_003FE2: the next value at the cursor into D0.w; $FFFF with no data. Whole-word mode: one data word, $FFF4
| switches to packed mode. Packed mode: codes of ($0040F0) bits, high bits first, across word boundaries; code
| ($0040F2) is followed by a 16-bit value, any other code c gives word c of the table at $0046E0 + ($0040FE);
| $FFF4 goes back to whole words at the next word boundary. $FFFF ends the data (cursor 0).
        at 0x3FE2, SB_region_ab
L_003FE2:
        movem.l %d1-%d5/%a0-%a1,-(%sp)
        move.l (0xFFFFFFB0).w,%d3
        beq.w 10f
        movea.l %d3,%a0
        move.w (0xFFFFFFB4).w,%d1
        tst.w (0xFFFFFFB6).w
        bne.s 1f
        move.w (%a0)+,%d3
        moveq #16,%d1
        cmpi.w #0xFFF4,%d3
        bne.s 7f
        move.w #1,(0xFFFFFFB6).w
        bra.s 7f
        1: move.w (0x40F0).w,%d2
        move.w (0x40F2).w,%d5
        3: move.l (%a0),%d3
        moveq #16,%d4
        add.w %d1,%d4
        sub.w %d2,%d4
        lsr.l %d4,%d3
        and.w %d5,%d3
        sub.w %d2,%d1
        bgt.s 4f
        addq.l #2,%a0
        moveq #16,%d4
        add.w %d4,%d1
        4: cmpi.w #0xFFFF,%d5
        beq.s 6f
        cmp.w %d5,%d3
        bne.s 5f
        moveq #16,%d2
        moveq #-1,%d5
        bra.s 3b
        5: add.w %d3,%d3
        lea (0x46E0).w,%a1
        adda.w (0x40FE).w,%a1
        move.w 0(%a1,%d3.w),%d3
        6: cmpi.w #0xFFF4,%d3
        bne.s 7f
        clr.w (0xFFFFFFB6).w
        cmpi.w #16,%d1
        beq.s 7f
        addq.l #2,%a0
        moveq #16,%d1
        7: cmpi.w #0xFFFF,%d3
        bne.s 8f
        suba.l %a0,%a0
        8: move.l %a0,(0xFFFFFFB0).w
        move.w %d1,(0xFFFFFFB4).w
        move.w %d3,%d0
        bra.s 11f
        10: move.w #-1,%d0
        11: movem.l (%sp)+,%d1-%d5/%a0-%a1
        rts

| Packed-mode tables (ROM data): 4-bit codes, code 15 takes a 16-bit value, the value table at $0046E0
        at 0x40F0, SB_region_ab
        .word 4, 0x000F
        at 0x40FE, SB_region_ab
        .word 0

        .section .gfx,"ax"
SB_gfx:
| the bracketed pair of the direct writers: $0610, $650 + the first word, $0611, $650 + the second, $0612
        .macro pair_words first, second
        move.w #0x0610,0xC00000
        move.w (\first).w,%d1
        addi.w #0x650,%d1
        move.w %d1,0xC00000
        move.w #0x0611,0xC00000
        move.w (\second).w,%d1
        addi.w #0x650,%d1
        move.w %d1,0xC00000
        move.w #0x0612,0xC00000
        .endm
| three blank words ahead of it
        .macro blank_words
        moveq #0,%d1
        move.w %d1,0xC00000
        move.w %d1,0xC00000
        move.w %d1,0xC00000
        .endm

| rom_021D0E
        at 0x0, SB_gfx
L_021D0E:
        movem.l %d1,-(%sp)
        move.w %d0,%d1
        andi.w #0x3FFF,%d0
        ori.w #0x4000,%d0
        swap %d0
        rol.w #2,%d1
        andi.w #3,%d1
        move.w %d1,%d0
        movem.l (%sp)+,%d1
        rts

| rom_021D88
        at 0x7A, SB_gfx
L_021D88:
        move.w #0x2700,%sr
        movem.l %d0-%d7/%a0-%a6,-(%sp)
        at 0x82, SB_gfx
L_021D90:
        jsr (0xFFFFFCF8).w
        at 0x86, SB_gfx
L_021D94:
        jsr (0xFFFFFCFE).w
        lea 0xC00004,%a6
        move.w (0xFFFFFF96).w,%d0
        andi.w #0x000C,%d0
        at 0x98, SB_gfx
L_021DA6:
        jsr L_021DB8(%pc,%d0.w)
        at 0x9C, SB_gfx
L_021DAA:
        jsr (0xFFFFFCF2).w
        clr.w (0xFFFFFF96).w
        movem.l (%sp)+,%d0-%d7/%a0-%a6
        rte

| rom_021DB8
        at 0xAA, SB_gfx
L_021DB8:
        bra.w L_021DC8

| rom_021DBC
        at 0xAE, SB_gfx
L_021DBC:
        bra.w L_021DCA

| rom_021DC0
        at 0xB2, SB_gfx
L_021DC0:
        bra.w L_021DDE

| rom_021DC4
        at 0xB6, SB_gfx
L_021DC4:
        bra.w L_021E34

| rom_021DC8
        at 0xBA, SB_gfx
L_021DC8:
        rts

| rom_021DCA
        at 0xBC, SB_gfx
L_021DCA:
        addq.w #1,(0xFFFFE03C).w
        andi.w #3,(0xFFFFE03C).w
        bne.s L_021DDE
        at 0xC8, SB_gfx
L_021DD6:
        bsr.w L_022652
        at 0xCC, SB_gfx
L_021DDA:
        bsr.w L_02267E

| rom_021DDE
        at 0xD0, SB_gfx
L_021DDE:
        move.w #0x8100,%d0
        move.b (0xFFFFFF71).w,%d0
        andi.b #0xBF,%d0
        move.w %d0,(%a6)
        at 0xDE, SB_gfx
L_021DEC:
        jsr (0xFFFFFC08).w
        at 0xE2, SB_gfx
L_021DF0:
        jsr (0xFFFFFC0E).w
        at 0xE6, SB_gfx
L_021DF4:
        moveq #1,%d0
        moveq #2,%d1
        moveq #3,%d2
        at 0xF2, SB_gfx
L_021E00:
        jsr (0xFFFFFB90).w
| the colour buffers: vector 47 on a difference and once more on the call after one (bit 0 of $FFE016)
        lea (0xFFFFF7E0).w,%a0
        lea (0xFFFFF860).w,%a1
        moveq #31,%d7
        1: cmpm.l (%a0)+,(%a1)+
        dbne %d7,1b
        beq.s 2f
        bset #0,(0xFFFFE016).w
        bra.s 3f
        2: bclr #0,(0xFFFFE016).w
        beq.s L_021E34
        3: moveq #4,%d0
        move.w #0xF7E0,%d1
        moveq #0,%d2
        at 0x122, SB_gfx
L_021E30:
        jsr (0xFFFFFB8A).w

| rom_021E34
        at 0x126, SB_gfx
L_021E34:
        cmpi.w #28,(0xFFFFFFC0).w
        bne.w L_021F52
        cmpi.w #8,(0xFFFFBE20).w
        bge.s 1f
        bsr.w L_0225F4
        1: move.w (0xFFFFE034).w,%d0
        addq.w #4,%d0
        andi.w #0x000C,%d0
        move.w %d0,(0xFFFFE034).w
        lea 0x021F54,%a4
        jsr 0(%a4,%d0.w)
        at 0x156, SB_gfx
L_021E64:
        move.b (0xFFFFC718).w,%d0
        btst #0,%d0
        beq.s 1f
        at 0x160, SB_gfx
L_021E6E:
        bsr.w L_022036
        1:
        at 0x164, SB_gfx
L_021E72:
        move.b (0xFFFFC718).w,%d0
        btst #1,%d0
        beq.s 1f
        at 0x16E, SB_gfx
L_021E7C:
        bsr.w L_0220E2
        1:
        at 0x172, SB_gfx
L_021E80:
        move.b (0xFFFFC718).w,%d0
        btst #2,%d0
        beq.s 1f
        at 0x17C, SB_gfx
L_021E8A:
        bsr.w L_0220B0
        1:
        at 0x180, SB_gfx
L_021E8E:
        move.b (0xFFFFC718).w,%d0
        btst #3,%d0
        beq.s 1f
        at 0x18A, SB_gfx
L_021E98:
        bsr.w L_022114
        1:
        at 0x18E, SB_gfx
L_021E9C:
        move.b (0xFFFFC718).w,%d0
        btst #4,%d0
        beq.s 1f
        at 0x198, SB_gfx
L_021EA6:
        bsr.w L_02212E
        1:
        at 0x19C, SB_gfx
L_021EAA:
        move.b (0xFFFFC718).w,%d0
        btst #6,%d0
        beq.s 1f
        at 0x1A6, SB_gfx
L_021EB4:
        bsr.w L_021FA6
        1:
        at 0x1AA, SB_gfx
L_021EB8:
        move.b (0xFFFFC718).w,%d0
        btst #5,%d0
        beq.s 1f
        at 0x1B4, SB_gfx
L_021EC2:
        bsr.w L_021F64
        1:
        at 0x1BA, SB_gfx
L_021EC8:
        move.b (0xFFFFCF18).w,%d0
        btst #0,%d0
        beq.s 1f
        at 0x1C4, SB_gfx
L_021ED2:
        bsr.w L_022168
        1:
        at 0x1C8, SB_gfx
L_021ED6:
        move.b (0xFFFFCF18).w,%d0
        btst #1,%d0
        beq.s 1f
        at 0x1D2, SB_gfx
L_021EE0:
        bsr.w L_022214
        1:
        at 0x1D6, SB_gfx
L_021EE4:
        move.b (0xFFFFCF18).w,%d0
        btst #2,%d0
        beq.s 1f
        at 0x1E0, SB_gfx
L_021EEE:
        bsr.w L_0221E2
        1:
        at 0x1E4, SB_gfx
L_021EF2:
        move.b (0xFFFFCF18).w,%d0
        btst #3,%d0
        beq.s 1f
        at 0x1EE, SB_gfx
L_021EFC:
        bsr.w L_022246
        1:
        at 0x1F2, SB_gfx
L_021F00:
        move.b (0xFFFFCF18).w,%d0
        btst #4,%d0
        beq.s 1f
        at 0x1FC, SB_gfx
L_021F0A:
        bsr.w L_022260
        1:
        at 0x200, SB_gfx
L_021F0E:
        move.b (0xFFFFCF18).w,%d0
        btst #7,%d0
        beq.s 1f
        at 0x20A, SB_gfx
L_021F18:
        bsr.w L_021FDA
        1:
        at 0x20E, SB_gfx
L_021F1C:
        move.b (0xFFFFCF18).w,%d0
        btst #6,%d0
        beq.s 1f
        at 0x218, SB_gfx
L_021F26:
        bsr.w L_021FC0
        1:
        at 0x21C, SB_gfx
L_021F2A:
        move.b (0xFFFFCF18).w,%d0
        btst #5,%d0
        beq.s 1f
        at 0x226, SB_gfx
L_021F34:
        bsr.w L_021F7E
        1:
        andi.b #0xD0,(0xFFFFC718).w
        andi.b #0xD0,(0xFFFFCF18).w
        move.w #0x8100,%d0
        move.b (0xFFFFFF71).w,%d0
        ori.b #0x40,%d0
        move.w %d0,(%a6)
        at 0x244, SB_gfx
L_021F52:
        rts

| rom_021F54
        at 0x246, SB_gfx
L_021F54:
        tst.w %d0
        rts

| rom_021F58
        at 0x24A, SB_gfx
L_021F58:
        tst.w %d1
        rts

| rom_021F5C
        at 0x24E, SB_gfx
L_021F5C:
        tst.w %d2
        rts

| rom_021F60
        at 0x252, SB_gfx
L_021F60:
        tst.w %d3
        rts

| rom_021F64
        at 0x256, SB_gfx
L_021F64:
        move.w #0xC608,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #7,%d1
        moveq #0,%d2
        lea 0x022790,%a1
        jsr (0xFFFFFC80).w
        rts

| rom_021F7E
        at 0x270, SB_gfx
L_021F7E:
        move.w #0xC638,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #7,%d1
        moveq #0,%d2
        lea 0x022790,%a1
        cmpi.w #16,(0xFFFFBE20).w
        bne.s 1f
        lea 0x0227A0,%a1
        1: jsr (0xFFFFFC80).w
        rts

| rom_021FA6
        at 0x298, SB_gfx
L_021FA6:
        move.w #0xC684,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #11,%d1
        moveq #1,%d2
        lea 0x02A61A,%a1
        jsr (0xFFFFFC80).w
        rts

| rom_021FC0
        at 0x2B2, SB_gfx
L_021FC0:
        move.w #0xC6B4,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #11,%d1
        moveq #1,%d2
        lea 0x02A61A,%a1
        jsr (0xFFFFFC80).w
        rts

| rom_021FDA
        at 0x2CC, SB_gfx
L_021FDA:
        nop
        nop
        nop
        move.w #0xCBA4,%d0
        at 0x2DA, SB_gfx
L_021FE8:
        bsr.w L_021D0E
        move.l %d0,0xC00004
        pair_words 0xFFFFCF1C, 0xFFFFCF1E
        rts

| rom_022036
        at 0x328, SB_gfx
L_022036:
        nop
        move.w #0xCB20,%d0
        at 0x330, SB_gfx
L_02203E:
        bsr.w L_021D0E
        move.l %d0,0xC00004
        blank_words
        pair_words 0xFFFFC71C, 0xFFFFC71E
        rts

| rom_0220B0
        at 0x3A2, SB_gfx
L_0220B0:
        move.w #0xCAA6,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #4,%d1
        moveq #0,%d2
        lea 0x02A2AE,%a1
        jsr (0xFFFFFC80).w
        move.w #0xC7A4,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #3,%d1
        moveq #0,%d2
        lea 0x02A29C,%a1
        jsr (0xFFFFFC80).w
        rts

| rom_0220E2
        at 0x3D4, SB_gfx
L_0220E2:
        move.w #0xCAA6,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #4,%d1
        moveq #0,%d2
        lea 0x02A2B8,%a1
        jsr (0xFFFFFC80).w
        move.w #0xC7A4,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #3,%d1
        moveq #0,%d2
        lea 0x02A28C,%a1
        jsr (0xFFFFFC80).w
        rts

| rom_022114
        at 0x406, SB_gfx
L_022114:
        move.w #0xC60C,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #4,%d1
        moveq #0,%d2
        lea 0x022778,%a1
        jsr (0xFFFFFC80).w
        rts

| rom_02212E
        at 0x420, SB_gfx
L_02212E:
        move.w #0xC60C,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #4,%d1
        moveq #0,%d2
        lea 0x022784,%a1
        jsr (0xFFFFFC80).w
        cmpi.w #40,(0xFFFFC710).w
        bne.s 1f
        move.w #0xC508,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #8,%d1
        moveq #0,%d2
        lea 0x0227B0,%a1
        jsr (0xFFFFFC80).w
        1: rts

| rom_022168
        at 0x45A, SB_gfx
L_022168:
        nop
        nop
        move.w #0xCCA0,%d0
        at 0x462, SB_gfx
L_022170:
        bsr.w L_021D0E
        move.l %d0,0xC00004
        blank_words
        pair_words 0xFFFFCF1C, 0xFFFFCF1E
        rts

| rom_0221E2
        at 0x4D4, SB_gfx
L_0221E2:
        move.w #0xCC26,%d0
        at 0x4D8, SB_gfx
L_0221E6:
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #4,%d1
        moveq #0,%d2
        lea 0x02A2AE,%a1
        at 0x4E8, SB_gfx
L_0221F6:
        jsr (0xFFFFFC80).w
        move.w #0xC924,%d0
        at 0x4F0, SB_gfx
L_0221FE:
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #3,%d1
        moveq #0,%d2
        lea 0x02A2A4,%a1
        at 0x500, SB_gfx
L_02220E:
        jsr (0xFFFFFC80).w
        rts

| rom_022214
        at 0x506, SB_gfx
L_022214:
        move.w #0xCC26,%d0
        at 0x50A, SB_gfx
L_022218:
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #4,%d1
        moveq #0,%d2
        lea 0x02A2B8,%a1
        at 0x51A, SB_gfx
L_022228:
        jsr (0xFFFFFC80).w
        move.w #0xC924,%d0
        at 0x522, SB_gfx
L_022230:
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #3,%d1
        moveq #0,%d2
        lea 0x02A294,%a1
        at 0x532, SB_gfx
L_022240:
        jsr (0xFFFFFC80).w
        rts

| rom_022246
        at 0x538, SB_gfx
L_022246:
        move.w #0xC63C,%d0
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #4,%d1
        moveq #0,%d2
        lea 0x022778,%a1
        jsr (0xFFFFFC80).w
        rts

| rom_022260
        at 0x552, SB_gfx
L_022260:
        move.w #0xC63C,%d0
        at 0x556, SB_gfx
L_022264:
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #4,%d1
        moveq #0,%d2
        lea 0x022784,%a1
        at 0x566, SB_gfx
L_022274:
        jsr (0xFFFFFC80).w
        tst.w (0xFFFFCF10).w
        beq.s 1f
        move.w #0xC538,%d0
        at 0x576, SB_gfx
L_022284:
        jsr (0xFFFFFC9E).w
        move.l %d1,%d0
        moveq #8,%d1
        moveq #0,%d2
        lea 0x0227B0,%a1
        at 0x586, SB_gfx
L_022294:
        jsr (0xFFFFFC80).w
        1: rts

| rom_0225F4
        at 0x8E6, SB_gfx
L_0225F4:
        lea (0xFFFFC000).w,%a0
        moveq #4,%d0
        bsr.s L_02260E
        lea 0x800(%a0),%a0
        moveq #0x34,%d0
        bsr.s L_02260E
        rts

| rom_02260E
        at 0x900, SB_gfx
L_02260E:
        andi.l #0xFF,%d0
        swap %d0
        ori.l #0x40000010,%d0
        move.w 0x730(%a0),%d1
        move.w #0x8F04,0xC00004
        move.w #0x8B0C,0xC00004
        move.l %d0,0xC00004
        moveq #5,%d7
        1: move.w %d1,0xC00000
        dbf %d7,1b
        move.w #0x8F02,0xC00004
        rts

| rom_022652
        at 0x944, SB_gfx
L_022652:
        moveq #1,%d0
        moveq #2,%d1
        moveq #3,%d2
        at 0x96A, SB_gfx
L_022678:
        jsr (0xFFFFFBA8).w
        rts

| rom_02267E
        at 0x970, SB_gfx
L_02267E:
        moveq #1,%d0
        moveq #2,%d1
        moveq #3,%d2
        nop
        at 0x97C, SB_gfx
L_02268A:
        jsr (0xFFFFFBA8).w
        rts

        .section .rom_data,"a"
SB_rom_data:
        .fill 0x1FE / 2, 2, 0
        .word 124
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x6304                           | 24 $FFFB00: a word list at A3 goes out code by code (stand-in)
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x419C                           | 29 $FFFB1E: one code: character output
        .word 0x266C
        .word 0x266C
        .word 0x43A0                           | 32 $FFFB30: glyph lookup of the character output
        .word 0x4504                           | 33 $FFFB36: the record list from the entry table at A4
        .word 0x456E                           | 34 $FFFB3C: each record of the list addresses at A4
        .word 0x266C
        .word 0x266C
        .word 0x45B4                           | 37 $FFFB4E: the records refreshed
        .word 0x266C
        .word 0x4644                           | 39 $FFFB5A: the index cursor, by the pad
        .word 0x266C
        .word 0x266C
        .word 0x6300                           | 42 $FFFB6C: the next word of a stream (stand-in)
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x2E34
        .word 0x2F14
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x32D4
        .word 0x3314
        .word 0x266C
        .word 0x266C
        .word 0x3518
        .word 0x3546
        .word 0x266C
        .word 0x3252
        .word 0x3556
        .word 0x356E
        .word 0x366C
        .word 0x35AA
        .word 0x35E8
        .word 0x266C
        .word 0x3440                           | 85 $FFFC6E: the frame wait ends each turn of a mode
        .word 0x3440                           | 86 $FFFC74: the frame wait ends each turn of a mode
        .word 0x5714                           | 87 $FFFC7A: the link poll, last call of the VBlank handler
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x33DE                           | 93 $FFFC9E: the VRAM write command for the address in D0.w
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x328C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x3FD2
        .word 0x25AA
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x266C
        .word 0x3440
        .word 0x266C

| $006300: stand-ins for the routines of the game's other code that RAM vectors reach (run on the floor).
        .fill 0x300 - (. - SB_rom_data), 1, 0
        moveq #-1,%d0                          | every stream is empty: its end mark at once
        rts
        movem.l %d1-%d2/%a3,-(%sp)             | $006304: up to eight words at A3 before $FFFF, each through
        moveq #7,%d2                           | vector $FFFB1E
        1: move.w (%a3)+,%d0
        cmpi.w #-1,%d0
        beq.s 2f
        movem.l %d2/%a3,-(%sp)
        jsr (0xFFFFFB1E).w
        movem.l (%sp)+,%d2/%a3
        dbf %d2,1b
        2: movem.l (%sp)+,%d1-%d2/%a3
        rts

| $00A600: 64 records of 32 words of 2-bit pixels for rom_0038F6.
        .fill 0xA600 - 0x6000 - (. - SB_rom_data), 1, 0
        .set k, 0
        .rept 2048
        .word (k * 0x9E37 + 0x1234) & 0xFFFF
        .set k, k + 1
        .endr

        .section .ram_image,"ax"
        jmp 0x00041C
