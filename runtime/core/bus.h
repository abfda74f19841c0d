// The 68000 bus front-end: every access of translated code and of the interpreter, with 24-bit addresses.
#pragma once
#include <cstdint>

uint8_t m68k_read8(uint32_t address);
uint16_t m68k_read16(uint32_t address);
uint32_t m68k_read32(uint32_t address);
void m68k_write8(uint32_t address, uint8_t value);
void m68k_write16(uint32_t address, uint16_t value);
void m68k_write32(uint32_t address, uint32_t value);
void m68k_push_return(uint32_t address);
uint8_t m68k_peek8(uint32_t address);
void m68k_poke16(uint32_t address, uint16_t value);

// Memory map (no bookkeeping): what the front-end calls after counting.
uint8_t bus_read8(uint32_t address);
uint16_t bus_read16(uint32_t address);
void bus_write8(uint32_t address, uint8_t value);
void bus_write16(uint32_t address, uint16_t value);
uint16_t bus_peek16(uint32_t address);
