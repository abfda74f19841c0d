// Video, public contents: the VDP ports and reset, the 262-line frame and its line output, the presentation
// services (frame sink, window, capture files), the colour model and the HD frame job with its GPU backend.
#pragma once

#include "video/colour_model.h"
#include "video/frame_output.h"
#include "video/hd_gpu.h"
#include "video/hd_job.h"
#include "video/vdp.h"
#include "video/vdp_frame.h"
