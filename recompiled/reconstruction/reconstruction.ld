/* Layout of the reconstruction image: every section at the address the game manifest names. */
OUTPUT_FORMAT("elf32-m68k")
OUTPUT_ARCH(m68k)
SECTIONS
{
  .region_ab 0x000000 : { KEEP(*(.region_ab)) }
  ASSERT(. <= 0x004100, "regions A and B overrun $004100")
  .region_c 0x004100 : { KEEP(*(.region_c)) }
  ASSERT(. <= 0x006000, "region C overruns $006000")
  .rom_data 0x006000 : { KEEP(*(.rom_data)) }
  ASSERT(. <= 0x020000, "ROM data overruns $020000")
  .ram_image 0x020000 : { KEEP(*(.ram_image)) }
  ASSERT(. <= 0x021D0E, "the RAM image overruns the graphics module")
  .gfx 0x021D0E : { KEEP(*(.gfx)) }
  ASSERT(. <= 0x022690, "the graphics module overruns $02268F")
  .end 0x07FFFE : { SHORT(0xFFFF) }
  /DISCARD/ : { *(*) }
}
