; Z80 sound driver of the test cartridge. Loaded at $0000 by the 68000 (bus request and reset), it polls
; its mailbox at $1F00 and the YM2612 timer A flag, and drives YM2612 FM, the DAC and the PSG.
; Mailbox (68000 writes, under bus request): $1F01 sequence, then $1F00 command.
;   $01 sync; $10-$1F FM key on, note = low nybble; $20 FM key off;
;   $30-$33 DAC sample n (table at $1E00); $40-$4F PSG tone, note = low nybble; $50 PSG off.
; The driver copies the sequence to $1F02 (ack) and clears $1F00 when it takes a command.

YM_A0   .equ    0x4000          ; part I address / status (bit 7 busy, bit 0 timer A, bit 1 timer B)
YM_D0   .equ    0x4001
YM_A1   .equ    0x4002          ; part II
YM_D1   .equ    0x4003
BANK    .equ    0x6000          ; 68000 window bank: nine writes of bit 0, bit 15 of the address first
PSG     .equ    0x7F11

SAMPLES .equ    0x1E00          ; 4 entries of 6 bytes, filled by the 68000: bank, 0, pointer (LE), length (LE)
MBOX    .equ    0x1F00          ; command
M_SEQ   .equ    0x1F01          ; sequence of the command
M_ACK   .equ    0x1F02          ; sequence of the last command taken
M_TICKS .equ    0x1F03          ; timer A overflows seen
M_DAC   .equ    0x1F05          ; samples played to the end
M_STATE .equ    0x1F06          ; bit 0 FM keyed, bit 1 DAC playing, bit 2 PSG sounding
M_READY .equ    0x1F07          ; $5A once the driver is set up
DAC_PTR .equ    0x1F10          ; word: next sample byte in the window
DAC_LEFT .equ   0x1F12          ; word: bytes left
PSG_VOL .equ    0x1F14          ; PSG channel 0 attenuation, 15 = off
TICK2   .equ    0x1F15          ; tick parity for the PSG decay

        .org    0
start:
        di
        ld      sp,0x1E00
        im      1
        jp      init

        .org    0x38
irq:                            ; interrupts stay off; kept for a stray acceptance
        ei
        reti

init:
        xor     a
        ld      hl,0x1F02
        ld      b,0x20
clear:  ld      (hl),a
        inc     hl
        djnz    clear
        ld      a,15
        ld      (PSG_VOL),a
        ld      hl,psg_silence
        ld      b,4
psg_init:
        ld      a,(hl)
        ld      (PSG),a
        inc     hl
        djnz    psg_init
        ld      hl,fm_setup             ; pairs of (register, value) for part I, $00 ends
        call    ym_table0
        ld      hl,fm_voice             ; the same voice on part II channel 1
        call    ym_table1
        ld      hl,fm_voice
        call    ym_table0
        ld      a,0x5A
        ld      (M_READY),a

loop:
        ld      a,(MBOX)
        or      a
        call    nz,command
        ld      hl,(DAC_LEFT)
        ld      a,h
        or      l
        call    nz,dac_step
        ld      a,(YM_A0)
        rrca                            ; timer A flag into carry
        call    c,timer_tick
        ld      b,14                    ; pacing: about 10 kHz of DAC bytes
pace:   djnz    pace
        jr      loop

; command: A = command byte (non-zero).
command:
        ld      c,a
        ld      de,0x2714               ; timer A restarts with every command (one a frame): its four overflows
        call    ym_write0_de            ; keep their place in the frame, the last far from the next VBlank
        ld      de,0x2715
        call    ym_write0_de
        ld      a,(M_SEQ)
        ld      (M_ACK),a
        xor     a
        ld      (MBOX),a
        ld      a,c
        and     0xF0
        cp      0x10
        jr      z,fm_on
        cp      0x20
        jr      z,fm_off
        cp      0x30
        jp      z,dac_start
        cp      0x40
        jp      z,psg_on
        cp      0x50
        jp      z,psg_off
        ret                             ; $01 and unknown commands: acknowledged only

