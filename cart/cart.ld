/* Cartridge layout: ROM from $000000, work RAM at $FF0000. */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(reset)
MEMORY { rom (rx) : ORIGIN = 0x000000, LENGTH = 4M
         ram (rw) : ORIGIN = 0xFF0000, LENGTH = 64K }
SECTIONS {
  .text : { KEEP(*(.vectors)) KEEP(*(.header)) *(.text*) *(.rodata*) . = ALIGN(2); } > rom
  .bss (NOLOAD) : { *(.bss*) } > ram
}
