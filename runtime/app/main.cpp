// Process entry of the trelvane executable.
#include "app/app.h"

int main(int argc, char** argv) { return runtime_main(argc, argv); }
