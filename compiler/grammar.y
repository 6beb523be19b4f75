/* grammar.y - the grammar of the language: its tokens, the precedence of
 * the operators, and every rule with the action that builds its ops.
 *
 * Only the parse tables and the action code are taken from the generator;
 * compiler/parser.cpp holds the automaton that runs them. The rules are
 * written in the order of their numbers (the tables and the actions are
 * indexed by rule number), and the %type lines name the nonterminals in
 * the order of their numbers. Marker rules (block_open, routine_begin,
 * use_marker, lstopsub_marker, ...) are empty rules with an action of
 * their own: they change the compile state the tokenizer reads, so they
 * must be reduced before the next token is read, which the automaton
 * does for every state whose only action is that reduction.
 *
 * Values: ival holds op numbers, line numbers, flag words and save-stack
 * floors; opval an op tree (owned by the stack entry until a rule hands it
 * on); pval a heap string (a label).
 */

%union {
    I32 ival;
    char *pval;
    OP *opval;
    GV *gvval;
}

/* The named tokens, numbered as the tokenizer numbers them. */
%token <opval> T_WORD 257 T_METHOD 258 T_FUNCMETH 259 T_THING 260
%token <opval> T_PMFUNC 261 T_PRIVATEREF 262
%token <opval> T_FUNC0SUB 263 T_UNIOPSUB 264 T_LSTOPSUB 265
%token <pval> T_LABEL 266
%token <ival> T_FORMAT 267 T_SUB 268 T_ANONSUB 269 T_PACKAGE 270 T_USE 271
%token <ival> T_WHILE 272 T_UNTIL 273 T_IF 274 T_UNLESS 275 T_ELSE 276
%token <ival> T_ELSIF 277 T_CONTINUE 278 T_FOR 279
%token <ival> T_LOOPEX 280 T_DOTDOT 281
%token <ival> T_FUNC0 282 T_FUNC1 283 T_FUNC 284 T_UNIOP 285 T_LSTOP 286
%token <ival> T_RELOP 287 T_EQOP 288 T_MULOP 289 T_ADDOP 290
%token <ival> T_DOLSHARP 291 T_DO 292 T_HASHBRACK 293 T_NOAMP 294
%token <ival> T_LOCAL 295 T_MY 296
%token <ival> T_OROP 297 T_ANDOP 298 T_NOTOP 299 T_ASSIGNOP 300
%token <ival> T_OROR 301 T_ANDAND 302 T_BITOROP 303 T_BITANDOP 304
%token <ival> T_SHIFTOP 305 T_MATCHOP 306
%token <ival> T_UMINUS 307 T_REFGEN 308 T_POWOP 309
%token <ival> T_PREINC 310 T_PREDEC 311 T_POSTINC 312 T_POSTDEC 313
%token <ival> T_ARROW 314
/* '{' carries the line it stands on, '&' the flags of the call it makes. */
%token <ival> '{' '&'

/* The nonterminals, in the order of their numbers (program is 0). */
%type <ival> program declaration local_or_my format_decl
%type <ival> routine_begin anon_routine_begin format_begin
%type <ival> block_open inner_block_open
%type <opval> block inner_block statements statement loop conditional else_part
%type <opval> expr term scalar_var array_var hash_var array_last_index glob_var
%type <opval> routine_ref simple_statement arg_expr opt_simple opt_test
%type <opval> negated_expr expr_intro opt_simple_intro opt_test_intro
%type <opval> negated_expr_intro opt_list opt_list_comma indirect_object list_op
%type <opval> method_ref format_name routine_name opt_prototype routine_body
%type <opval> continue_part loop_my_var
%type <pval> opt_label
%type <ival> program_begin routine_decl package_decl use_decl use_marker
%type <ival> lstopsub_marker

