// The window module started on its own: no launcher checks, no console
// output, just the window.
#include "gui/gui_main.h"

int main(int argc, char** argv) { caselift_gui_main(argc, argv); }
