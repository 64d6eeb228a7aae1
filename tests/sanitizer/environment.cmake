# Read by ctest in a sanitized build (VM430_SANITIZE): the settings of the sanitizers for every
# test and for every vm430-sim a test starts, which inherits them. Options already in the
# environment come last, so they win.
#
# The exit code is one our programs never use (they exit with 0, 1 or 2), so a report from a
# program that is expected to fail is never taken for its own refusal. The leak check stays on.
set(ENV{ASAN_OPTIONS} "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1:exitcode=86:$ENV{ASAN_OPTIONS}")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1:exitcode=86:$ENV{UBSAN_OPTIONS}")