/* Precedence, loosest first. A call of a sub with the prototype $ and
 * local/my with a term bind like a named unary operator (my $x = 1 is
 * (my $x) = 1); a loop exit with an operand binds just tighter than ','
 * (last FOO, 1 is (last FOO), 1). */
%left T_OROP
%left T_ANDOP
%right T_NOTOP
%nonassoc T_LSTOP T_LSTOPSUB
%left ','
%nonassoc T_LOOPEX
%right T_ASSIGNOP
%right '?' ':'
%nonassoc T_DOTDOT
%left T_OROR
%left T_ANDAND
%left T_BITOROP
%left T_BITANDOP
%nonassoc T_EQOP
%nonassoc T_RELOP
%nonassoc T_UNIOP T_UNIOPSUB T_LOCAL T_MY T_DO
%left T_SHIFTOP
%left T_ADDOP
%left T_MULOP
%left T_MATCHOP
%right '!' '~' T_UMINUS T_REFGEN '+'
%right T_POWOP
%nonassoc T_PREINC T_PREDEC T_POSTINC T_POSTDEC
%left T_ARROW

/* The conflicts, all resolved the intended way by shifting (or, for the
 * one reduce/reduce conflict, by the earlier rule): a subscript after a
 * complete term binds to it; a ',' after a list continues the list; an
 * operator after the last term of a list operator's arguments belongs to
 * that term (print 1 + 2, not $a + $b); and a bareword or scalar before
 * '[' is a term, not an indirect object. */
%expect 96
%expect-rr 1

%start program

%%

/* 1 */
program_begin
    : /* empty */
        { VN_expect = XSTATE; }
    ;

/* 2 */
program
    : program_begin statements
        { Vorn_newPROG($2); }
    ;

/* 3 */
block
    : '{' block_open statements '}'
        { if (VN_copline > (U16)$1) VN_copline = (U16)$1;
          $$ = Vorn_block_end($2, $3); }
    ;

/* 4 */
block_open
    : /* empty */
        { $$ = Vorn_block_start(1); }
    ;

/* 5 */
inner_block
    : '{' inner_block_open statements '}'
        { if (VN_copline > (U16)$1) VN_copline = (U16)$1;
          $$ = Vorn_block_end($2, $3); }
    ;

/* 6 */
inner_block_open
    : /* empty */
        { $$ = Vorn_block_start(0); }
    ;

/* 7-9 */
statements
    : /* empty */
        { $$ = 0; }
    | statements declaration
        { $$ = $1; }
    | statements statement
        { bool both = $1 && $2;
          $$ = Vorn_append_list(OP_LINESEQ, (LISTOP *)$1, (LISTOP *)$2);
          VN_pad_reset_pending = 1;
          if (both) VN_hints |= HINT_BLOCK_SCOPE; }
    ;

/* 10-13 */
statement
    : opt_label conditional
        { $$ = Vorn_newSTATEOP(0, $1, $2); }
    | loop
        { $$ = $1; }
    | opt_label ';'
        { if ($1) {
              $$ = Vorn_newSTATEOP(0, $1, Vorn_newOP(OP_NULL, 0));
          } else {
              $$ = 0;
              VN_copline = NOLINE;
          }
          VN_expect = XSTATE; }
    | opt_label simple_statement ';'
        { $$ = Vorn_newSTATEOP(0, $1, $2);
          VN_expect = XSTATE; }
    ;

/* 14-20 */
simple_statement
    : error
        { $$ = 0; }
    | expr
        { $$ = $1; }
    | expr T_IF expr
        { $$ = Vorn_newLOGOP(OP_AND, 0, $3, $1); }
    | expr T_UNLESS expr
        { $$ = Vorn_newLOGOP(OP_OR, 0, $3, $1); }
    | expr T_WHILE expr
        { $$ = Vorn_newLOOPOP(OPf_PARENS, 1, Vorn_scalar($3), $1); }
    | expr T_UNTIL negated_expr
        { $$ = Vorn_newLOOPOP(OPf_PARENS, 1, $3, $1); }
    | expr T_FOR expr
        { $$ = Vorn_newFOROP(0, 0, $2, 0, $3, $1, 0); }
    ;

