/*
 * Parses a Win32 mode text into a TLineFormat: the text is split on commas into exactly four
 * fields, each field is checked in turn, and `out` is written only when all four pass, with RtsCts
 * left false.
 */
#include "SerialLine.h"

#include <cstdlib>
#include <string>

bool TLineFormat::FromModeText(const char* text, TLineFormat* out) {
    if (!text || !out) return false;
    // Four comma-separated fields; blanks around them are allowed.
    std::string fields[4];
    int count = 0;
    std::string cur;
    for (const char* p = text;; ++p) {
        // Every blank inside a field is dropped, not only those around it, and the count check
        // before storing keeps a fifth field out of the array.
        if (*p == ',' || *p == 0) {
            if (count >= 4) return false;
            std::string f;
            for (char c : cur)
                if (c != ' ' && c != '\t') f += c;
            fields[count++] = f;
            cur.clear();
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
    if (count != 4) return false;
    TLineFormat f;
    // Nine digits at most keep strtoul's result within 32 bits.
    if (fields[0].empty() || fields[0].size() > 9) return false;
    for (char c : fields[0])
        if (c < '0' || c > '9') return false;
    f.Rate = static_cast<std::uint32_t>(std::strtoul(fields[0].c_str(), nullptr, 10));
    if (f.Rate == 0 || fields[1].size() != 1) return false;
    switch (fields[1][0]) {
    case 'n':
    case 'N':
        f.Parity = 'n';
        break;
    case 'o':
    case 'O':
        f.Parity = 'o';
        break;
    case 'e':
    case 'E':
        f.Parity = 'e';
        break;
    case 'm':
    case 'M':
        f.Parity = 'm';
        break;
    case 's':
    case 'S':
        f.Parity = 's';
        break;
    default:
        return false;
    }
    if (fields[2].size() != 1 || fields[2][0] < '5' || fields[2][0] > '8') return false;
    f.DataBits = static_cast<std::uint8_t>(fields[2][0] - '0');
    // For example "9600, E ,7,1.5" gives rate 9600, parity 'e', 7 data bits and 2 stop bits.
    if (fields[3] == "1")
        f.StopBits = 1;
    else if (fields[3] == "2" || fields[3] == "1.5")
        f.StopBits = 2;
    else
        return false;
    *out = f;
    return true;
}
