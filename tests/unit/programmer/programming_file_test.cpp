// The programming file on its own: splitting, header check, frames and the whole-file check.
#include "FileCases.h"
#include "ProgrammingFile.h"
#include "PtyPeer.h"

#include <gtest/gtest.h>

#include "Portable.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
    // The span views the string's own characters without copying, so the string must outlive every
    // use of the span.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The frames a boot loader would receive for a checked block, in order.
std::vector<std::string> FramesOf(const std::string& content) {
    std::vector<std::string> frames;
    // The first line is the header and has no frame. The record loop starts past it.
    const auto data = Bytes(content);
    std::size_t position = LineAt(data, 0).Next;
    TLine line;
    while (NextRecordLine(data, position, line)) {
        std::uint8_t frame[RecordFrameMax];
        // Only the record's characters go into the frame, without the CR LF. The returned size
        // says how many bytes of the buffer were written.
        const std::size_t size = MakeRecordFrame(data.subspan(line.Begin, line.Length), frame);
        frames.push_back(qortest::hex(qortest::Bytes(frame, frame + size)));
    }
    return frames;
}

// This uses the same table as the wire test, so the codes and frames checked here are the ones
// sent there.
class ProgFileCaseTest : public testing::TestWithParam<filecases::TFileCase> {};

TEST_P(ProgFileCaseTest, CodeAndFrames) {
    const auto& c = GetParam();
    EXPECT_EQ(CheckProgrammingBlock(Bytes(c.Content)), c.Code);
    // Only accepted files have frames to compare.
    if (c.Code == 0) {
        EXPECT_EQ(FramesOf(c.Content), c.Frames);
    }
}

