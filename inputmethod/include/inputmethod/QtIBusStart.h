#pragma once

// Qt's IBus input context names IBus's address file after the machine id,
// which it asks libdbus for, and libdbus ends the process where the machine
// has none (containers, fresh roots). Called before the application object
// is made, this keeps the program running there: where the environment may
// lead Qt to its IBus context (QT_IM_MODULE or QT_IM_MODULES names ibus),
// IBUS_ADDRESS_FILE is unset and no machine id can be read, it points
// IBUS_ADDRESS_FILE at a file that never exists. Qt's context then finds no
// daemon, as where IBus does not run, and the window types plain letters;
// the IBus framework, which follows the same file, leaves IBus alone.
// Returns whether it set the variable.
bool letQtsIBusContextStartWithoutMachineId();
