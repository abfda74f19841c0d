// HD GPU backend: a published frame job composed by one fragment shader into a render-target texture of the
// SDL "opengl" renderer at the internal scale; any GL failure switches it off for the rest of the run.
#pragma once
#include <cstdint>
#include <vector>

#include "video/colour_model.h"
#include "video/hd_job.h"
#include "video/video.h"

// The backend for the renderer, or null (not an "opengl" renderer with render targets, GL below 3, no shader).
HdGpu* hd_gpu_create(SDL_Renderer* renderer, SDL_Texture* texture);
// Draws the pinned job at the scale (1-64); the target texture to show, or null (then show the native frame).
// table: the colour model when one is active, else null.
SDL_Texture* hd_gpu_draw(HdGpu* gpu, const HdFrameJob* job, uint32_t scale, const ColorModelTable* table);
// Statistics line, timing file, GL objects and the target released.
void hd_gpu_destroy(HdGpu* gpu);
// 1 when every record and span of the job is inside its limits.
int hd_job_validate(const HdFrameJob* job);
// The GENESIS_HD_VERIFY_AT check after a successful draw.
void hd_gpu_verify(HdGpu* gpu, const HdFrameJob* job, const ColorModelTable* table);

// One comparison of the drawn target against the CPU composer; false when no readback could be had.
struct HdVerifyResult {
  uint32_t output_w, output_h;
  uint64_t pixels, mismatches;
  uint32_t first_x, first_y, expected, actual;
};
bool hd_gpu_compare(HdGpu* gpu, const HdFrameJob* job, const ColorModelTable* table, HdVerifyResult* out,
                    std::vector<uint32_t>* readback);

// Target size for a request: both halved (rounding up) until they fit the texture limit and 512 MiB.
void hd_gpu_fit_target(uint32_t want_w, uint32_t want_h, uint32_t max_texture, uint32_t* w, uint32_t* h);

bool hd_gpu_fallback(const HdGpu* gpu);
uint64_t hd_gpu_frames(const HdGpu* gpu);
// Texture bytes uploaded so far.
uint64_t hd_gpu_upload_bytes(const HdGpu* gpu);

// Test switch: palette entry uploaded wrong in every palette (-1 off), to prove the verification can fail.
extern int32_t g_hd_gpu_fault_palette_entry;
// The frame loop's HD step: the backend made on first use, the published job pinned, drawn when it has the
// visible size, and released; the texture to show, or null for the native frame.
SDL_Texture* present_hd_texture(Presenter* p, const PresentTarget& target, uint32_t scale,
                                const ColorModelTable* table);