/* 21-23 */
else_part
    : /* empty */
        { $$ = 0; }
    | T_ELSE inner_block
        { $$ = Vorn_scope($2); }
    | T_ELSIF '(' expr_intro ')' inner_block else_part
        { VN_copline = (U16)$1;
          OP *then = Vorn_scope($5);
          $$ = Vorn_newSTATEOP(0, 0, Vorn_newCONDOP(0, $3, then, $6));
          VN_hints |= HINT_BLOCK_SCOPE; }
    ;

/* 24, 25 */
conditional
    : T_IF '(' block_open expr_intro ')' inner_block else_part
        { VN_copline = (U16)$1;
          OP *then = Vorn_scope($6);
          $$ = Vorn_block_end($3, Vorn_newCONDOP(0, $4, then, $7)); }
    | T_UNLESS '(' block_open negated_expr_intro ')' inner_block else_part
        { VN_copline = (U16)$1;
          OP *then = Vorn_scope($6);
          $$ = Vorn_block_end($3, Vorn_newCONDOP(0, $4, then, $7)); }
    ;

/* 26, 27 */
continue_part
    : /* empty */
        { $$ = 0; }
    | T_CONTINUE block
        { $$ = Vorn_scope($2); }
    ;

/* 28-34 */
loop
    : opt_label T_WHILE '(' block_open opt_test_intro ')' inner_block continue_part
        { VN_copline = (U16)$2;
          OP *body = Vorn_newWHILEOP(0, 1, 0, $2, $5, $7, $8);
          $$ = Vorn_block_end($4, Vorn_newSTATEOP(0, $1, body)); }
    | opt_label T_UNTIL '(' block_open negated_expr_intro ')' inner_block continue_part
        { VN_copline = (U16)$2;
          OP *body = Vorn_newWHILEOP(0, 1, 0, $2, $5, $7, $8);
          $$ = Vorn_block_end($4, Vorn_newSTATEOP(0, $1, body)); }
    | opt_label T_FOR T_MY block_open loop_my_var '(' expr_intro ')' inner_block continue_part
        { $$ = Vorn_block_end($4, Vorn_newFOROP(0, $1, $2, $5, $7, $9, $10)); }
    | opt_label T_FOR scalar_var '(' block_open expr_intro ')' inner_block continue_part
        { OP *var = Vorn_mod($3, OP_ENTERLOOP);
          $$ = Vorn_block_end($5, Vorn_newFOROP(0, $1, $2, var, $6, $8, $9)); }
    | opt_label T_FOR '(' block_open expr_intro ')' inner_block continue_part
        { $$ = Vorn_block_end($4, Vorn_newFOROP(0, $1, $2, 0, $5, $7, $8)); }
    | opt_label T_FOR '(' block_open opt_simple_intro ';' opt_test_intro ';' opt_simple_intro ')' inner_block
        { /* init; while (test) { body } continue { step } */
          OP *init = Vorn_scalar($5);
          OP *test = Vorn_scalar($7);
          OP *step = Vorn_scalar($9);
          OP *forop = Vorn_append_elem(OP_LINESEQ, init, Vorn_newWHILEOP(0, 1, 0, $2, test, $11, step));
          VN_copline = (U16)$2;
          $$ = Vorn_block_end($4, Vorn_newSTATEOP(0, $1, forop)); }
    | opt_label block continue_part
        { /* a bare block is a loop that runs once */
          $$ = Vorn_newSTATEOP(0, $1, Vorn_newWHILEOP(0, 1, 0, NOLINE, 0, $2, $3)); }
    ;

/* 35, 36 */
opt_simple
    : /* empty */
        { $$ = 0; }
    | simple_statement
        { $$ = $1; }
    ;

