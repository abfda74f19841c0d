// Video, public contents: what the layers above use of the VDP and the finished frame.
//   vdp.h           the VDP's ports, reset and palette rebuild (the bus reaches them through the machine hooks)
//   vdp_frame.h     the 262-line frame, its line sink and its statistics
//   frame_output.h  the finished frame and the services on it: hand-off, layout, hash, screenshots, dumps, PNG
//   colour_model.h  the colour model applied when the frame is presented
//   hd_job.h        the HD frame job's switch, slots and abandon; hd_gpu.h its GPU presenter
// The line renderer (vdp_render.h) is private to video.
#pragma once

#include "video/colour_model.h"
#include "video/frame_output.h"
#include "video/hd_gpu.h"
#include "video/hd_job.h"
#include "video/vdp.h"
#include "video/vdp_frame.h"
