// The system's open-file dialog (zenity), run as a child process.
#pragma once
#include <string>

struct FileDialogFilter {
  const char* name;      // "Genesis/Mega Drive ROM"
  const char* patterns;  // "*.bin;*.md;*.gen;*.smd"
};

// 1: a chosen file that exists is in *path; 0: cancelled or failed; -1: no dialog program available.
int platform_open_file_dialog(const char* title, const FileDialogFilter* filters, int filter_count, std::string* path);
