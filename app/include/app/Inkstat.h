#pragma once

// The program's whole run, which its entry hands over to: the arithmetic is
// set to round to nearest, the application object is made, the window Form1
// is created and shown, and the event loop runs until the window is closed.
//
// The command line is ignored: the toolkit gets only the program's name, so
// that none of its own options (-style, -geometry, -platform and the like)
// changes the window; its environment variables still act.
//
// Returns what the event loop returns, 0 once the window is closed. Where the
// window system cannot be reached, or the application object cannot be made,
// one line on standard error says why and the run returns 1. An error that
// escapes the start-up or the event loop is shown in the message box, and the
// run then returns 1, so that a script sees that it failed.
int runInkstat(int argc, char* argv[]);
