// Program entry: start-up, frame loop and shutdown of one run.
#pragma once

int runtime_main(int argc, char** argv);
