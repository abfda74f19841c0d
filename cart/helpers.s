| Runtime helpers the C parts of the test cartridge may call: 32-bit multiply and divide, memset, memcpy.
        .text
| __mulsi3(a, b): low 32 bits of a * b.
        .globl  __mulsi3
__mulsi3:
        move.w  4(%sp),%d0                      | a high
        mulu.w  10(%sp),%d0                     | * b low
        move.w  8(%sp),%d1                      | b high
        mulu.w  6(%sp),%d1                      | * a low
        add.w   %d1,%d0
        swap    %d0
        clr.w   %d0
        move.w  6(%sp),%d1
        mulu.w  10(%sp),%d1                     | a low * b low
        add.l   %d1,%d0
        rts

| udivmod: D0 = D0 / D1, D1 = remainder (D1 non-zero), by shift and subtract.
udivmod:
        movem.l %d2-%d3,-(%sp)
        moveq   #0,%d2
        moveq   #31,%d3
1:      lsl.l   #1,%d0
        roxl.l  #1,%d2
        cmp.l   %d1,%d2
        bcs.s   2f
        sub.l   %d1,%d2
        addq.l  #1,%d0
2:      dbra    %d3,1b
        move.l  %d2,%d1
        movem.l (%sp)+,%d2-%d3
        rts

        .globl  __udivsi3
__udivsi3:
        move.l  4(%sp),%d0
        move.l  8(%sp),%d1
        bra.s   udivmod

        .globl  __umodsi3
__umodsi3:
        move.l  4(%sp),%d0
        move.l  8(%sp),%d1
        bsr.s   udivmod
        move.l  %d1,%d0
        rts

| memset(dst, byte, n), memcpy(dst, src, n): byte loops; both return dst.
        .globl  memset
memset:
        movea.l 4(%sp),%a0
        move.l  8(%sp),%d1
        move.l  12(%sp),%d0
        bra.s   2f
1:      move.b  %d1,(%a0)+
2:      subq.l  #1,%d0
        bcc.s   1b
        move.l  4(%sp),%d0
        rts

        .globl  memcpy
memcpy:
        movea.l 4(%sp),%a0
        movea.l 8(%sp),%a1
        move.l  12(%sp),%d0
        bra.s   2f
1:      move.b  (%a1)+,(%a0)+
2:      subq.l  #1,%d0
        bcc.s   1b
        move.l  4(%sp),%d0
        rts
