/*
 * Entry point: passes argc and argv to runTevrano and returns its result as the exit status.
 */
#include "app/AppStartup.h"

int main(int argc, char* argv[])
{
    return runTevrano(argc, argv);
}
