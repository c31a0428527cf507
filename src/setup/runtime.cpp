// The C++ runtime the launcher (and the window module beside it) was built
// with: the same on every system, so it lives outside the platform files.
#include "platform.hpp"

namespace caselift::setup {

namespace {

#if defined(__clang__)
constexpr const char* kCompiler = "Clang";
constexpr RuntimeVersion kVersion{__clang_major__, __clang_minor__, __clang_patchlevel__};
#elif defined(__GNUC__)
constexpr const char* kCompiler = "GCC";
constexpr RuntimeVersion kVersion{__GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__};
#elif defined(_MSC_VER)
constexpr const char* kCompiler = "MSVC";
constexpr RuntimeVersion kVersion{_MSC_VER / 100, _MSC_VER % 100, _MSC_FULL_VER % 100000};
#else
constexpr const char* kCompiler = "C++";
constexpr RuntimeVersion kVersion{0, 0, 0};
#endif

}  // namespace

Runtime compiled_runtime() { return {kCompiler, kVersion}; }

Runtime SystemPlatform::runtime() const { return compiled_runtime(); }

}  // namespace caselift::setup
