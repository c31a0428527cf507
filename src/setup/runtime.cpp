// The C++ runtime the launcher (and the window module beside it) was built
// with: the same on every system, so it lives outside the platform files.
#include "platform.hpp"

namespace caselift::setup {

Runtime compiled_runtime() {
#if defined(__clang__)
    return {"Clang", {__clang_major__, __clang_minor__, __clang_patchlevel__}};
#elif defined(__GNUC__)
    return {"GCC", {__GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__}};
#elif defined(_MSC_VER)
    return {"MSVC", {_MSC_VER / 100, _MSC_VER % 100, _MSC_FULL_VER % 100000}};
#else
    return {"C++", {0, 0, 0}};
#endif
}

Runtime SystemPlatform::runtime() const { return compiled_runtime(); }

}  // namespace caselift::setup