/* 37, 38 */
opt_test
    : /* empty */
        { /* an empty test is always true; the lookahead's value is kept */
          YYSTYPE lookahead = VN_yylval;
          char one[] = "1";
          Vorn_scan_num(one);
          $$ = VN_yylval.opval;
          VN_yylval = lookahead; }
    | expr
        { $$ = $1; }
    ;

/* 39 */
negated_expr
    : expr
        { $$ = Vorn_invert(Vorn_scalar($1)); }
    ;

/* 40-43: variables declared in a condition are visible in its block */
expr_intro
    : expr
        { $$ = $1; Vorn_intro_my(); }
    ;

opt_simple_intro
    : opt_simple
        { $$ = $1; Vorn_intro_my(); }
    ;

opt_test_intro
    : opt_test
        { $$ = $1; Vorn_intro_my(); }
    ;

negated_expr_intro
    : negated_expr
        { $$ = $1; Vorn_intro_my(); }
    ;

/* 44, 45 */
opt_label
    : /* empty */
        { $$ = 0; }
    | T_LABEL
        { $$ = $1; }
    ;

/* 46-49 */
declaration
    : format_decl
    | routine_decl
    | package_decl
    | use_decl
    ;

/* 50 */
format_decl
    : T_FORMAT format_begin format_name block
        { Vorn_newFORM($2, $3, $4); }
    ;

/* 51, 52 */
format_name
    : T_WORD
        { $$ = $1; }
    | /* empty */
        { $$ = 0; }
    ;

/* 53 */
routine_decl
    : T_SUB routine_begin routine_name opt_prototype routine_body
        { Vorn_newSUB($2, $3, $4, $5); }
    ;

/* 54 */
routine_begin
    : /* empty */
        { $$ = Vorn_start_subparse(0, 0); }
    ;

/* 55 */
anon_routine_begin
    : /* empty */
        { $$ = Vorn_start_subparse(0, CVf_ANON); }
    ;

/* 56 */
format_begin
    : /* empty */
        { $$ = Vorn_start_subparse(1, 0); }
    ;

/* 57 */
routine_name
    : T_WORD
        { const char *name = SvPV_nolen(((SVOP *)$1)->op_sv);
          if (strcmp(name, "BEGIN") == 0 || strcmp(name, "END") == 0 || strcmp(name, "INIT") == 0)
              CvFLAGS(VN_compcv) |= CVf_UNIQUE;
          $$ = $1; }
    ;

/* 58, 59 */
opt_prototype
    : /* empty */
        { $$ = 0; }
    | T_THING
        { $$ = $1; }
    ;

/* 60, 61 */
routine_body
    : block
        { $$ = $1; }
    | ';'
        { /* a forward declaration */
          $$ = 0;
          VN_expect = XSTATE; }
    ;

/* 62, 63 */
package_decl
    : T_PACKAGE T_WORD ';'
        { Vorn_package($2); }
    | T_PACKAGE ';'
        { Vorn_package(0); }
    ;

/* 64: the unit of a use is a BEGIN block */
use_marker
    : /* empty */
        { CvFLAGS(VN_compcv) |= CVf_UNIQUE; }
    ;

/* 65 */
use_decl
    : T_USE routine_begin use_marker T_WORD T_WORD opt_list ';'
        { Vorn_utilize($1, $2, $4, $5, $6); }
    ;

/* 66-68 */
expr
    : expr T_ANDOP expr
        { $$ = Vorn_newLOGOP(OP_AND, 0, $1, $3); }
    | expr T_OROP expr
        { $$ = Vorn_newLOGOP($2, 0, $1, $3); }
    | arg_expr
        { $$ = $1; }
    ;

/* 69-71 */
arg_expr
    : arg_expr ','
        { $$ = $1; }
    | arg_expr ',' term
        { $$ = Vorn_append_elem(OP_LIST, $1, $3); }
    | term
        { $$ = $1; }
    ;

