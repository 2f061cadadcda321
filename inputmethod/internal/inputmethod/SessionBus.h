#pragma once

// A session bus that the process can reach without starting one: libdbus
// would otherwise launch a bus for the X display.
bool hasSessionBus();
