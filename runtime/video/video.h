// Video, public contents: the VDP ports and reset, the 262-line frame and its line output, the presentation
// services (frame sink, window, capture files) and the colour model.
#pragma once

#include "video/colour_model.h"
#include "video/frame_output.h"
#include "video/vdp.h"
#include "video/vdp_frame.h"
