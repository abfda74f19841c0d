// The folder a test program keeps in place of the user folder (machine_hooks.cpp): made before main, set as the
// base folder of the evidence files, the interpreter fallback log and the crash log, removed at exit.
#pragma once

// Empty when it could not be made (the base folders then keep their defaults).
const char* test_process_folder();
