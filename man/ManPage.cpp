/*
 * Turns a help text into roff. ParseSections cuts the text at headings in capitals, Blocks cuts
 * each body at blank lines, KindOf sorts each block by its indents and column gaps, and
 * RenderBlock writes it as a paragraph, a tagged list or unfilled lines, with text passing through
 * Escaped. RenderManPage walks the main text's sections, places each command's text after the
 * COMMANDS body through RenderCommand (adding that heading at the end when the text has none),
 * then writes SEE ALSO. CommandNames reads the same COMMANDS section so a caller knows which
 * command texts to fetch.
 */
#include "ManPage.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace qorman {

namespace {

// Compared whole, heading and every line, so RenderCommand leaves out only a section that matches
// one of the main text's word for word.
struct TSection {
    std::string Heading; // empty for lines before the first heading
    std::vector<std::string> Lines;
    bool operator==(const TSection&) const = default;
};

using TBlock = std::vector<std::string>;

constexpr std::size_t BodyIndent = 4;
constexpr std::size_t TermBodyIndent = 8;

// A line of blanks only counts its whole length; SplitLines has already made such lines empty, so
// their indent is 0.
std::size_t Indent(const std::string& line) {
    const auto first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

bool Blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// "SEE ALSO" is a heading; "NAME:", "Options", a line with a digit and an empty line are not.
bool IsHeading(const std::string& line) {
    if (line.empty() || line.front() == ' ') return false;
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || c == ' '; });
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Trailing blanks and a carriage return go, so a text with CRLF endings parses like one
        // with LF, and a blank line becomes empty.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<TSection> ParseSections(const std::string& text) {
    std::vector<TSection> sections;
    for (const std::string& line : SplitLines(text)) {
        if (IsHeading(line)) {
            sections.push_back({line, {}});
            continue;
        }
        // Lines before the first heading gather in a section with an empty heading, opened only at
        // the first line with text, so leading blank lines make no section.
        if (sections.empty()) {
            if (Blank(line)) continue;
            sections.push_back({});
        }
        sections.back().Lines.push_back(line);
    }
    // Blank lines at either end of a section part nothing.
    for (TSection& section : sections) {
        while (!section.Lines.empty() && Blank(section.Lines.back()))
            section.Lines.pop_back();
        while (!section.Lines.empty() && Blank(section.Lines.front()))
            section.Lines.erase(section.Lines.begin());
    }
    return sections;
}

std::vector<TBlock> Blocks(const std::vector<std::string>& lines) {
    std::vector<TBlock> blocks;
    bool open = false;
    for (const std::string& line : lines) {
        if (Blank(line)) {
            open = false;
            continue;
        }
        if (!open) blocks.emplace_back();
        open = true;
        blocks.back().push_back(line);
    }
    return blocks;
}

std::string Trimmed(const std::string& line) {
    return line.substr(Indent(line));
}

// Two blanks inside a line align columns: the block is a table, not prose.
bool HasColumns(const std::string& line) {
    return Trimmed(line).find("  ") != std::string::npos;
}

// Roff text: a backslash is the escape character; "\-" is the minus that terminals show as the
// hyphen a shell needs; a line beginning with a dot or an apostrophe would be a request.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

std::string Quoted(const std::string& text) {
    std::string escaped = Escaped(text);
    // A quoted macro argument ends at a double quote, so `say "hi"` comes out as "say 'hi'".
    std::replace(escaped.begin(), escaped.end(), '"', '\'');
    return '"' + escaped + '"';
}

bool IsPlaceholder(const std::string& word) {
    // FILE, BAUD_RATE or N-1 counts as a placeholder; file or Baud does not.
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || (c >= '0' && c <= '9');
    });
}

// A list term: the option or variable in bold, a value it takes in italics.
std::string Term(const std::string& line) {
    // "--output FILE, -o FILE" gives \fB\-\-output\fR \fIFILE\fR, \fB\-o\fR \fIFILE\fR: a comma
    // after a word stays outside the font change, and the first word is bold even without a dash.
    std::istringstream in(Trimmed(line));
    std::string out;
    bool first = true;
    for (std::string word; in >> word;) {
        std::string tail;
        if (word.size() > 1 && word.back() == ',') {
            tail = ",";
            word.pop_back();
        }
        if (!out.empty()) out += ' ';
        if (first || word.front() == '-')
            out += "\\fB" + Escaped(word) + "\\fR";
        else if (IsPlaceholder(word))
            out += "\\fI" + Escaped(word) + "\\fR";
        else
            out += Escaped(word);
        out += tail;
        first = false;
    }
    return out;
}

enum class TKind { Prose, List, Verbatim };

TKind KindOf(const std::string& heading, const TBlock& block) {
    // The tests run in order: a SYNOPSIS or EXAMPLE... heading, then any two-blank gap, win before
    // indents are looked at, so an aligned table at four blanks is never filled as prose. A block
    // of lines all at four blanks is prose; one starting at eight, or with other indents, stays
    // verbatim.
    if (heading == "SYNOPSIS" || heading.rfind("EXAMPLE", 0) == 0) return TKind::Verbatim;
    if (std::any_of(block.begin(), block.end(), HasColumns)) return TKind::Verbatim;
    const bool allBody = std::all_of(block.begin(), block.end(),
                                     [](const std::string& l) { return Indent(l) == BodyIndent; });
    if (allBody) return TKind::Prose;
    const bool termsAndBodies = Indent(block.front()) == BodyIndent &&
                                std::all_of(block.begin(), block.end(), [](const std::string& l) {
                                    return Indent(l) == BodyIndent || Indent(l) == TermBodyIndent;
                                });
    return termsAndBodies ? TKind::List : TKind::Verbatim;
}