/* 72-78 */
list_op
    : T_LSTOP indirect_object arg_expr
        { /* print FH LIST */
          $$ = Vorn_convert($1, OPf_STACKED, Vorn_prepend_elem(OP_LIST, Vorn_newGVREF($1, $2), $3)); }
    | T_FUNC '(' indirect_object expr ')'
        { $$ = Vorn_convert($1, OPf_STACKED, Vorn_prepend_elem(OP_LIST, Vorn_newGVREF($1, $3), $4)); }
    | term T_ARROW method_ref '(' opt_list_comma ')'
        { OP *args = Vorn_prepend_elem(OP_LIST, Vorn_scalar($1), $5);
          OP *meth = Vorn_newUNOP(OP_METHOD, 0, $3);
          $$ = Vorn_convert(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, args, meth)); }
    | T_METHOD indirect_object opt_list
        { OP *args = Vorn_prepend_elem(OP_LIST, $2, $3);
          OP *meth = Vorn_newUNOP(OP_METHOD, 0, $1);
          $$ = Vorn_convert(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, args, meth)); }
    | T_FUNCMETH indirect_object '(' opt_list_comma ')'
        { OP *args = Vorn_prepend_elem(OP_LIST, $2, $4);
          OP *meth = Vorn_newUNOP(OP_METHOD, 0, $1);
          $$ = Vorn_convert(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, args, meth)); }
    | T_LSTOP opt_list
        { $$ = Vorn_convert($1, 0, $2); }
    | T_FUNC '(' opt_list_comma ')'
        { $$ = Vorn_convert($1, 0, $3); }
    ;

/* 79: the block just read (the entry below) becomes the anonymous sub,
 * before the tokenizer reads the arguments that follow it. The entry lets
 * go of the block first: it is the sub's from then on, even if making the
 * sub dies. */
lstopsub_marker
    : /* empty */
        { OP *block = $<opval>0;
          $<opval>0 = 0;
          $<opval>0 = Vorn_newANONSUB($<ival>-1, 0, block); }
    ;

/* 80: a sub whose prototype starts with & called with a bare block */
list_op
    : T_LSTOPSUB anon_routine_begin block lstopsub_marker opt_list %prec T_LSTOP
        { $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED,
                            Vorn_append_elem(OP_LIST, Vorn_prepend_elem(OP_LIST, $3, $5), $1)); }
    ;

/* 81, 82 */
method_ref
    : T_METHOD
        { $$ = $1; }
    | scalar_var
        { $$ = $1; }
    ;

