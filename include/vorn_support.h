/* vorn_support.h - taint checks, the universal base class, locale. */
#ifndef VORN_SUPPORT_H
#define VORN_SUPPORT_H

#include "vorn_config.h"

VORN_BEGIN_DECLS

/* Numeric locale: number parsing and printing always happen in the
 * standard ("C") numeric locale; these switch to it and back. */
VORN_API void Vorn_set_numeric_standard(void);
VORN_API void Vorn_set_numeric_local(void);
VORN_API void Vorn_new_numeric(const char *newnum);

/* Collation key of a string under the current collation locale (malloc'ed;
 * null when the transformation fails). */
VORN_API char *Vorn_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen);

VORN_END_DECLS

#endif
