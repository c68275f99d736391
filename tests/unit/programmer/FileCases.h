// Programming files of every shape, with the result code they end with and the frames a
// boot loader that accepts everything receives, in order.
#pragma once

#include <string>
#include <vector>

namespace filecases {

inline const std::string Signature = "S0454E435259505445445F4543555F46494C455F565F30312E";
// A real header line goes on past the signature; what follows does not matter.
inline const std::string Header = Signature + "00000000000000000000000000000000000031";

inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct TFileCase {
    const char* Name;
    std::string Content;
    int Code;
    std::vector<std::string> Frames; // hex, as the boot loader receives them
};

inline std::vector<TFileCase> Cases() {
    const std::string crlf = "\r\n";
    const std::string r1 = "S1050000AB4F", r2 = "S10500041122C3", r3 = "S9030000FC";
    const std::string f1 = "53 31 05 00 00 AB 4F", f2 = "53 31 05 00 04 11 22 C3",
                      f3 = "53 39 03 00 00 FC";
    const std::string longHex(397, 'A');
    std::string garbage;
    for (int i = 0; i < 600; ++i)
        garbage += static_cast<char>((i * 167 + 13) % 256);
    return {
        {"Good", Header + crlf + r1 + crlf + r2 + crlf + r3 + crlf, 0, {f1, f2, f3}},
        {"LowerCaseSignature", Lower(Header) + crlf + r1 + crlf + r3 + crlf, 0, {f1, f3}},
        {"ExactlyTheSignature", Signature + crlf + r1 + crlf + r3, 0, {f1, f3}},
        {"HeaderOf49Characters", Signature.substr(0, 49) + crlf + r1 + crlf + r3, 2, {}},
        {"OneSignatureCharacterWrong", "S1" + Signature.substr(2) + crlf + r1 + crlf + r3, 2, {}},
        {"OddLineDropsItsLastCharacter",
         Header + crlf + "S1050000AB4" + crlf + r3 + crlf,
         0,
         {"53 31 05 00 00 AB", f3}},
        {"LastLineWithoutLineEnd", Header + crlf + r1 + crlf + r2 + crlf + r3, 0, {f1, f2, f3}},
        {"LastLineEndsWithCrOnly", Header + crlf + r1 + crlf + r3 + "\r", 0, {f1, f3}},
        // The character after a CR is skipped whatever it is: anything but LF would shift the
        // next line, so the file is refused before it can reach a device.
        {"OtherCharacterAfterCr", Header + "\rX" + r1 + crlf + r3, 101, {}},
        {"CrOnlyLineEnds", Header + "\r" + r1 + "\r" + r2 + "\r" + r3 + "\r", 101, {}},
        {"CrCrLfLineEnds", Header + "\r" + crlf + r1 + "\r" + crlf + r3 + "\r" + crlf, 101, {}},
        {"CrCrLfAfterRecord2", Header + crlf + r1 + crlf + r2 + "\r" + crlf + r3, 102, {}},
        {"EmptyLineEndedByCrOnly", Header + crlf + r1 + crlf + "\r" + r2 + crlf + r3, 102, {}},
        {"LfOnlyIsOneLine", Header + "\n" + r1 + "\n" + r3 + "\n", 1, {}},
        {"LfOnlyWithBadHeader", Signature.substr(0, 30) + "\n" + r1 + "\n", 2, {}},
        {"EmptyLinesSkipped",
         Header + crlf + crlf + r1 + crlf + crlf + crlf + r2 + crlf + crlf + r3 + crlf + crlf,
         0,
         {f1, f2, f3}},
        {"EmptyLinesNotNumbered", Header + crlf + crlf + r1 + crlf + crlf + "S1xx" + crlf, 102, {}},
        {"HeaderOnly", Header + crlf, 1, {}},
        {"HeaderAndEmptyLinesOnly", Header + crlf + crlf + crlf, 1, {}},
        // A copy cut short at a line boundary: the device would wait for the rest.
        {"NoEndRecord", Header + crlf + r1 + crlf + r2 + crlf, 102, {}},
        {"RecordAfterTheEndRecord", Header + crlf + r1 + crlf + r3 + crlf + r2 + crlf, 103, {}},
        {"TypeNotS", Header + crlf + "T1050000AB4F" + crlf + r3, 101, {}},
        {"LowerCaseS", Header + crlf + "s1050000AB4F" + crlf + r3, 101, {}},
        {"TypeNotADigit", Header + crlf + "SA050000AB4F" + crlf + r3, 101, {}},
        {"LongestRecordLine",
         Header + crlf + "S1" + longHex + crlf + r3,
         0,
         {"53 31" +
              [&] {
                  std::string s;
                  for (int i = 0; i < 198; ++i)
                      s += " AA";
                  return s;
              }(),
          f3}},
        {"RecordLineTooLong", Header + crlf + r1 + crlf + "S1" + longHex + "AA" + crlf, 102, {}},
        {"MegabyteLine", Header + crlf + "S1" + std::string(1 << 20, '0') + crlf, 101, {}},
        {"LowerCaseHexInRecord3",
         Header + crlf + r1 + crlf + r2 + crlf + Lower(r3) + crlf,
         103,
         {}},
        {"SpaceInRecord", Header + crlf + "S105 000AB4F" + crlf, 101, {}},
        {"TrailingSpaceOnOddLine", Header + crlf + r1 + " " + crlf, 101, {}},
        {"OneCharacterRecord", Header + crlf + "S" + crlf, 101, {}},
        {"NonAsciiInRecord", Header + crlf + "S1\xC3\xA9" + crlf, 101, {}},
        {"EmptyFile", "", 1, {}},
        {"BinaryGarbage", garbage, 2, {}},
        {"NulInHeader",
         Signature.substr(0, 20) + std::string(1, '\0') + Signature.substr(21) + crlf + r1 + crlf,
         2,
         {}},
    };
}

} // namespace filecases
