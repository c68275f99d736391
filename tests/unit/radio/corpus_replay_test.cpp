// The fuzz corpus replayed through the harness: every seed and every input the fuzzer kept
// must run without a fault (the sanitizer build turns any bad access into a failure).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(RadioFuzzCorpus, ReplaysCleanly) {
    namespace fs = std::filesystem;
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(RADIO_CORPUS_DIR)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in), {}};
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

TEST(RadioFuzzCorpus, EmptyAndTinyInputs) {
    const std::uint8_t bytes[] = {8, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (std::size_t n = 0; n <= sizeof bytes; ++n)
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes, n), 0);
}

} // namespace
