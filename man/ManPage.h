// Manual pages in roff from the programs' own help texts, so that `qorkiv-cli help` and
// `man qorkiv-cli` never tell two stories.
//
// A help text has headings in capitals at the left margin (NAME, SYNOPSIS, ...) and bodies
// indented four blanks; blank lines part the blocks. A block of plain lines at four blanks is a
// paragraph; a block of terms at four blanks, each with its explanation at eight, is a list
// (options, variables); any other block (tables, examples, synopses) keeps its lines as they
// stand.
#pragma once

#include <string>
#include <vector>

namespace qorman {

struct TManPage {
    std::string Name; // the program, e.g. qorkiv-cli
    int Section = 1;
    std::string Source; // footer, e.g. "qorkiv 0.1.0"
    std::string Text;   // the program's help text
    // Help texts of the program's commands, each shown as a subsection of COMMANDS; their
    // sections that the main text has word for word (common options, exit status) are left out.
    std::vector<std::string> Commands;
    std::vector<std::string> SeeAlso; // other pages, e.g. "qorkiv-sim(1)"
};

std::string RenderManPage(const TManPage& page);

// The first word of each entry of the text's COMMANDS section (entries at four blanks).
std::vector<std::string> CommandNames(const std::string& text);

} // namespace qorman
