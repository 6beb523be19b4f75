/* host.c - a small embedding host: constructs an interpreter, makes and
 * converts a few values, prints them, and tears everything down. */
#include <vorn.h>
#include <stdio.h>

int main(void) {
    VornInterpreter *interp = vorn_alloc();
    vorn_construct(interp);
    VN_vorn_destruct_level = 2; /* full clean-up, reporting any leak */

    SV *n = Vorn_newSVnv(1.0 / 3.0);
    SV *s = Vorn_newSVpv("3e9", 0);
    SV *word = Vorn_newSVpv("Az", 0);
    Vorn_sv_inc(word);
    SV *line = Vorn_newSVpvf("%-6s|%5d|%s|%ld|%s", "vorn", 42, SvPV_nolen(n),
                             (long)Vorn_sv_2iv(s), SvPV_nolen(word));
    printf("%s\n", SvPV_nolen(line));

    SvREFCNT_dec(n);
    SvREFCNT_dec(s);
    SvREFCNT_dec(word);
    SvREFCNT_dec(line);
    vorn_destruct(interp);
    vorn_free(interp);
    return 0;
}
