// A library that is not there: its first call ends the program with the reason.
#define PLATFORM_LAZY_NAME test_absent
#define PLATFORM_LAZY_SONAME "libzeduv-lazy-test-absent.so.0"
#define PLATFORM_LAZY_SYMBOLS "absent_symbols.inc"
#include "platform/lazy/define.inc"
