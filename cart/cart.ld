/* Cartridge layout: vectors at $000000, header at $000100, reset entry at $000214, work RAM at $FF0000. */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(reset)
MEMORY { rom (rx) : ORIGIN = 0x000000, LENGTH = 4M
         ram (rw) : ORIGIN = 0xFF0000, LENGTH = 64K }
SECTIONS {
  .text : {
    KEEP(*(.vectors))
    ASSERT(. <= 0x100, "vectors overrun the header");
    . = 0x100;
    KEEP(*(.header))
    ASSERT(. <= 0x214, "header overruns the reset entry");
    . = 0x214;
    KEEP(*(.reset))
    *(.text*)
    . = ALIGN(16);
  } > rom
  /* Data after the code, so that symbol maps tell routines (T) from tables (R). */
  .rodata : {
    *(.rodata*)
    . = ALIGN(16);
  } > rom
  __rom_end = .;
  /* Nothing may need copying to RAM at start-up. */
  .data : { *(.data*) } > rom
  ASSERT(SIZEOF(.data) == 0, "initialised RAM data is not supported")
  .bss (NOLOAD) : { *(.bss*) } > ram
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
ASSERT(__rom_end <= 0x10000, "RAM vector targets must stay below $10000");
/* The scene's CPU-heavy phase reads the first 4,480 bytes of the image (fixture ROMs have no scene). */
ASSERT(!DEFINED(scene_step) || __rom_end >= 56 * 80, "the image is shorter than the CPU-heavy phase reads");