; fm_on: C = command; note in the low nybble, part I channel 1 and part II channel 1 an octave apart.
fm_on:
        call    fm_off
        ld      a,c
        and     0x0F
        add     a,a
        ld      e,a
        ld      d,0
        ld      hl,fnum_table
        add     hl,de
        ld      e,(hl)                  ; fnum low
        inc     hl
        ld      a,(hl)                  ; block and fnum high
        push    af
        ld      d,0xA4
        ld      e,a
        push    hl
        call    ym_write0_de
        pop     hl
        dec     hl
        ld      e,(hl)
        ld      d,0xA0
        call    ym_write0_de
        pop     af
        add     a,0x08                  ; one block up on part II
        ld      e,a
        ld      d,0xA4
        call    ym_write1_de
        ld      d,0xA0
        ld      hl,fnum_table
        ld      a,c
        and     0x0F
        add     a,a
        ld      c,a
        ld      b,0
        add     hl,bc
        ld      e,(hl)
        call    ym_write1_de
        ld      de,0x28F0               ; key on: part I channel 1
        call    ym_write0_de
        ld      de,0x28F4               ; key on: part II channel 1
        call    ym_write0_de
        ld      hl,M_STATE
        set     0,(hl)
        ret

fm_off:
        ld      de,0x2800
        call    ym_write0_de
        ld      de,0x2804
        call    ym_write0_de
        ld      hl,M_STATE
        res     0,(hl)
        ret

; dac_start: C = command; sample n = low two bits. Sets the bank and starts the stream.
dac_start:
        ld      a,c
        and     3
        ld      l,a
        add     a,a
        add     a,l
        add     a,a                     ; 6 bytes per entry
        ld      l,a
        ld      h,SAMPLES >> 8
        ld      a,(hl)                  ; bank: 68000 address bits 15-22
        ld      b,8
        ld      de,BANK
bank_bits:
        ld      (de),a
        rrca
        djnz    bank_bits
        xor     a
        ld      (de),a                  ; bit 23
        inc     hl
        inc     hl
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        ld      (DAC_PTR),de
        inc     hl
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        ld      (DAC_LEFT),de
        ld      de,0x2B80               ; DAC on
        call    ym_write0_de
        ld      hl,M_STATE
        set     1,(hl)
        ret

; dac_step: one sample byte to register $2A; the DAC goes off after the last one.
dac_step:
        dec     hl
        ld      (DAC_LEFT),hl
        ld      hl,(DAC_PTR)
        ld      e,(hl)
        inc     hl
        ld      (DAC_PTR),hl
        ld      d,0x2A
        call    ym_write0_de
        ld      hl,(DAC_LEFT)
        ld      a,h
        or      l
        ret     nz
        ld      de,0x2B00
        call    ym_write0_de
        ld      hl,M_DAC
        inc     (hl)
        ld      hl,M_STATE
        res     1,(hl)
        ret

; psg_on: C = command; tone channel 0 at the note's period, full volume, decays on timer ticks.
psg_on:
        ld      a,c
        and     0x0F
        add     a,a
        ld      e,a
        ld      d,0
        ld      hl,psg_periods
        add     hl,de
        ld      e,(hl)
        inc     hl
        ld      d,(hl)                  ; DE = 10-bit period
        ld      a,e
        and     0x0F
        or      0x80                    ; latch channel 0 tone, low four bits
        ld      (PSG),a
        ld      a,e
        srl     d
        rra
        srl     d
        rra
        srl     d
        rra
        srl     d
        rra
        and     0x3F                    ; high six bits
        ld      (PSG),a
        xor     a
        ld      (PSG_VOL),a
        ld      a,0x90
        ld      (PSG),a
        ld      hl,M_STATE
        set     2,(hl)
        ret

psg_off:
        ld      a,15
        ld      (PSG_VOL),a
        ld      a,0x9F
        ld      (PSG),a
        ld      hl,M_STATE
        res     2,(hl)
        ret

