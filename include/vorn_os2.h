/* vorn_os2.h - the platform layer: process creation, dynamic loading and
 * the platform's built-in functions, implemented on this machine. */
#ifndef VORN_OS2_H
#define VORN_OS2_H

#include "vorn_config.h"

VORN_BEGIN_DECLS

/* Prepares the platform layer; the launcher calls it before vorn_alloc. */
VORN_API void Vorn_OS2_init(char **env);

VORN_END_DECLS

#endif