void RenderBlock(std::ostream& out, const std::string& heading, const TBlock& block, bool first) {
    const TKind kind = KindOf(heading, block);
    // A list block gets no .PP because each .TP opens its own paragraph; the first block of a
    // place needs none.
    if (!first && kind != TKind::List) out << ".PP\n";
    switch (kind) {
    case TKind::Prose:
        for (const std::string& line : block)
            out << Escaped(Trimmed(line)) << '\n';
        break;
    case TKind::List:
        for (const std::string& line : block) {
            if (Indent(line) == BodyIndent)
                out << ".TP\n" << Term(line) << '\n';
            else
                out << Escaped(Trimmed(line)) << '\n';
        }
        break;
    case TKind::Verbatim:
        out << ".nf\n";
        for (const std::string& line : block)
            out << Escaped(line.substr(std::min(Indent(line), BodyIndent))) << '\n';
        out << ".fi\n";
        break;
    }
}

// `firstInPlace` false puts .PP before the first block too, parting it from what was written
// before.
void RenderBody(std::ostream& out, const TSection& section, bool firstInPlace) {
    bool first = firstInPlace;
    for (const TBlock& block : Blocks(section.Lines)) {
        RenderBlock(out, section.Heading, block, first);
        first = false;
    }
}

std::string Capitalised(const std::string& heading) {
    std::string out = heading;
    for (std::size_t i = 1; i < out.size(); ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

// One command as a subsection: its NAME line gives the title and the summary; its synopsis and
// description follow without headings, its other sections under a label.
void RenderCommand(std::ostream& out, const std::string& text, const std::vector<TSection>& main) {
    for (const TSection& section : ParseSections(text)) {
        if (std::find(main.begin(), main.end(), section) != main.end()) continue;
        if (section.Heading == "NAME") {
            // "qorkiv-cli scan - scans the channels" gives the title "qorkiv-cli scan" and the
            // summary after " - "; without the dash the whole line is the title and no summary
            // follows, and an empty NAME gives an empty title.
            const std::string line = section.Lines.empty() ? "" : Trimmed(section.Lines.front());
            const auto dash = line.find(" - ");
            out << ".SS " << Quoted(line.substr(0, dash)) << '\n';
            if (dash != std::string::npos) out << Escaped(line.substr(dash + 3)) << '\n';
            continue;
        }
        // SYNOPSIS and DESCRIPTION go on straight after the title; any other section, say OPTIONS,
        // gets the label "Options:" and its body indented by .RS 4 until .RE.
        const bool labelled = section.Heading != "SYNOPSIS" && section.Heading != "DESCRIPTION";
        if (!labelled) {
            RenderBody(out, section, false);
            continue;
        }
        out << ".PP\n" << Escaped(Capitalised(section.Heading)) << ":\n.RS 4\n";
        RenderBody(out, section, true);
        out << ".RE\n";
    }
}

std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string RenderManPage(const TManPage& page) {
    std::ostringstream out;
    out << ".TH " << Quoted(Upper(page.Name)) << ' ' << page.Section << " \"\" "
        << Quoted(page.Source) << " \"User Commands\"\n";
    // Names, options and paths must not be broken at the margin.
    out << ".nh\n";
    const std::vector<TSection> sections = ParseSections(page.Text);
    // With no command texts there is nothing to place, so no COMMANDS section is added.
    bool commandsShown = page.Commands.empty();
    for (const TSection& section : sections) {
        if (!section.Heading.empty()) {
            out << ".SH ";
            if (section.Heading.find(' ') != std::string::npos)
                out << Quoted(section.Heading) << '\n';
            else
                out << section.Heading << '\n';
        }
        RenderBody(out, section, true);
        // Command texts follow the main COMMANDS body at once, only once even if that heading
        // repeats; without such a heading they get one after the last section, before SEE ALSO.
        if (section.Heading == "COMMANDS" && !commandsShown) {
            for (const std::string& command : page.Commands)
                RenderCommand(out, command, sections);
            commandsShown = true;
        }
    }
    if (!commandsShown) {
        out << ".SH COMMANDS\n";
        for (const std::string& command : page.Commands)
            RenderCommand(out, command, sections);
    }
    if (!page.SeeAlso.empty()) {
        out << ".SH \"SEE ALSO\"\n";
        for (std::size_t i = 0; i < page.SeeAlso.size(); ++i) {
            const std::string& ref = page.SeeAlso[i];
            const std::string comma = i + 1 < page.SeeAlso.size() ? "," : "";
            const auto paren = ref.find('(');
            // "qorkiv-sim(1)" gives .BR qorkiv\-sim (1), the name bold and the section roman; a
            // reference without a parenthesis is all bold. Every entry but the last ends in a
            // comma.
            if (paren == std::string::npos)
                out << ".B " << Escaped(ref) << comma << '\n';
            else
                out << ".BR " << Escaped(ref.substr(0, paren)) << ' ' << Escaped(ref.substr(paren))
                    << comma << '\n';
        }
    }
    return out.str();
}

std::vector<std::string> CommandNames(const std::string& text) {
    std::vector<std::string> names;
    for (const TSection& section : ParseSections(text)) {
        if (section.Heading != "COMMANDS") continue;
        for (const std::string& line : section.Lines) {
            // Only entries at exactly four blanks count, so their explanations at eight are passed
            // over; a name seen twice is kept once, in first-seen order.
            if (Blank(line) || Indent(line) != BodyIndent) continue;
            std::istringstream words(Trimmed(line));
            std::string name;
            words >> name;
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

} // namespace qorman
