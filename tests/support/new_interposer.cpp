// An LD_PRELOAD stand-in for a heap that has run out: operator new throws std::bad_alloc for
// every request of KELPOR_FAIL_NEW_FROM bytes or more, and hands smaller ones to the C++
// library's own.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

using New = void*(std::size_t);

std::size_t fail_from() {
    static const std::size_t from = [] {
        const char* value = std::getenv("KELPOR_FAIL_NEW_FROM");
        return value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : SIZE_MAX;
    }();
    return from;
}

}  // namespace

void* operator new(std::size_t size) {
    if (size >= fail_from()) throw std::bad_alloc();
    static New* const next = reinterpret_cast<New*>(::dlsym(RTLD_NEXT, "_Znwm"));
    return next(size);
}
