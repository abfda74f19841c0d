// Video, public contents: what the layers above use of the VDP and the finished frame.
//   vdp.h           the VDP's ports, reset and palette rebuild (the bus reaches them through the machine hooks)
//   vdp_frame.h     the 262-line frame, its line sink and its statistics
//   frame_output.h  the finished frame and the services on it: hand-off, layout, hash, screenshots, dumps, PNG
//   colour_model.h  the colour model applied when the frame is presented
// Declared here: the HD frame job's switch, slots and abandon, and the frame loop's presentation. The rest of the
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

// ---- the frame loop's presentation (hd_gpu.cpp, present_window.cpp) ----
struct SDL_Renderer;
struct SDL_Texture;
struct HdGpu;
// The game's picture as it went into the window: the texture holding it and the size of the picture in it (the
// top-left part of the streaming texture, all of an HD target).
struct PresentPicture {
  SDL_Texture* texture;
  int32_t width;
  int32_t height;
};
// The frame loop's presentation: the HD backend, made on first use (reported once when it cannot be), and the
// picture last put in the window.
struct Presenter {
  HdGpu* gpu;
  bool unavailable;      // HD creation failed: no new attempt until a render reset
  PresentPicture shown;  // texture null: nothing put in the window yet
};
// Where the frame loop puts its frames: the renderer, its streaming texture and whether that filters linearly.
struct PresentTarget {
  SDL_Renderer* renderer;
  SDL_Texture* streaming;
  bool linear;
};
// Puts the frame in the window: with hd_scale 1 or more the HD frame when one is drawn for it (the published job
// pinned, drawn when it has the visible size, released), else the frame straight into the window surface or
// through the streaming texture. What is drawn over the game goes on top of it afterwards.
void present_frame_draw(Presenter* p, const PresentTarget& target, uint32_t hd_scale, const ColorModelTable* table,
                        const PresentFrame& frame);
// The game's picture for drawing it again under something shown outside the frame loop (the state browser): the
// game's frame, without anything drawn over or into it, put in the window as present_frame_draw does, and the
// streaming texture brought up to it when it went straight into the window.
PresentPicture present_game_picture(Presenter* p, const PresentTarget& target, uint32_t hd_scale,
                                    const ColorModelTable* table, const PresentFrame& game);
// Render reset or shutdown: the HD backend and its target destroyed (the next HD frame makes them again), the
// picture forgotten.
void present_reset(Presenter* p);
