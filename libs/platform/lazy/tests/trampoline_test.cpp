// Calls through the trampolines of lazily opened libraries (a small library of the test's own,
// see trampoline/library.cpp): the first call opens the library in the middle of the call, so
// every argument register, the vector registers, %al of a variadic call and the arguments on the
// stack must reach the function as the caller passed them, and so must later calls.
#include "platform/lazy/library.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

extern "C" {
double lazy_test_mix(double* out, int a1, double d1, long a2, double d2, int a3, double d3, long a4, double d4, int a5,
                     double d5, long a6, double d6, int a7, double d7, double d8, double d9, double d10);
int lazy_test_collect(double* out, const char* kinds, ...);
int lazy_test_absent();
}
platform::lazy::Library& platform_lazy_library_test_mix();
platform::lazy::Library& platform_lazy_library_test_collect();

namespace {

using platform::lazy::loaded;

// The arguments of lazy_test_mix for caller `k`, in order: integers and fractions that a lost or
// swapped register would change.
std::vector<double> mix_arguments(int k) {
    std::vector<double> v;
    for (int i = 0; i < 17; ++i) v.push_back(i % 2 == 0 && i < 14 ? 100 * k + i : k + i + 0.25 * (i % 4));
    return v;
}

double call_mix(int k, double* out) {
    const auto a = mix_arguments(k);
    return lazy_test_mix(out, int(a[0]), a[1], long(a[2]), a[3], int(a[4]), a[5], long(a[6]), a[7], int(a[8]), a[9],
                         long(a[10]), a[11], int(a[12]), a[13], a[14], a[15], a[16]);
}

// Several threads make the first call at once: each gets its own arguments through, whichever of
// them opens the library.
TEST(LazyTrampoline, FixedArgumentsWithDoublesOnRegistersAndStackReachTheFunctionWhileItOpens) {
    ASSERT_FALSE(loaded(platform_lazy_library_test_mix()));
    constexpr int kThreads = 8;
    std::vector<std::vector<double>> got(kThreads, std::vector<double>(17));
    std::vector<double> sums(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            start.arrive_and_wait();
            sums[k] = call_mix(k, got[k].data());
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(loaded(platform_lazy_library_test_mix()));
    for (int k = 0; k < kThreads; ++k) {
        EXPECT_EQ(got[k], mix_arguments(k)) << "caller " << k;
        double sum = 0;
        for (double x : mix_arguments(k)) sum += x;
        EXPECT_EQ(sums[k], sum) << "caller " << k;
    }
    // Once open, straight through the pointer.
    std::vector<double> again(17);
    call_mix(9, again.data());
    EXPECT_EQ(again, mix_arguments(9));
}

TEST(LazyTrampoline, VariadicDoublesAndIntegersReachTheFunctionWhileItOpens) {
    ASSERT_FALSE(loaded(platform_lazy_library_test_collect()));
    // Eleven doubles (three past the vector registers, so %al says eight) and five integers (one
    // past the registers).
    std::vector<double> out(16);
    const int n = lazy_test_collect(out.data(), "ddiddlddiddddldi", 1.5, -2.25, 3, 4.5, 5.75, 6L, 7.125, 8.5, -9, 10.25,
                                    11.5, 12.75, 13.5, 14L, 15.25, 16);
    EXPECT_TRUE(loaded(platform_lazy_library_test_collect()));
    EXPECT_EQ(n, 16);
    EXPECT_EQ(out, (std::vector<double>{1.5, -2.25, 3, 4.5, 5.75, 6, 7.125, 8.5, -9, 10.25, 11.5, 12.75, 13.5, 14,
                                        15.25, 16}));

    std::vector<double> again(3);
    EXPECT_EQ(lazy_test_collect(again.data(), "idd", 7, 0.5, -1.5), 3);
    EXPECT_EQ(again, (std::vector<double>{7, 0.5, -1.5}));
}

// A library that cannot be opened ends the program with the reason, on its first call.
TEST(LazyTrampolineDeathTest, AMissingLibraryEndsTheProgramWithItsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(lazy_test_absent(), testing::ExitedWithCode(1),
                "a library this feature needs is missing: cannot open libzeduv-lazy-test-absent\\.so\\.0");
}

}  // namespace
