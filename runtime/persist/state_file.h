// Save-state files: one file holds the whole machine.
#pragma once

// 1 on success, 0 on failure (with its own messages).
int state_file_write(const char* path);
int state_file_read(const char* path);
