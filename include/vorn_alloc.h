/* vorn_alloc.h - the memory allocator. */
#ifndef VORN_ALLOC_H
#define VORN_ALLOC_H

#include "vorn_config.h"

VORN_BEGIN_DECLS

/* Usable size of a block obtained from the allocator. */
VORN_API size_t Vorn_malloced_size(void *p);

VORN_END_DECLS

#endif
