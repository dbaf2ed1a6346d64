// One libFuzzer target per entry of a program's fuzz table: FUZZ_HEADER and
// FUZZ_ENTRY name the entry, set by the build.
#include <cstddef>
#include <cstdint>

#include FUZZ_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_ENTRY({data, size});
    return 0;
}
