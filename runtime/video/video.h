// Video, public contents: what the layers above use of the VDP and the finished frame.
//   vdp.h           the VDP's ports, reset and palette rebuild (the bus reaches them through the machine hooks)
//   vdp_frame.h     the 262-line frame, its line sink and its statistics
//   frame_output.h  the finished frame and the services on it: hand-off, layout, hash, screenshots, dumps, PNG
//   colour_model.h  the colour model applied when the frame is presented
// Declared here: the HD frame job's switch, slots and abandon, and the frame loop's HD step. The rest of the
// folder (the line renderer, the HD job's recording and composer, the GPU backend) is private to video.
#pragma once
#include <cstdint>

#include "video/colour_model.h"
#include "video/frame_output.h"
#include "video/vdp.h"
#include "video/vdp_frame.h"

// ---- HD frame job (hd_job.cpp) ----
// Slot memory: three zeroed slots; false when it cannot be had.
bool hd_job_slots_alloc();
void hd_job_slots_free();
// Switches recording on or off; a change abandons the job in flight. On: the line renderer reports to the job.
void hd_job_set_enabled(bool on);
// Withdraws the published job and releases the slot being written (state loads, switch changes, resets).
void hd_job_abandon();

// ---- the frame loop's HD step (hd_gpu.cpp) ----
struct SDL_Renderer;
struct SDL_Texture;
struct HdGpu;
// The backend made on first use (reported once when it cannot be), the published job pinned, drawn when it has
// the visible size, and released. present_hd_texture returns the texture to show, or null for the native frame.
struct HdPresenter {
  HdGpu* gpu;
  bool unavailable;  // creation failed: no new attempt until a render reset
};
SDL_Texture* present_hd_texture(HdPresenter* p, SDL_Renderer* renderer, SDL_Texture* streaming, uint32_t scale,
                                const ColorModelTable* table, bool linear);
// Render reset or shutdown: the backend and its target destroyed; the next frame makes it again.
void present_hd_reset(HdPresenter* p);