; timer_tick: restarts timer A, counts, and lets the PSG tone fade one step every second tick.
timer_tick:
        ld      de,0x2715               ; keep A loaded and flagged, reset its flag
        call    ym_write0_de
        ld      hl,M_TICKS
        inc     (hl)
        ld      hl,TICK2
        inc     (hl)
        bit     0,(hl)
        ret     nz
        ld      a,(PSG_VOL)
        cp      15
        ret     z
        inc     a
        ld      (PSG_VOL),a
        or      0x90
        ld      (PSG),a
        ret

; ym_write0_de / ym_write1_de: register D = E on part I / part II, after the busy flag clears.
ym_write0_de:
        ld      a,(YM_A0)
        rlca
        jr      c,ym_write0_de
        ld      a,d
        ld      (YM_A0),a
        ld      a,e
        ld      (YM_D0),a
        ret

ym_write1_de:
        ld      a,(YM_A0)
        rlca
        jr      c,ym_write1_de
        ld      a,d
        ld      (YM_A1),a
        ld      a,e
        ld      (YM_D1),a
        ret

; ym_table0 / ym_table1: HL = (register, value) pairs ending with register $00.
ym_table0:
        ld      d,(hl)
        ld      a,d
        or      a
        ret     z
        inc     hl
        ld      e,(hl)
        inc     hl
        call    ym_write0_de
        jr      ym_table0

ym_table1:
        ld      d,(hl)
        ld      a,d
        or      a
        ret     z
        inc     hl
        ld      e,(hl)
        inc     hl
        call    ym_write1_de
        jr      ym_table1

psg_silence:
        .byte   0x9F, 0xBF, 0xDF, 0xFF

fm_setup:                               ; LFO off, channel 3 normal, DAC off, timer A = 826 and running
        .byte   0x22, 0x00, 0x27, 0x00, 0x28, 0x00, 0x28, 0x01, 0x28, 0x02
        .byte   0x28, 0x04, 0x28, 0x05, 0x28, 0x06, 0x2B, 0x00
        .byte   0x24, 0xCE, 0x25, 0x02, 0x27, 0x15
        .byte   0x00

fm_voice:                               ; channel 1 of a part: algorithm 4, feedback 5, both speakers
        .byte   0x30, 0x71, 0x34, 0x0D, 0x38, 0x33, 0x3C, 0x01
        .byte   0x40, 0x23, 0x44, 0x2D, 0x48, 0x26, 0x4C, 0x00
        .byte   0x50, 0x5F, 0x54, 0x99, 0x58, 0x5F, 0x5C, 0x94
        .byte   0x60, 0x05, 0x64, 0x05, 0x68, 0x05, 0x6C, 0x07
        .byte   0x70, 0x02, 0x74, 0x02, 0x78, 0x02, 0x7C, 0x02
        .byte   0x80, 0x11, 0x84, 0x11, 0x88, 0x11, 0x8C, 0xA6
        .byte   0x90, 0x00, 0x94, 0x00, 0x98, 0x00, 0x9C, 0x00
        .byte   0xB0, 0x2C, 0xB4, 0xC0
        .byte   0x00

fnum_table:                             ; (fnum low, block << 3 | fnum high): C4..B4, then C5..D#5
        .byte   0x84, 0x22, 0xAA, 0x22, 0xD3, 0x22, 0xFE, 0x22
        .byte   0x2B, 0x23, 0x5B, 0x23, 0x8E, 0x23, 0xC5, 0x23
        .byte   0xFE, 0x23, 0x3B, 0x24, 0x7B, 0x24, 0xBF, 0x24
        .byte   0x84, 0x2A, 0xAA, 0x2A, 0xD3, 0x2A, 0xFE, 0x2A

psg_periods:                            ; 10-bit tone periods (3579545 / 32 / f), A3 upwards
        .word   254, 240, 226, 214, 202, 190, 180, 170
        .word   160, 151, 143, 135, 127, 120, 113, 107
driver_end:
