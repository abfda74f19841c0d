// The VDP's ports and operations; its records (VdpState, VdpSide) are plain data of the core.
#pragma once
#include <cstdint>

#include "core/core.h"

void vdp_control_write(VdpState* vdp, uint16_t word);
void vdp_data_write(VdpState* vdp, uint16_t word);
void vdp_dma_start(VdpState* vdp);
void vdp_dma_transfer(VdpState* vdp);
// A CRAM entry into the line palette's normal, shadow and highlight rows.
void vdp_cram_palette_update(uint32_t index, uint16_t color);

// Port reads: the peek forms have no side effects.
uint16_t vdp_data_read(VdpState* vdp);
uint16_t vdp_data_peek(const VdpState* vdp);
uint16_t vdp_status_read(VdpState* vdp);
uint16_t vdp_status_peek(const VdpState* vdp);
uint16_t vdp_hv_read(const VdpState* vdp);

// Rebuilds the line palette 0-191 from CRAM (after a load).
void vdp_palette_rebuild(const VdpState* vdp);
// Machine reset of the block: zero, register 15 = 2, DMA charge cleared, palette rebuilt, entry 192 black.
void vdp_reset(VdpState* vdp);