INSTANTIATE_TEST_SUITE_P(ProgFile, ProgFileCaseTest, testing::ValuesIn(filecases::Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ProgFileFrame, TypeCharactersCopiedPairsConverted) {
    std::uint8_t frame[RecordFrameMax];
    const std::string line = "S1130000";
    // The type characters S and 1 are copied as 53 31, and the pairs 13 00 00 are converted, which
    // makes five bytes.
    ASSERT_EQ(MakeRecordFrame(Bytes(line), frame), 5u);
    EXPECT_EQ(qortest::hex(qortest::Bytes(frame, frame + 5)), "53 31 13 00 00");
}

TEST(ProgFileFrame, RefusesWhatDoesNotFit) {
    std::uint8_t small[4];
    // A four-byte buffer cannot hold that five-byte frame.
    EXPECT_EQ(MakeRecordFrame(Bytes("S1130000"), small), 0u);
    std::uint8_t frame[RecordFrameMax];
    // "S1" alone yields just its two type bytes, while a lone "S" is refused.
    EXPECT_EQ(MakeRecordFrame(Bytes("S1"), frame), 2u);
    EXPECT_EQ(MakeRecordFrame(Bytes("S"), frame), 0u);
    // 398 digits are 199 pairs, and with the two type bytes that makes 201, more than a frame
    // holds.
    EXPECT_EQ(MakeRecordFrame(Bytes("S1" + std::string(398, '0')), frame), 0u);
}

TEST(ProgFileLines, PositionMovesTwoPastTheLine) {
    const std::string data = "AB\r\nC";
    const TLine first = LineAt(Bytes(data), 0);
    EXPECT_EQ(first.Length, 2u);
    // Next is the length plus two for CR LF: 2 + 2 = 4.
    EXPECT_EQ(first.Next, 4u);
    const TLine last = LineAt(Bytes(data), first.Next);
    EXPECT_EQ(last.Length, 1u);
    // From offset 4, the one character C gives 4 + 1 + 2 = 7, past the five bytes of data.
    EXPECT_EQ(last.Next, 7u); // two past the end: the record loop ends there
}

// The target a header names after the signature: the pairs spell the name; what follows it (the
// line's check pair, which may spell a letter) does not matter, and neither do letter case or
// the signature itself.
TEST(ProgFileHeader, TargetNamedAfterTheSignature) {
    // Each case below appends hex pairs to this signature or replaces it.
    const std::string sig(FileSignature);
    const struct {
        std::string Header;
        int Target;
    } cases[] = {
        {sig + "5F444F4E474C45E7", ProgramTarget::Dongle},           // _DONGLE
        {sig + "5F52454D4F54455F554E495435", ProgramTarget::Remote}, // _REMOTE_UNIT5
        {sig + "5f52454d4f54455f554e4954", ProgramTarget::Remote},   // lower-case pairs
        {"s0454e435259505445445f4543555f46494c455f565f30312e5F444F4E474C45", ProgramTarget::Dongle},
        {"S0" + std::string(48, '0') + "5F444F4E474C45", ProgramTarget::Dongle}, // no signature
        {sig, ProgramTarget::None},
        {sig + "7A", ProgramTarget::None},
        {sig + "5F444F4E47", ProgramTarget::None},                   // _DONG
        {sig + "5F444F4E474", ProgramTarget::None},                  // odd: cut pair
        {sig + "5F444FXX4E474C45", ProgramTarget::None},             // not hexadecimal
        {sig.substr(0, 49) + "5F444F4E474C45", ProgramTarget::None}, // shifted by one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderTarget(Bytes(c.Header)), c.Target) << c.Header;
        // HeaderTarget on the line alone and FileTarget on a whole file that starts with it must
        // agree.
        EXPECT_EQ(FileTarget(Bytes(c.Header + "\r\nS9030000FC\r\n")), c.Target) << c.Header;
    }
}

TEST(ProgFileHeader, AnyS0LineIsAHeaderRecord) {
    for (const std::string& header : {std::string("S0"), std::string("S00F000068656C6C6F"),
                                      std::string("s0abcdef"), std::string(FileSignature)})
        EXPECT_TRUE(IsHeaderRecord(Bytes(header))) << header;
    // A byte-order mark, a space or a non-hex digit after S0 each stop the line from being a
    // header.
    for (const char* line : {"", "S", "S1130000", "root:x:0:0:root:/root:/bin/bash", "S0 454E",
                             "\xEF\xBB\xBFS0454E", "S0454G"})
        EXPECT_FALSE(IsHeaderRecord(Bytes(line))) << line;
}

TEST(ProgFileProgress, CountsTheLengthFieldAndStopsAt100) {
    // 496 of 1000 gives 50, where plain integer division would give 49.
    EXPECT_EQ(ProgressPercent(496, 1000), 50);
    // A 300-byte file ending in CR LF would report 101 by the bare formula.
    EXPECT_EQ(ProgressPercent(300, 300), 100);
    // Values past the total are held at 100.
    EXPECT_EQ(ProgressPercent(302, 300), 100);
}

class ProgFileReadTest : public testing::Test {
protected:
    qortest::TempDir Temp{"qorkiv-file"};
    // Members are set up in the order they are declared, so Temp exists before Dir reads its path.
    const std::filesystem::path Dir = Temp.Path();
};

TEST_F(ProgFileReadTest, ReadsTheBytesExactly) {
    // The NUL and 0xFF bytes show the file is read as raw bytes, not as text ending at a NUL.
    const std::string content = filecases::Cases().front().Content + std::string("\0\xFF", 2);
    std::ofstream(Dir / "f", std::ios::binary) << content;
    TProgrammingBlock block;
    ASSERT_EQ(ReadProgrammingBlock(Dir / "f", block), TReadResult::Ok);
    EXPECT_EQ(std::string(block.Data.begin(), block.Data.end()), content);
    EXPECT_EQ(block.Length(), static_cast<std::int32_t>(content.size()));
}

TEST_F(ProgFileReadTest, WhatCannotBeReadLeavesAnEmptyBlock) {
    TProgrammingBlock block;
    // The block is filled in advance to show that a failed read empties it.
    block.Data = {1, 2, 3};
    EXPECT_EQ(ReadProgrammingBlock(Dir / "missing", block), TReadResult::CannotOpen);
    EXPECT_TRUE(block.Data.empty());
    // A directory can be opened on some systems but is still refused.
    EXPECT_EQ(ReadProgrammingBlock(Dir, block), TReadResult::NotAFile);
#ifdef _WIN32
    EXPECT_EQ(ReadProgrammingBlock("NUL", block), TReadResult::NotAFile);
#else
    // A device would never end, a pipe might never come.
    EXPECT_EQ(ReadProgrammingBlock("/dev/zero", block), TReadResult::NotAFile);
    ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadProgrammingBlock(Dir / "fifo", block), TReadResult::NotAFile);
#endif
}

TEST_F(ProgFileReadTest, HugeFiles) {
    // Sparse files: no disk is used.
    const auto sized = [&](const char* name, std::uintmax_t size) {
        // The file is created empty and then enlarged, which keeps it sparse.
        std::ofstream(Dir / name, std::ios::binary).flush();
        std::filesystem::resize_file(Dir / name, size);
        return Dir / name;
    };
    TProgrammingBlock block;
    // The 104,857,600 zero bytes are read successfully, but the block check rejects them with code
    // 2.
    ASSERT_EQ(ReadProgrammingBlock(sized("100MB", 100 << 20), block), TReadResult::Ok);
    EXPECT_EQ(CheckProgrammingBlock(block.Data), 2);
    // The width of std::uintmax_t keeps the shift from overflowing int. This size is refused and
    // leaves the block empty.
    EXPECT_EQ(ReadProgrammingBlock(sized("3GB", std::uintmax_t{3} << 30), block),
              TReadResult::TooLarge);
    EXPECT_TRUE(block.Data.empty());
}

} // namespace
