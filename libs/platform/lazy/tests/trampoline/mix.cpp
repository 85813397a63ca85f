// The test library's fixed-argument function, behind a lazily opened library of its own.
#define PLATFORM_LAZY_NAME test_mix
#define PLATFORM_LAZY_SONAME PLATFORM_LAZY_TEST_LIBRARY
#define PLATFORM_LAZY_SYMBOLS "mix_symbols.inc"
#include "platform/lazy/define.inc"
