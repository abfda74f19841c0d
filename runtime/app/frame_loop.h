// The frame loop between start-up and shutdown.
#pragma once

struct RunContext;

// Runs iterations until the frame limit, a window close or a stopped tick; leaves the loop state in ctx.
void runner_frame_loop(RunContext* ctx);
