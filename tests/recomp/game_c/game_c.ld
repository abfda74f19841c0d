/* Test image for region C: vectors and test routines at $000000, one-instruction stand-ins for the routines of
   other regions that region C reaches, region C at $004100 as in the game. */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(fx_reset)
SECTIONS {
  .text 0 : {
    KEEP(*(.vectors))
    . = 0x200;
    KEEP(*(.text*))
    ASSERT(. <= 0x1FB4, "test routines overrun $001FB4");
    . = 0x1FB4;
    KEEP(*(.stub_001FB4))
    . = 0x266C;
    KEEP(*(.stub_00266C))
    . = 0x29B4;
    KEEP(*(.len_records))
    . = 0x3E56;
    KEEP(*(.stub_003E56))
    . = 0x4100;
    KEEP(*(.region_c))
    ASSERT(. <= 0x6000, "region C overruns $006000");
    . = 0x6000;
    KEEP(*(.tables))
    . = ALIGN(16);
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.data*) *(.bss*) }
}
