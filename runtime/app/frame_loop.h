// The frame loop between start-up and shutdown.
#pragma once

struct RunContext;
struct EventSource;

// SDL as the event source of the event fiber and of direct polling.
const EventSource& frame_loop_event_source();

// Runs iterations until the frame limit, a window close or a stopped tick; leaves the loop state in ctx.
void runner_frame_loop(RunContext* ctx);
