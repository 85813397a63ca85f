// The test library's variadic function, behind a lazily opened library of its own.
#define PLATFORM_LAZY_NAME test_collect
#define PLATFORM_LAZY_SONAME PLATFORM_LAZY_TEST_LIBRARY
#define PLATFORM_LAZY_SYMBOLS "collect_symbols.inc"
#include "platform/lazy/define.inc"
