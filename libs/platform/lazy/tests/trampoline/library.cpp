// A shared library the trampoline test opens lazily: each function writes the arguments it was
// given into `out`, so that the test sees every register and stack slot as it arrived.
#include <cstdarg>

extern "C" {

// Ten doubles and eight integer arguments (the pointer among them): two of each past the registers,
// on the stack.
__attribute__((visibility("default"))) double lazy_test_mix(double* out, int a1, double d1, long a2, double d2, int a3,
                                                            double d3, long a4, double d4, int a5, double d5, long a6,
                                                            double d6, int a7, double d7, double d8, double d9,
                                                            double d10) {
    const double all[] = {double(a1), d1,         double(a2), d2,         double(a3), d3, double(a4), d4, double(a5),
                          d5,         double(a6), d6,         double(a7), d7,         d8, d9,         d10};
    double sum = 0;
    for (int i = 0; i < 17; ++i) sum += out[i] = all[i];
    return sum;
}

// `kinds` says what follows: 'i' an int, 'l' a long, 'd' a double.
__attribute__((visibility("default"))) int lazy_test_collect(double* out, const char* kinds, ...) {
    va_list args;
    va_start(args, kinds);
    int n = 0;
    for (; kinds[n]; ++n) {
        switch (kinds[n]) {
            case 'i': out[n] = va_arg(args, int); break;
            case 'l': out[n] = double(va_arg(args, long)); break;
            default: out[n] = va_arg(args, double); break;
        }
    }
    va_end(args);
    return n;
}

// Never opened: the test names a file that does not exist.
__attribute__((visibility("default"))) int lazy_test_absent() { return 1; }
}
