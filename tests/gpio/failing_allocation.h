// This test binary's allocations, one of which can be made to fail: for what is owned when an
// object cannot be made. The replaced operator new and delete live in their own file, so that
// the compiler never sees them inlined beside the standard ones.
#pragma once

namespace kelpor::test {

// The next operator new throws std::bad_alloc.
void fail_next_allocation();

}  // namespace kelpor::test
