/* Linked into every program of a sanitized build: the sanitizers' defaults,
 * so that tests, the programs they start and the fuzz targets all run alike
 * without setting options in each environment. Options given in
 * ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS still win. */

/* Undefined behaviour is reported with its stack. */
const char* __ubsan_default_options(void) { return "print_stacktrace=1"; }

/* Memory that system libraries keep on purpose, not lost by this code:
 * - glibc's locale loader keeps the LOCPATH list of every newlocale() made
 *   while LOCPATH is set (the code-page lookup runs once per environment);
 * - fontconfig and the X libraries keep their caches until exit;
 * - libdbus keeps the session bus's address list until exit. */
const char* __lsan_default_suppressions(void)
{
    return "leak:argz_add_sep\n"
           "leak:libfontconfig.so\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libdbus-1.so\n";
}