/* 83-158 */
term
    : term T_ASSIGNOP term
        { $$ = Vorn_newASSIGNOP(OPf_STACKED, $1, $2, $3); }
    | term T_POWOP term
        { $$ = Vorn_newBINOP($2, 0, Vorn_scalar($1), Vorn_scalar($3)); }
    | term T_MULOP term
        { /* the left operand of x keeps its context: (1, 2) x 3 */
          OP *left = $2 == OP_REPEAT ? $1 : Vorn_scalar($1);
          $$ = Vorn_newBINOP($2, 0, left, Vorn_scalar($3)); }
    | term T_ADDOP term
        { $$ = Vorn_newBINOP($2, 0, Vorn_scalar($1), Vorn_scalar($3)); }
    | term T_SHIFTOP term
        { $$ = Vorn_newBINOP($2, 0, Vorn_scalar($1), Vorn_scalar($3)); }
    | term T_RELOP term
        { $$ = Vorn_newBINOP($2, 0, Vorn_scalar($1), Vorn_scalar($3)); }
    | term T_EQOP term
        { $$ = Vorn_newBINOP($2, 0, Vorn_scalar($1), Vorn_scalar($3)); }
    | term T_BITANDOP term
        { $$ = Vorn_newBINOP($2, 0, Vorn_scalar($1), Vorn_scalar($3)); }
    | term T_BITOROP term
        { $$ = Vorn_newBINOP($2, 0, Vorn_scalar($1), Vorn_scalar($3)); }
    | term T_DOTDOT term
        { $$ = Vorn_newRANGE($2, Vorn_scalar($1), Vorn_scalar($3)); }
    | term T_ANDAND term
        { $$ = Vorn_newLOGOP(OP_AND, 0, $1, $3); }
    | term T_OROR term
        { $$ = Vorn_newLOGOP(OP_OR, 0, $1, $3); }
    | term '?' term ':' term
        { $$ = Vorn_newCONDOP(0, $1, $3, $5); }
    | term T_MATCHOP term
        { $$ = Vorn_bind_match($2, $1, $3); }
    | '-' term %prec T_UMINUS
        { $$ = Vorn_newUNOP(OP_NEGATE, 0, Vorn_scalar($2)); }
    | '+' term %prec T_UMINUS
        { $$ = $2; }
    | '!' term
        { $$ = Vorn_newUNOP(OP_NOT, 0, Vorn_scalar($2)); }
    | '~' term
        { $$ = Vorn_newUNOP(OP_COMPLEMENT, 0, Vorn_scalar($2)); }
    | T_REFGEN term
        { $$ = Vorn_newUNOP(OP_REFGEN, 0, Vorn_mod($2, OP_REFGEN)); }
    | term T_POSTINC
        { $$ = Vorn_newUNOP(OP_POSTINC, 0, Vorn_mod(Vorn_scalar($1), OP_POSTINC)); }
    | term T_POSTDEC
        { $$ = Vorn_newUNOP(OP_POSTDEC, 0, Vorn_mod(Vorn_scalar($1), OP_POSTDEC)); }
    | T_PREINC term
        { $$ = Vorn_newUNOP(OP_PREINC, 0, Vorn_mod(Vorn_scalar($2), OP_PREINC)); }
    | T_PREDEC term
        { $$ = Vorn_newUNOP(OP_PREDEC, 0, Vorn_mod(Vorn_scalar($2), OP_PREDEC)); }
    | local_or_my term %prec T_UNIOP
        { $$ = Vorn_localize($2, $1); }
    | '(' expr ')'
        { $$ = Vorn_sawparens($2); }
    | '(' ')'
        { $$ = Vorn_sawparens(Vorn_newNULLLIST()); }
    | '[' expr ']'
        { $$ = Vorn_newANONLIST($2); }
    | '[' ']'
        { $$ = Vorn_newANONLIST(0); }
    | T_HASHBRACK expr ';' '}'
        { $$ = Vorn_newANONHASH($2); }
    | T_HASHBRACK ';' '}'
        { $$ = Vorn_newANONHASH(0); }
    | T_ANONSUB anon_routine_begin opt_prototype block
        { $$ = Vorn_newANONSUB($2, $3, $4); }
    | scalar_var
        { $$ = $1; }
    | glob_var '{' expr ';' '}'
        { /* *glob{THING} */
          $$ = Vorn_newBINOP(OP_GELEM, 0, $1, Vorn_scalar($3)); }
    | glob_var
        { $$ = $1; }
    | scalar_var '[' expr ']'
        { OP *ary = Vorn_oopsAV($1);
          $$ = Vorn_newBINOP(OP_AELEM, 0, ary, Vorn_scalar($3)); }
    | term T_ARROW '[' expr ']'
        { OP *ary = Vorn_ref(Vorn_newAVREF($1), OP_RV2AV);
          $$ = Vorn_newBINOP(OP_AELEM, 0, ary, Vorn_scalar($4)); }
    | term '[' expr ']'
        { /* a subscript directly after a subscript */
          Vorn_assertref($1);
          OP *ary = Vorn_ref(Vorn_newAVREF($1), OP_RV2AV);
          $$ = Vorn_newBINOP(OP_AELEM, 0, ary, Vorn_scalar($3)); }
    | hash_var
        { $$ = $1; }
    | array_var
        { $$ = $1; }
    | array_last_index
        { $$ = Vorn_newUNOP(OP_AV2ARYLEN, 0, Vorn_ref($1, OP_AV2ARYLEN)); }
    | scalar_var '{' expr ';' '}'
        { OP *hash = Vorn_oopsHV($1);
          $$ = Vorn_newBINOP(OP_HELEM, 0, hash, Vorn_jmaybe($3));
          VN_expect = XOPERATOR; }
    | term T_ARROW '{' expr ';' '}'
        { OP *hash = Vorn_ref(Vorn_newHVREF($1), OP_RV2HV);
          $$ = Vorn_newBINOP(OP_HELEM, 0, hash, Vorn_jmaybe($4));
          VN_expect = XOPERATOR; }
    | term '{' expr ';' '}'
        { Vorn_assertref($1);
          OP *hash = Vorn_ref(Vorn_newHVREF($1), OP_RV2HV);
          $$ = Vorn_newBINOP(OP_HELEM, 0, hash, Vorn_jmaybe($3));
          VN_expect = XOPERATOR; }
    | '(' expr ')' '[' expr ']'
        { $$ = Vorn_newSLICEOP(0, $5, $2); }
    | '(' ')' '[' expr ']'
        { $$ = Vorn_newSLICEOP(0, $4, 0); }
    | array_var '[' expr ']'
        { OP *mark = Vorn_newOP(OP_PUSHMARK, 0);
          OP *keys = Vorn_list($3);
          OP *slice = Vorn_newLISTOP(OP_ASLICE, 0, keys, Vorn_ref($1, OP_ASLICE));
          $$ = Vorn_prepend_elem(OP_ASLICE, mark, slice); }
    | array_var '{' expr ';' '}'
        { OP *mark = Vorn_newOP(OP_PUSHMARK, 0);
          OP *keys = Vorn_list($3);
          OP *hash = Vorn_ref(Vorn_oopsHV($1), OP_HSLICE);
          $$ = Vorn_prepend_elem(OP_HSLICE, mark, Vorn_newLISTOP(OP_HSLICE, 0, keys, hash));
          VN_expect = XOPERATOR; }
    | T_THING
        { $$ = $1; }
    | routine_ref
        { /* &name passes the current @_ */
          $$ = Vorn_newUNOP(OP_ENTERSUB, 0, Vorn_scalar($1)); }
    | routine_ref '(' ')'
        { $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_scalar($1)); }
    | routine_ref '(' expr ')'
        { OP *cv = Vorn_scalar($1);
          $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, $3, cv)); }
    | T_NOAMP T_WORD opt_list
        { OP *cv = Vorn_scalar($2);
          $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, $3, cv)); }
    | T_DO term
        { $$ = Vorn_dofile($2); }
    | T_DO block
        { $$ = Vorn_newUNOP(OP_NULL, OPf_SPECIAL, Vorn_scope($2)); }
    | T_DO T_WORD '(' ')'
        { OP *cv = Vorn_scalar(Vorn_newCVREF(OPpENTERSUB_AMPER << 8, Vorn_scalar($2)));
          $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, cv);
          Vorn_deprecate("\"do\" to call subroutines"); }
    | T_DO T_WORD '(' expr ')'
        { OP *cv = Vorn_scalar(Vorn_newCVREF(OPpENTERSUB_AMPER << 8, Vorn_scalar($2)));
          $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, Vorn_append_elem(OP_LIST, $4, cv));
          Vorn_deprecate("\"do\" to call subroutines"); }
    | T_DO scalar_var '(' ')'
        { OP *cv = Vorn_scalar(Vorn_newCVREF(0, Vorn_scalar($2)));
          $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, cv);
          Vorn_deprecate("\"do\" to call subroutines"); }
    | T_DO scalar_var '(' expr ')'
        { OP *cv = Vorn_scalar(Vorn_newCVREF(0, Vorn_scalar($2)));
          $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, Vorn_append_elem(OP_LIST, $4, cv));
          Vorn_deprecate("\"do\" to call subroutines"); }
    | term T_ARROW '(' ')'
        { $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_newCVREF(0, Vorn_scalar($1))); }
    | term T_ARROW '(' expr ')'
        { OP *cv = Vorn_newCVREF(0, Vorn_scalar($1));
          $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, $4, cv)); }
    | T_LOOPEX
        { $$ = Vorn_newOP($1, OPf_SPECIAL);
          VN_hints |= HINT_BLOCK_SCOPE; }
    | T_LOOPEX term
        { $$ = Vorn_newLOOPEX($1, $2); }
    | T_NOTOP arg_expr
        { $$ = Vorn_newUNOP(OP_NOT, 0, Vorn_scalar($2)); }
    | T_UNIOP
        { $$ = Vorn_newOP($1, 0); }
    | T_UNIOP block
        { $$ = Vorn_newUNOP($1, 0, $2); }
    | T_UNIOP term
        { $$ = Vorn_newUNOP($1, 0, $2); }
    | T_UNIOPSUB term
        { OP *cv = Vorn_scalar($1);
          $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, $2, cv)); }
    | T_FUNC0
        { $$ = Vorn_newOP($1, 0); }
    | T_FUNC0 '(' ')'
        { $$ = Vorn_newOP($1, 0); }
    | T_FUNC0SUB
        { $$ = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_scalar($1)); }
    | T_FUNC1 '(' ')'
        { $$ = Vorn_newOP($1, OPf_SPECIAL); }
    | T_FUNC1 '(' expr ')'
        { $$ = Vorn_newUNOP($1, 0, $3); }
    | T_PMFUNC '(' term ')'
        { $$ = Vorn_pmruntime($1, $3, 0); }
    | T_PMFUNC '(' term ',' term ')'
        { $$ = Vorn_pmruntime($1, $3, $5); }
    | T_WORD
        { $$ = $1; }
    | list_op
        { $$ = $1; }
    ;

