// malloced_size.cpp - the usable size of an allocated block.
#include "vorn.h"
#include <malloc.h>

size_t Vorn_malloced_size(void *p) { return malloc_usable_size(p); }
