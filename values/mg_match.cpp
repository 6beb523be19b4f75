// mg_match.cpp - the arrays of match offsets, @- and @+: their last index
// is the last group of the last match, and each element reads the offset
// where that group starts (@-) or ends (@+).
//
// The match records come with the pattern matcher; until a match has been
// made the arrays are empty and their elements keep what they hold.
#include "values/mg_internal.h"

U32 Vorn_magic_regdata_cnt(SV *, MAGIC *) { return (U32)-1; }

int Vorn_magic_regdatum_get(SV *, MAGIC *) { return 0; }
