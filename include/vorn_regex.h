/* vorn_regex.h - the regex compiler and matcher. */
#ifndef VORN_REGEX_H
#define VORN_REGEX_H

#include "vorn_config.h"

VORN_BEGIN_DECLS
VORN_END_DECLS

#endif