/* 159, 160 */
opt_list
    : /* empty */
        { $$ = 0; }
    | arg_expr
        { $$ = $1; }
    ;

/* 161-163 */
opt_list_comma
    : /* empty */
        { $$ = 0; }
    | expr
        { $$ = $1; }
    | expr ','
        { $$ = $1; }
    ;

/* 164, 165 */
local_or_my
    : T_LOCAL
        { $$ = 0; }
    | T_MY
        { $$ = 1; }
    ;

/* 166 */
loop_my_var
    : scalar_var
        { VN_in_my = 0;
          $$ = Vorn_my($1); }
    ;

/* 167 */
routine_ref
    : '&' indirect_object
        { $$ = Vorn_newCVREF($1, $2); }
    ;

/* 168 */
scalar_var
    : '$' indirect_object
        { $$ = Vorn_newSVREF($2); }
    ;

/* 169 */
array_var
    : '@' indirect_object
        { $$ = Vorn_newAVREF($2); }
    ;

/* 170 */
hash_var
    : '%' indirect_object
        { $$ = Vorn_newHVREF($2); }
    ;

/* 171 */
array_last_index
    : T_DOLSHARP indirect_object
        { $$ = Vorn_newAVREF($2); }
    ;

/* 172 */
glob_var
    : '*' indirect_object
        { $$ = Vorn_newGVREF(0, $2); }
    ;

/* 173-176 */
indirect_object
    : T_WORD
        { $$ = Vorn_scalar($1); }
    | scalar_var
        { $$ = Vorn_scalar($1); }
    | block
        { $$ = Vorn_scope($1); }
    | T_PRIVATEREF
        { $$ = $1; }
    ;

%%
