| Region C ($004100-$005FFF) of the reconstruction. Placeholder until region C is written: the routines of
| regions A and B call or tail-call these addresses, so each returns at once ($00598E is an entry of the bare RTS).
        .macro at off
        .fill (\off - (. - SB_region_c)) / 2, 2, 0x4E71
        .org \off
        .endm
        .section .region_c,"ax"
SB_region_c:
        at 0x48F6 - 0x4100
        cmpi.w #0x48F6,%d7
        rts
        at 0x53D8 - 0x4100
        cmpi.w #0x53D8,%d7
        rts
        at 0x598E - 0x4100
        rts
        at 0x5C18 - 0x4100
        cmpi.w #0x5C18,%d7
        rts
        at 0x5C22 - 0x4100
        cmpi.w #0x5C22,%d7
        rts
        at 0x5C2C - 0x4100
        cmpi.w #0x5C2C,%d7
        rts
