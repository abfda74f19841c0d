// One guest tick: input into the ports, the 262-line video frame with the game code, the tick's sound.
#pragma once

// Runs one tick; 0 when the run must stop (replay diagnosis finished or the tick was stopped).
int runner_guest_tick();
