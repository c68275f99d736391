// The fuzz corpora replayed through the harnesses' own entry points, so that every seed and
// every past finding stays checked in the ordinary build and under the sanitizers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int FuzzProgrammingFile(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzBootReplies(const std::uint8_t* data, std::size_t size);

namespace {

struct THarness {
    const char* Corpus;
    int (*Entry)(const std::uint8_t*, std::size_t);
};

class ProgCorpusReplay : public testing::TestWithParam<THarness> {};

TEST_P(ProgCorpusReplay, EveryInput) {
    const std::filesystem::path dir = std::filesystem::path(QORKIV_CORPUS_DIR) / GetParam().Corpus;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        // A broken invariant traps inside the harness.
        EXPECT_EQ(GetParam().Entry(data.data(), data.size()), 0);
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ProgCorpusReplay,
                         testing::Values(THarness{"programming_file", FuzzProgrammingFile},
                                         THarness{"boot_replies", FuzzBootReplies}),
                         [](const auto& info) { return std::string(info.param.Corpus); });

} // namespace
