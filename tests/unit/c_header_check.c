/* Compiled as strict C99: every public header must be plain C. */
#include <vorn.h>

int vorn_c_header_check(void);
int vorn_c_header_check(void) { return (int)sizeof(SV) + (int)sizeof(XPVMG); }
