// The process entry of the program: the frame runs start-up, the dialogue once, and shut-down.
#include "frame/frame.h"

int main() { quadratic::frame::process_entry(); }
