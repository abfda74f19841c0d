// Linked with the launcher's shell alone (the whole archive): it builds only while the shell calls no area.
#include "loomkit/shell/shell.h"

int main() { return launcher_input_hooks() || launcher_content_hooks() || launcher_netplay_hooks() ? 1 : 0; }
