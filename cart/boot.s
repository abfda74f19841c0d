| Test cartridge boot: vectors, header and a minimal frame loop.
        .section .vectors,"ax"
        .long   0x00FFFF70              | initial stack, below the RAM scratch area
        .long   reset
        .rept   62
        .long   unhandled
        .endr

        .section .header,"ax"
        .ascii  "SEGA MEGA DRIVE "
        .ascii  "(C)TRLV 2026.DEC"
        .fill   48,1,0x20
        .fill   48,1,0x20
        .ascii  "GM 00000000-00"
        .word   0
        .ascii  "J6              "
        .long   0x000000, 0x0FFFFF
        .long   0xFF0000, 0xFFFFFF
        .ascii  "RA"
        .byte   0xF8, 0x20
        .long   0x200001, 0x203FFF
        .fill   12,1,0x20
        .fill   40,1,0x20
        .ascii  "JUE             "

        .text
        .globl  reset
reset:
        move.w  #0x2700,%sr
1:      addq.w  #1,0xFFFF0000
        bra.s   1b
unhandled:
        rte
