// What the newer C++ dialects add, carried by a few macros so that every header of the device
// compiles alike with the device's C++98/03 compilers and with the C++17 of the tests and the
// simulation. Nothing else in the tree asks which dialect it is in.
#pragma once

// A result the caller must look at: a failed write, a refused request. C++17 code (the tests,
// the simulation) drops one with a cast to void; the device's code says IgnoreResult.
#if __cplusplus >= 201703L
#define V2_NODISCARD [[nodiscard]]
#elif defined(__GNUC__) || defined(__clang__)
#define V2_NODISCARD __attribute__((warn_unused_result))
#elif defined(_MSC_VER) && _MSC_VER >= 1700
#define V2_NODISCARD _Check_return_
#else
#define V2_NODISCARD
#endif

// An override of a virtual function, checked where the compiler can.
#if __cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1700)
#define V2_OVERRIDE override
#else
#define V2_OVERRIDE
#endif

// printf-style checking of a formatting function's arguments.
#if defined(__GNUC__) || defined(__clang__)
#define V2_PRINTF_FORMAT(formatIndex, firstArgument)                                               \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define V2_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// A type that owns something that cannot be shared: declared, never defined, and private, so a
// copy fails to compile (or, inside the class, to link).
#define V2_NO_COPY(Type)                                                                           \
private:                                                                                           \
    Type(const Type&);                                                                             \
    Type& operator=(const Type&)

// The number of elements of a fixed array.
template <typename T, unsigned long N> char (&V2ArraySizeHelper(T (&)[N]))[N];
#define V2_COUNT_OF(array) (sizeof(V2ArraySizeHelper(array)))

// Says at the call that a result is deliberately not looked at: GCC's unused-result check
// does not take a cast to void for that, a use as an argument it does.
template <typename T> inline void IgnoreResult(const T&) {}
