// The manual pages are the programs' help texts in roff: what becomes a paragraph, a list or a
// verbatim block, what is escaped, and how a command's own text joins the program's page.
#include "ManPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qorman::RenderManPage;
using qorman::TManPage;

// Everything after the title line and the no-hyphenation request.
std::string Body(const TManPage& page) {
    const std::string roff = RenderManPage(page);
    const std::string head = ".nh\n";
    const auto at = roff.find(head);
    return at == std::string::npos ? roff : roff.substr(at + head.size());
}

TManPage Page(const std::string& text) {
    TManPage page;
    page.Name = "tool";
    page.Text = text;
    return page;
}

} // namespace

TEST(ManPage, TitleLineCarriesNameSectionAndSource) {
    TManPage page = Page("NAME\n    qorkiv-cli - a tool\n");
    page.Name = "qorkiv-cli";
    page.Section = 1;
    page.Source = "qorkiv 1.2.3";
    const std::string roff = RenderManPage(page);
    EXPECT_EQ(roff.substr(0, roff.find('\n')),
              R"(.TH "QORKIV\-CLI" 1 "" "qorkiv 1.2.3" "User Commands")");
}

TEST(ManPage, BlocksBecomeParagraphsListsOrVerbatimText) {
    const std::string text = R"(NAME
    tool - does things

SYNOPSIS
    tool [--count N] FILE

DESCRIPTION
    Reads FILE and
    counts it.

    A second paragraph.

OPTIONS
    --count N
        How many, 1 to 5.
    -h, --help
        This text.

EXIT STATUS
    0   success
    1   failure
)";
    EXPECT_EQ(Body(Page(text)), R"(.SH NAME
tool \- does things
.SH SYNOPSIS
.nf
tool [\-\-count N] FILE
.fi
.SH DESCRIPTION
Reads FILE and
counts it.
.PP
A second paragraph.
.SH OPTIONS
.TP
\fB\-\-count\fR \fIN\fR
How many, 1 to 5.
.TP
\fB\-h\fR, \fB\-\-help\fR
This text.
.SH "EXIT STATUS"
.nf
0   success
1   failure
.fi
)");
}

// A block that is neither plain lines at four blanks nor terms with their bodies keeps its
// lines, with the indentation beyond the first four blanks.
TEST(ManPage, IrregularBlocksStayVerbatim) {
    struct Case {
        const char* Name;
        std::string Block;
        std::string Roff;
    };
    const std::vector<Case> cases = {
        {"columns", "    a   first\n    bb  second\n", ".nf\na   first\nbb  second\n.fi\n"},
        {"deeper lines", "    Head:\n      item one\n", ".nf\nHead:\n  item one\n.fi\n"},
        {"body before a term", "        body\n    term\n", ".nf\n    body\nterm\n.fi\n"},
        {"examples", "    tool run\n    tool stop\n", ".nf\ntool run\ntool stop\n.fi\n"},
    };
    for (const Case& c : cases) {
        const std::string heading = std::string(c.Name) == "examples" ? "EXAMPLES" : "NOTES";
        EXPECT_EQ(Body(Page(heading + "\n" + c.Block)), ".SH " + heading + "\n" + c.Roff) << c.Name;
    }
}

TEST(ManPage, TextThatRoffWouldReadAsRequestsIsEscaped) {
    struct Case {
        const char* Line;
        const char* Roff;
    };
    const std::vector<Case> cases = {
        {"a\\b", "a\\eb"},                // the escape character itself
        {"--json -x", "\\-\\-json \\-x"}, // minus signs a shell needs
        {".hidden file", "\\&.hidden file"},
        {"'quoted' word", "\\&'quoted' word"},
        {"middle . and ' stay", "middle . and ' stay"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Body(Page(std::string("NOTES\n    ") + c.Line + "\n")),
                  std::string(".SH NOTES\n") + c.Roff + "\n")
            << c.Line;
}

// A command's page joins the program's under COMMANDS; what both say word for word (the common
// options) is shown once.
TEST(ManPage, CommandTextsBecomeSubsectionsOfCommands) {
    TManPage page = Page(R"(NAME
    tool - does things

COMMANDS
    run      start it

COMMON OPTIONS
    --json
        JSON output.
)");
    page.Commands = {R"(NAME
    tool run - start the thing

SYNOPSIS
    tool run [--fast]

DESCRIPTION
    Starts it.

OPTIONS
    --fast
        Sooner.

EXAMPLES
    tool run --fast

COMMON OPTIONS
    --json
        JSON output.
)"};
    EXPECT_EQ(Body(page), R"(.SH NAME
tool \- does things
.SH COMMANDS
.nf
run      start it
.fi
.SS "tool run"
start the thing
.PP
.nf
tool run [\-\-fast]
.fi
.PP
Starts it.
.PP
Options:
.RS 4
.TP
\fB\-\-fast\fR
Sooner.
.RE
.PP
Examples:
.RS 4
.nf
tool run \-\-fast
.fi
.RE
.SH "COMMON OPTIONS"
.TP
\fB\-\-json\fR
JSON output.
)");
}

TEST(ManPage, SeeAlsoNamesTheOtherPages) {
    TManPage page = Page("NAME\n    tool - does things\n");
    page.SeeAlso = {"qorkiv(1)", "qorkiv-sim(1)"};
    const std::string body = Body(page);
    EXPECT_NE(body.find(".SH \"SEE ALSO\"\n.BR qorkiv (1),\n.BR qorkiv\\-sim (1)\n"),
              std::string::npos)
        << body;
}

TEST(ManPage, CommandNamesAreTheFirstWordsOfTheCommandsEntries) {
    const std::string text = R"(NAME
    tool - does things

COMMANDS
    list                      show them
    set-power local|remote min|default|max
                              set the power
    pin change NEW | pin remove
    pin show                  a second entry of the same command

EXAMPLES
    other words
)";
    EXPECT_EQ(qorman::CommandNames(text), (std::vector<std::string>{"list", "set-power", "pin"}));
    EXPECT_TRUE(qorman::CommandNames("NAME\n    tool - no commands\n").empty());
}
