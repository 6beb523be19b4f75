/* vorn.h - everything a host or an extension module needs:
 *     #include <vorn.h>   and link with -lvorn */
#ifndef VORN_H
#define VORN_H

#include "vorn_config.h"
#include "vorn_values.h"
#include "vorn_compiler.h"
#include "vorn_runtime.h"
#include "vorn_frame.h"
#include "vorn_vars.h"
#include "vorn_regex.h"
#include "vorn_alloc.h"
#include "vorn_os2.h"
#include "vorn_unicode.h"
#include "vorn_loader.h"
#include "vorn_support.h"

#endif
