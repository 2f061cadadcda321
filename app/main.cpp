/*
 * Hands the command line to runInkstat and exits with its result.
 */
#include "app/Inkstat.h"

int main(int argc, char* argv[])
{
    return runInkstat(argc, argv);
}
