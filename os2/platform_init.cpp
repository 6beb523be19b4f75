// platform_init.cpp - start-up of the platform layer.
#include "vorn.h"

// Nothing needs preparing on this machine before the interpreter exists;
// the entry point stays so that every host starts the same way.
void Vorn_OS2_init(char **) {}
