// Process entry of the trelvane executable.
#include "core/runtime.h"

int main(int argc, char** argv) { return runtime_main(argc, argv); }
