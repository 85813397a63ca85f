// libcurl is opened with the first transfer, not at start: with its TLS, Kerberos and LDAP
// dependencies it is some thirty libraries an idle program never uses.
#define PLATFORM_LAZY_NAME curl
#define PLATFORM_LAZY_SONAME "libcurl.so.4"
#define PLATFORM_LAZY_SYMBOLS "curl_symbols.inc"
#include "platform/lazy/define.inc"
