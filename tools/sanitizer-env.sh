# The options sanitized tests and fuzzers run with; sourced by tools/test.sh
# and tools/sanitizers.sh. Builds without sanitizers ignore them.
supp="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/sanitizers"
# strict_string_checks stays off: libxkbcommon (used by every GUI process)
# calls strndup on buffers that are not NUL-terminated, which is legal.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
unset supp
