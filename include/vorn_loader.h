/* vorn_loader.h - the bytecode loader. */
#ifndef VORN_LOADER_H
#define VORN_LOADER_H

#include "vorn_config.h"

VORN_BEGIN_DECLS
VORN_END_DECLS

#endif
