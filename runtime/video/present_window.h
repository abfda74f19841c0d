// Putting a frame in the window without the HD renderer: straight into a software renderer's window surface when
// the logical size is at an exact whole scale, else through the streaming texture and the renderer's copy.
#pragma once
#include <cstdint>

#include "video/frame_output.h"

struct SDL_Texture;

// Whether the frame can go straight into the window surface: the software renderer with the logical size at an
// exact whole scale over its output, a nearest copy of the frame over all of it in the texture's format.
bool present_direct_fits(SDL_Renderer* renderer, SDL_Texture* texture, bool texture_linear, const PresentFrame& frame);
// Writes the frame over the whole window surface as the renderer's copy would (the renderer draws on top of it
// until its present); false when the surface could not be written.
bool present_direct(SDL_Renderer* renderer, const PresentFrame& frame);
// Hands the frame to the texture and copies it over the output (the caller clears what it leaves uncovered).
void present_texture(SDL_Renderer* renderer, SDL_Texture* texture, bool texture_linear, const PresentFrame& frame);
// The texture brought up to the last frame shown straight in the window, before other code copies it.
void present_texture_sync(SDL_Texture* texture, bool texture_linear);
// Nearest stretch of src_w x src_h pixels onto dst_w x dst_h with the software renderer's sampling: source
// column (inc / 2 + x * inc) >> 16 for inc = (src_w << 16) / dst_w, rows alike.
void present_stretch_copy(const uint32_t* src, int32_t src_pitch, int32_t src_w, int32_t src_h, uint32_t* dst,
                          int32_t dst_pitch, int32_t dst_w, int32_t dst_h);
