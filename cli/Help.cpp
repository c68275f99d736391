// The command table and the man-style help texts. docs/cli.md holds the same texts; a test keeps
// the two in step.
#include "Commands.h"

namespace cli {

namespace {

// Help text of list. Like every text here, it starts with NAME right after the opening delimiter
// and ends with a newline. CommandHelp then appends CommonHelp, whose leading newline leaves one
// blank line before COMMON OPTIONS. list's entry in Commands() declares no options, so this text
// has no OPTIONS section; --json in its synopsis is one of the common options.
const char* const ListHelp = R"(NAME
    qorkiv-cli list - show the FTDI devices and serial ports the tool sees

SYNOPSIS
    qorkiv-cli list [--json]

DESCRIPTION
    Lists the FTDI devices that the D2XX driver library reports (index,
    serial number, location id, description, the terminal behind it, and
    whether another program holds the device) and the numbered serial ports
    (COM number, terminal, description). A device or port that another
    program has open, with or without a lock, is shown in use, by NAME
    (pid N) when that program is known. The dongle is the FTDI device whose
    description contains "Wireless Port"; each dongle shows the --dongle
    words that pick it (its serial number, COMn and its terminal), and the
    last line names the dongle the commands open: the first free one, or
    the one --dongle picks. Reprogramming searches the serial ports COM1 to
    COM255. Nothing is opened.

EXAMPLES
    qorkiv-cli list
    qorkiv-cli list --json
)";

// Help text of info, whose entry declares no options: --json and --lang are described in
// CommonHelp. The address example holds in both forms: 0x1001 is 4096 + 1 = 4097.
const char* const InfoHelp = R"(NAME
    qorkiv-cli info - show the dongle and the connected remote device

SYNOPSIS
    qorkiv-cli info [--json] [--lang LANG]

DESCRIPTION
    Opens the dongle as the window does at start-up, which reconnects the
    remote device the dongle is bound to, and reads both devices. Shows for
    each its version, name, address, transmit power and channel; for the
    dongle also the address it is bound to, whether the link is up and
    whether a PIN is set (never the PIN itself). Each address is shown in
    decimal and, as the devices' labels have it, in hexadecimal: 4097
    (0x1001). When no dongle can be opened, says why: none is plugged in,
    another program uses it (which one, when known), it waits for firmware
    in its boot loader, or it does not answer.

EXAMPLES
    qorkiv-cli info
    qorkiv-cli info --json --lang it
)";

// Help text of set-name. The name rules it states (at most 9 characters, the allowed letters, a
// refused blank name) are prose only: nothing in this file enforces them. A change to those limits
// elsewhere needs this text, the --name description in ProfileHelp and the docs changed as well.
// local|remote and NAME are positional words, not options, and set-name's entry declares none.
const char* const SetNameHelp = R"(NAME
    qorkiv-cli set-name - rename the dongle or the remote device

SYNOPSIS
    qorkiv-cli set-name local|remote NAME

DESCRIPTION
    Sends the new name to the dongle (local) or to the connected remote
    device (remote), has the device save it and reads the device back. A
    name has at most 9 characters, each a letter A-Z or a-z, a digit, a
    blank, "-" or "_"; an empty name, or one of blanks only, is refused.
    Write "--" before a name that begins with "-". When
    the device does not save the name or reads back something else, it is
    given its old name again and the command fails.

EXAMPLES
    qorkiv-cli set-name local Base
    qorkiv-cli set-name remote "Pump 2"
)";

// Help text of set-address. The range in decimal and in hexadecimal agree: 0xFFFE is 65534. The
// examples use the two forms that AddressArg takes: 4660 is 0x1234, the address just below the
// 0x1235 of the second example.
const char* const SetAddressHelp = R"(NAME
    qorkiv-cli set-address - give the dongle or the remote device a new address

SYNOPSIS
    qorkiv-cli set-address local|remote ADDRESS

DESCRIPTION
    Gives the device the network address ADDRESS, in decimal or as 0x and
    hexadecimal digits: a device takes 1 to 65534 (0x0001 to 0xFFFE). A
    new dongle address is saved and the remote device that was connected is
    connected again; a new remote address is saved in the remote device and
    the dongle is bound to it. Both devices are read back. A change that
    fails half-way is undone on both devices where they answer; the message
    says where each device stands when they could not be brought back
    together. A new remote address is noted in the tool's state folder
    before it is sent, so that recover looks for the remote device there
    too if the command is cut short.

EXAMPLES
    qorkiv-cli set-address local 4660
    qorkiv-cli set-address remote 0x1235
)";

// Help text of set-power. min, default and max are the three words the command takes in place of a
// number; they stand for -10, 0 and +3 dBm. The same three words appear as "power" values in the
// profile format of ProfileHelp.
const char* const SetPowerHelp = R"(NAME
    qorkiv-cli set-power - set the transmit power of the dongle or the remote device

SYNOPSIS
    qorkiv-cli set-power local|remote min|default|max

DESCRIPTION
    Sets the transmit power to min (-10 dBm), default (0 dBm) or max
    (+3 dBm), has the device save it and reads the device back. When the
    device does not save it, it gets its old power again and the command
    fails.

EXAMPLES
    qorkiv-cli set-power local max
    qorkiv-cli set-power remote default
)";

// Help text of set-channel. The channel range 0 to 15 stated here is the same one that scan,
// connect, spectrum's 16 rows and the profile format use. set-channel declares no options, so N is
// a positional word.
const char* const SetChannelHelp = R"(NAME
    qorkiv-cli set-channel - move the pair of devices to another channel

SYNOPSIS
    qorkiv-cli set-channel N

DESCRIPTION
    Moves the remote device and then the dongle to radio channel N (0 to
    15), has both save it and reads both back: the dongle's channel is read
    from it and the remote device must answer there. The dongle follows the
    remote device wherever it went and is never moved away from it alone.
    The message says where each device stands when the move or the saves did
    not go through on both, and recover brings them together. Needs a
    connected remote device.

EXAMPLES
    qorkiv-cli set-channel 11
)";

// Help text of scan. Its OPTIONS section names the same three valued options, first, last and
// probes, that scan's entry in Commands() declares, each with the value word N. By the text's own
// figures, with the defaults of 16 channels, 5 probes and 100 ms per answer, the waits add up to
// 16 × 5 × 100 ms = 8 s.
const char* const ScanHelp = R"(NAME
    qorkiv-cli scan - look for remote devices on a range of channels

SYNOPSIS
    qorkiv-cli scan [--first N] [--last N] [--probes N]

DESCRIPTION
    Probes each channel from --first to --last for remote devices, waiting
    100 ms for each answer, and lists the devices that answered: name,
    address, channel, connection, and whether a PIN protects the device. The
    remote device that was connected before the scan is connected again when
    it answers. With --first above --last only the present channel is
    probed. Ctrl-C stops the scan after the current probe: the devices
    found so far are listed, the message says that the scan was stopped,
    and the command fails. When the dongle stops answering during the scan,
    the devices heard so far are listed and the command fails.

OPTIONS
    --first N
        First channel, 0 to 15 (default 0).
    --last N
        Last channel, 0 to 15 (default 15).
    --probes N
        Probes per channel, 1 to 5 (default 5).

EXAMPLES
    qorkiv-cli scan
    qorkiv-cli scan --first 3 --last 7 --json
)";

// Help text of connect. Its entry declares first, last and pin, and no probes, which is why scan's
// --probes is missing here. The first two examples name the same device, since 4661 is 0x1235. "-"
// is the only value word shown for --pin, so the PIN never has to appear on the command line.
const char* const ConnectHelp = R"(NAME
    qorkiv-cli connect - connect the dongle to a remote device

SYNOPSIS
    qorkiv-cli connect NAME ADDRESS [--first N] [--last N] [--pin -]

DESCRIPTION
    Scans the channels as scan does, then connects the dongle to the device
    with this name (letter case matters) and address (decimal, or 0x and
    hexadecimal digits) as the window's device list does: the present
    remote device is disconnected, the dongle is bound to the new one and
    both devices save the connection; it is done only once the dongle has
    confirmed the save. The connected device is shown. A device protected
    by a PIN links only with a dongle that has the same PIN: with --pin -
    the device's PIN is read from the first line of standard input (on a
    terminal it is asked for and not echoed), and when the device does not
    link with the dongle's own PIN the dongle is given that one; it keeps
    it, saved with the connection, only if the link then comes up. When the
    connection fails, the device the dongle was linked with before is bound
    and connected again, also when the scan did not reach its channel, and
    the message says whether it is. Ctrl-C during the scan stops it, and
    nothing is connected.

OPTIONS
    --first N
        First channel of the scan, 0 to 15 (default 0).
    --last N
        Last channel of the scan, 0 to 15 (default 15).
    --pin -
        Read the device's PIN from standard input.

EXAMPLES
    qorkiv-cli connect Pump2 4661
    qorkiv-cli connect Pump2 0x1235 --first 5 --last 5
    printf '1234\n' | qorkiv-cli connect Station-C 0x2003 --pin -
)";

// Help text of disconnect. It takes no words and no options of its own, and its entry in
// Commands() declares none.
const char* const DisconnectHelp = R"(NAME
    qorkiv-cli disconnect - disconnect the remote device

SYNOPSIS
    qorkiv-cli disconnect

DESCRIPTION
    Has both devices save their settings, disconnects the connected remote
    device and has the dongle save its settings; the dongle must then report
    the link down (read back also when an answer was lost). Fails when no
    remote device is connected.

EXAMPLES
    qorkiv-cli disconnect
)";

// Help text of recover. Its single OPTIONS entry, --pin with the value word "-", matches the one
// Valued option in recover's entry. The 4-character PIN length agrees with PinHelp.
const char* const RecoverHelp = R"(NAME
    qorkiv-cli recover - bring a split pair back together

SYNOPSIS
    qorkiv-cli recover [--pin -]

DESCRIPTION
    Finds the remote device the dongle is bound to and makes the two one
    pair again, for example after a channel, address or PIN change that was
    cut short. It compares before it saves anything: the device is looked
    for at the address the dongle is bound to and at any address a change
    cut short was giving it, first on the dongle's channel, then on the
    others; the dongle follows it to its channel and address, and the two
    must link with the PINs they hold (a link still up from before is taken
    down and made again when their PINs do not read back the same). Only
    then do both devices save their settings. With --pin - a PIN is read
    from the first line of standard input: when the device answers but does
    not link with the dongle's PIN, the dongle is given that PIN (4
    characters, or an empty line for no PIN), and keeps it only if the link
    then comes up. Shows what was found and done: the bound address, the
    dongle's channel, where and at which address the device was found,
    whether the dongle was bound to another address, whether the PIN given
    was kept, whether the pair is linked and which device saved. Ctrl-C
    stops the search.

OPTIONS
    --pin -
        Read the PIN for the dongle from standard input.

EXAMPLES
    qorkiv-cli recover
    printf 'K7x2\n' | qorkiv-cli recover --pin - --json
)";

// Help text of pin. change and remove are words after the command name, not options, so pin's
// entry declares only the flag dongle-only, the one option in the OPTIONS section. The three
// synopsis lines share that one entry and its single handler.
const char* const PinHelp = R"(NAME
    qorkiv-cli pin - change or remove the PIN of the pair

SYNOPSIS
    qorkiv-cli pin change NEW [--dongle-only]
    qorkiv-cli pin change - [--dongle-only]
    qorkiv-cli pin remove [--dongle-only]

DESCRIPTION
    Reads the present PIN from the dongle and changes it to NEW, or removes
    it, on the connected remote device first and then on the dongle. Both
    devices take the change or neither: when the dongle fails after the
    remote device took it, the remote device gets its old PIN back, and the
    message says where each device stands if that fails too. When the
    dongle is bound to a remote device that does not answer, nothing is sent
    and the command fails, unless --dongle-only asks for the dongle alone.
    NEW has 4 characters, each a letter A-Z or a-z, a digit, a blank, "-" or
    "_"; blanks at either end are dropped. An empty NEW is refused: pin
    remove removes the PIN. With "-" NEW is read from the first line of
    standard input, which keeps it out of the process list and the shell
    history; on a terminal it is asked for twice ("New PIN:", then "New PIN
    again:"), not echoed, and the two must match. No PIN is ever written to
    any output.

OPTIONS
    --dongle-only
        With the remote device unreachable, change the dongle's PIN alone:
        the two devices will not link again until the remote device has the
        same PIN.

EXAMPLES
    qorkiv-cli pin change K7x2
    printf 'K7x2\n' | qorkiv-cli pin change -
    qorkiv-cli pin remove
)";

// Help text of spectrum. Its entry declares count as a valued option and stats and csv as flags.
// Worked load: a channel with mean 10 and neighbours with means 6 and 8 has load (2 × 10 + 6 + 8)
// / 4 = 8.5. Over 500 scans the 1 % limit is 5 scans, and 0.1 % of 500 is half a scan, so the "one
// scan" margin is the wider of the two there.
const char* const SpectrumHelp = R"(NAME
    qorkiv-cli spectrum - measure the energy on all 16 channels

SYNOPSIS
    qorkiv-cli spectrum [--count N] [--stats | --csv]

DESCRIPTION
    Runs N energy scans of the 16 channels, one after the other as the
    window's spectrum analyzer does, and draws each as a bar chart: one row
    per channel, one "#" per unit of the value the dongle reports for the
    channel (lower is quieter), up to 50; a longer bar ends in ">". Each scan
    shows how long it took, in milliseconds. After 5 failed scans in a row
    (the dongle was pulled out, say) the command stops and fails.

    With --stats the bar charts make way for a table over all the scans: per
    channel the lowest, mean and highest value (the peak hold), the share of
    scans at or above the level at which the link supervision hops, and the
    channel's load (twice its mean plus the means of the two channels beside
    it, over four); then the recommended channel, in a sentence, and the
    best three channels. A channel at or above the hop level in more than
    1 % of the scans is too busy and never recommended: the supervision
    would soon hop off it. The rest are ranked by that share first (within
    0.1 % or one scan counting as equal), then by load to the whole unit,
    then by channel number. The pair stays on its present channel unless
    another is better by the margins: a lower share beyond them, or a load
    lower by more than 3. With every channel too busy no channel is
    recommended, and the sentence says why. The pair's present channel is
    marked. With --csv each scan is one line of comma-separated values
    instead: index, ok, time in ms and the 16 values.

OPTIONS
    --count N
        Number of scans (default 1); 0 scans until Ctrl-C.
    --stats
        Show the statistics and the recommended channel (also in JSON).
    --csv
        One CSV line per scan, after a header line; not with --json.

EXAMPLES
    qorkiv-cli spectrum
    qorkiv-cli spectrum --count 20 --json
    qorkiv-cli spectrum --count 500 --stats
    qorkiv-cli spectrum --count 100 --csv > scans.csv
)";

// Help text of monitor, with the valued options seconds and log as its entry declares them. At one
// tick every 100 ms, the default of 10 seconds gives about 100 tick lines. The log rules it states
// (regular file or new name, opened only after the dongle answers) are repeated by reference in
// SurveyHelp and BatchHelp.
const char* const MonitorHelp = R"(NAME
    qorkiv-cli monitor - watch the link

SYNOPSIS
    qorkiv-cli monitor [--seconds S] [--log FILE]

DESCRIPTION
    Does the work of the window's link status display every 100 ms: the
    link supervision, which moves the pair to a quieter channel when the
    present one gets noisy, then the energy on the present channel and the
    link quality of the remote device, both counted from the noise floor
    -94 dBm. Writes one line per tick, one for each channel change with the
    channel before and after, one when the supervision loses the remote
    device and one when it is back: a lost device is looked for every few
    seconds and connected again once it answers. A tick a plugged-in dongle
    does not answer shows "no answer"; after 5 of them in a row the command
    stops and fails.

    With --log FILE is added to as JSON lines, each written at once: a
    "start" line naming the command, then a line per tick, per hop (each
    move of the pair its own, the channels passed on the way included) and
    per change of the link: "event" (start, tick, hop or link), "time"
    (UTC), "ms" since the start, the channels before and after, the energy
    before and after, the quality, the hop count, whether the dongle
    answered (a tick it did not answer is not connected), and for a hop its
    "reason" ("noise": the supervision moves the pair for nothing else); a
    "dongle" line says when the dongle went ("unplugged") and came back
    ("opened"). FILE must be a regular file or a new name: a device node,
    FIFO or socket (or a link to one) is refused before the dongle is
    opened, and the file is opened only once the dongle answers. The first
    write that fails (a full disk) ends the command with status 1; the file
    keeps only whole lines.

    An unplugged dongle is closed and waited for, said once ("dongle
    unplugged: waiting for it"); its ticks are recorded as not answered. When
    a device is plugged in, the dongle is opened again as at the start, and
    tried again for 5 seconds while its radio starts ("dongle plugged in:
    opened", or "dongle not opened:" and why). A watch that ends while the
    dongle is away fails and says why.

OPTIONS
    --seconds S
        How long to watch (default 10); 0 watches until Ctrl-C and keeps
        nothing: with --json each tick, channel change and link change is
        written at once as a JSON object on a line of its own ("event":
        "tick", "hop" or "link"), and the closing document follows on one
        line.
    --log FILE
        Add a JSON line per tick, hop and link change to FILE.

EXAMPLES
    qorkiv-cli monitor --seconds 60
    qorkiv-cli monitor --seconds 5 --json
    qorkiv-cli monitor --seconds 0 --log night.jsonl
)";

// Help text of survey. Its output option is written in Commands() as a TOption with the two names
// "o" and "output" rather than through Valued, which gives one name only. That is how the text can
// offer both -o and --output. The default of 60 seconds differs from monitor's and report's 10.
const char* const SurveyHelp = R"(NAME
    qorkiv-cli survey - watch the channels and the link together

SYNOPSIS
    qorkiv-cli survey [--seconds S] [-o FILE]

DESCRIPTION
    Runs the spectrum analyzer and the link monitor together for S seconds:
    energy scans one after the other, with the link status tick of monitor
    every 100 ms in between, so the supervision still moves the pair off a
    noisy channel, and a remote device it loses is looked for as monitor
    does. Then shows the statistics and the recommendation of spectrum
    --stats, the link quality over the run and every hop. A channel the pair
    hopped off in the last 5 minutes is never recommended. Ctrl-C ends the
    survey early; what was gathered is still shown and written. A dongle
    that is unplugged is waited for as monitor does: no scans meanwhile, its
    ticks recorded as not answered, and the survey goes on once it is back;
    one that is still away at the end makes the survey fail.

    FILE is added to, never overwritten, as monitor --log adds to its file,
    with the same checks: it is refused before the dongle is opened when it
    is no regular file, opened only once the dongle answers, and the first
    write that fails ends the survey with status 1 (what was gathered is
    still shown).

OPTIONS
    --seconds S
        How long to survey (default 60); 0 surveys until Ctrl-C.
    -o, --output FILE
        Add every scan, tick and hop to FILE, one JSON line each (the lines
        of monitor --log, and "scan" lines with the 16 values).

EXAMPLES
    qorkiv-cli survey --seconds 120
    qorkiv-cli survey --seconds 600 -o site.jsonl --json
)";

// Help text of report. Its two synopsis lines, -o FILE.html or --json, share one entry, and that
// entry declares the same two-named -o/--output option as survey. The statuses it relies on, 0 for
// a run that Ctrl-C ended, are described in CommonHelp.
const char* const ReportHelp = R"(NAME
    qorkiv-cli report - write the service report

SYNOPSIS
    qorkiv-cli report [--seconds S] -o FILE.html
    qorkiv-cli report [--seconds S] --json

DESCRIPTION
    Runs a survey for S seconds, as survey does, then writes one
    self-contained HTML page to mail or keep, in the language of --lang:
    the tool and its version, the date with its offset from UTC, the times
    the link was watched and the channels scanned, the ports seen, both
    devices' settings and versions, the link quality over the run (with
    gaps where nothing was measured), the channel statistics and a waterfall
    of the whole run (thinned to fit, with a time axis and a colour legend)
    as pictures, the hop log, and the recommendation with the best three
    channels and its rule. The page needs nothing beside it. No PIN is ever
    part of it. With --json the same content is written on standard output
    as well, the devices as info --json shows them. Ctrl-C ends the survey
    early and the report holds what was gathered. A dongle unplugged during
    the survey is waited for as survey does, and the report says when it was
    away.

    FILE.html is checked before the survey starts: a device node, FIFO or
    socket (or a link to one), or a folder that does not exist, is refused
    at once. The page is written beside it and then put in its place, so an
    earlier page is replaced whole or left as it was, never cut short.

OPTIONS
    --seconds S
        How long to survey first (default 10); 0 surveys until Ctrl-C.
    -o, --output FILE
        Where to write the page (a regular file, replaced whole).

EXAMPLES
    qorkiv-cli report -o site.html
    qorkiv-cli report --seconds 300 -o site.html --json
)";

// Help text of program. Its entry declares port as a valued option and force-target as a flag.
// dongle|remote and FILE are positional words. The exit status 3 it names for a run without a
// dongle is the "no dongle found" status in CommonHelp's EXIT STATUS table.
const char* const ProgramHelp = R"(NAME
    qorkiv-cli program - reprogram the dongle or the remote unit

SYNOPSIS
    qorkiv-cli program dongle|remote [--force-target] FILE
    qorkiv-cli program remote --port COMn|PATH [--force-target] FILE

DESCRIPTION
    Sends the encrypted programming file FILE to the dongle or to the remote
    unit, as the window's reprogramming panels do. The whole file is checked
    first; a file that cannot be sent to its end (not a programming file, a
    wrong header, a bad record, line ends other than CR LF, no end record)
    is refused before anything reaches a device, and so is a file whose
    header names the other device (_DONGLE or _REMOTE_UNIT after the
    signature). A file that names no device is sent, with a note saying so.
    For the remote unit the port it is wired to is checked next (the port
    named, or the one its application answers on): the dongle's own port, a
    port that answers as another unit and a port where nothing answers are
    refused before the unit is touched. Then the target is sent to its boot
    loader through the dongle (when the dongle is open and, for the remote
    unit, connected to it), the serial ports COM1 to COM255 that exist are
    searched for the target's boot loader, where it should be first (after
    that preparation only a boot loader is taken; without it, an
    application of the target is switched to its boot loader), the file is
    sent record by record (a refused record up to four times), and the
    target is asked whether it runs its application again; only then is the
    run a success. A failure says where it left the target and what to do:
    a target left waiting in its boot loader is completed by a run with a
    good file, and a line that went away during the transfer is named as
    such. Shows the port being searched, the transfer's progress, the
    firmware version of the target before and after, and where the run left
    it. Without a dongle anywhere the exit status is 3.

    Ctrl-C, SIGTERM, SIGHUP or a closed output pipe stop the run at once
    while nothing has been sent; once the target has been touched the run
    goes on to its end and the program exits afterwards.

OPTIONS
    --port COMn|PATH
        The serial port the remote unit is wired to, as COMn or as its
        terminal (/dev/ttyUSB0): asked first what answers there, and the
        only one searched. After the preparation through the dongle, only
        the unit's boot loader is taken there.
    --force-target
        Send a file whose header names the other device all the same.

EXAMPLES
    qorkiv-cli program dongle Firmware/dongle.ecu
    qorkiv-cli program remote unit.ecu --json
    qorkiv-cli program remote --port /dev/ttyUSB1 unit.ecu
)";

// Help text of profile. Its entry is built by PlanOptionList, so it declares pin, name,
// address-from and first-number, then dongle-firmware and remote-firmware, matching the OPTIONS
// section. Worked address: with --address-from 0x2100 and --first-number 7, apply numbers the pair
// 7, so the address is 0x2100 + 7 - 7 = 0x2100, decimal 8448.
const char* const ProfileHelp = R"(NAME
    qorkiv-cli profile - save a pair's settings to a profile, or apply one

SYNOPSIS
    qorkiv-cli profile save FILE [--dongle-firmware FILE] [--remote-firmware FILE]
    qorkiv-cli profile apply FILE [--pin -] [--name PATTERN] [--address-from ADDRESS]
        [--first-number N]

DESCRIPTION
    A profile holds what a station gives every pair the same way: the
    channel, each device's transmit power, whether a PIN is set, the
    firmware version of each device and, optionally, the programming file
    that brings an older unit up to it. It never holds a PIN. Names and
    addresses are not part of it: each pair keeps its own, unless a
    numbering plan gives them.

    profile save reads the connected pair and writes its profile to FILE,
    whole or not at all (an earlier FILE stays as it was when the write
    fails; only a regular file is replaced). With --dongle-firmware or
    --remote-firmware the programming file is checked for its device and
    named in the profile, relative to the profile's folder.

    profile apply reads the pair first and checks the profile's files, the
    plan and the PIN before anything is sent; then it brings the pair to
    the profile one change at a time, in this order: the remote device's
    and the dongle's firmware (only where the profile names a file and the
    device runs an older version, H, F, M and P compared in that order),
    the channel of the pair, the remote device's and the dongle's power,
    the remote device's name and address (only with a plan) and the PIN.
    Each change is the one of its own command (set-channel, set-power,
    set-name, set-address, pin, program): read first, changed, read back,
    undone when it fails. The first change that fails ends the run with its
    message, which says where each device stands; the changes before it
    stay made, the pair together after each. Ctrl-C stops the run before
    the next change. It shows each change tried, the value before and
    after.

    A profile that sets a PIN needs the PIN (--pin -) unless both devices
    have one already (which is kept); the PIN given is written to both
    unless the dongle holds it already. A profile that sets no PIN removes
    it from both devices; --pin is then refused.

THE PROFILE FILE
    UTF-8 JSON, one object:

        {
            "format": "qorkiv-profile",
            "version": 1,
            "channel": 5,
            "pin": false,
            "dongle": {"power": "default",
                       "firmware": {"h": 2, "f": 1, "m": 1, "p": 4},
                       "file": "dongle.ecu"},
            "remote": {"power": "max",
                       "firmware": {"h": 3, "f": 0, "m": 2, "p": 7}}
        }

    format      "qorkiv-profile"
    version     1; a file of a newer version is refused
    channel     0 to 15
    pin         true: both devices have a PIN; false: none. Never a PIN
    power       "min", "default" or "max"
    firmware    the version the device runs (optional)
    file        the programming file that brings an older device up to
                "firmware" (optional; relative to the profile's folder)

    Other keys are ignored.

OPTIONS
    --dongle-firmware FILE, --remote-firmware FILE
        The programming file of the dongle or of the remote unit, named in
        the profile that save writes.
    --pin -
        The PIN the profile sets, read from the first line of standard
        input (on a terminal asked for twice, not echoed).
    --name PATTERN
        Name the remote device PATTERN, with each {n} replaced by the
        pair's number (at most 9 characters: letters, digits, blanks, - and
        _).
    --address-from ADDRESS
        Give the remote device the address ADDRESS + n - N (decimal or 0x
        and hexadecimal digits).
    --first-number N
        The number of the first pair, N (default 1). For profile apply the
        pair's number.

EXAMPLES
    qorkiv-cli profile save pump.json --remote-firmware unit-3.0.ecu
    qorkiv-cli profile apply pump.json
    printf 'K7x2\n' | qorkiv-cli profile apply pump.json --pin - --name PUMP-{n} \
        --address-from 0x2100 --first-number 7
)";

// Help text of batch. Its entry is PlanOptionList plus record and the flag wait. --dongle is not
// declared there: it is the common option described in CommonHelp, which this text has given once
// per dongle. Worked numbering: with --first-number 41 and two dongles, the second pair is number
// 42 and gets 0x2100 + 42 - 41 = 0x2101.
const char* const BatchHelp = R"(NAME
    qorkiv-cli batch - apply a profile to several pairs at once, with a record

SYNOPSIS
    qorkiv-cli batch FILE --dongle SERIAL [--dongle SERIAL ...] --record RECORD.jsonl
        [--pin -] [--name PATTERN] [--address-from ADDRESS] [--first-number N]
    qorkiv-cli batch FILE --wait [--dongle SERIAL ...] --record RECORD.jsonl [...]

DESCRIPTION
    Applies the profile FILE, as profile apply does, to the pair of each
    dongle given, all at the same time: one worker per dongle, each on its
    own line. A progress line per pair goes to standard error ("batch:",
    the dongle's serial number and the change under way); the result of
    each pair, with its changes, to standard output. One pair failing never
    stops the others. With a plan, the pairs are numbered in the order of
    the --dongle options, from N.

    Each pair adds one JSON line to RECORD.jsonl as soon as it is done: the
    file is added to, never overwritten, refused before any dongle is
    opened when it is no regular file, and the first write that fails ends
    the run with status 1 (pairs under way finish their change). A line
    holds:

    time            when the pair was begun (UTC)
    dongle          the dongle's serial number
    number          the pair's number in the plan, or null
    profile         the profile file
    remoteAddress   the remote device's address at the end, or null
    before, after   the pair as read before and after: "channel", and
                    for "dongle" and "remote" (null without one) "name",
                    "address", "power", "powerIndex", "pin" (whether one
                    is set, never the PIN) and "firmware"
    steps           each change tried: "step" (remote-firmware,
                    dongle-firmware, channel, remote-power, dongle-power,
                    remote-name, remote-address, pin, pin-removal), "done",
                    and the devices "changed" (none, dongle, remote, both)
    result          "ok" or "failed"
    entry, message  the message's entry in the text table and its text
    durationMs      how long the pair took

    With --wait the run serves units as they come until Ctrl-C: every
    dongle plugged in (only those given with --dongle, when any are) gets
    the profile; then its worker keeps the dongle and waits for the next
    unit: the bound remote device going away and answering again (powered
    on, or put back). A dongle unplugged and plugged in again is served
    again. A unit the record holds already with a good result, for the
    same dongle and address, and that matches the profile, is reported and
    not done twice. With a plan, numbers are drawn as units come.

    The exit status is 0 only when every pair succeeded and every record
    line was written.

OPTIONS
    --dongle SERIAL
        A dongle to serve, by its serial number ("list" shows them); given
        once per dongle.
    --record RECORD.jsonl
        The record to add a line per pair to.
    --wait
        Serve units one after the other until stopped.
    --pin -, --name PATTERN, --address-from ADDRESS, --first-number N
        As for profile apply; the PIN is read once for every pair.

EXAMPLES
    qorkiv-cli batch pump.json --dongle FT4XK1 --dongle FT4XK2 --record line3.jsonl
    qorkiv-cli batch pump.json --dongle FT4XK1 --dongle FT4XK2 --name PUMP-{n} \
        --address-from 0x2100 --first-number 41 --record line3.jsonl
    qorkiv-cli batch pump.json --wait --record service.jsonl
)";

// Appended after every command's own text by CommandHelp and after GeneralText by GeneralHelp, so
// it is written once for all of them. The leading newline is what separates it from the text
// before it. A new common option or exit status needs adding here only.
const char* const CommonHelp = R"(
COMMON OPTIONS
    --json
        Write the result as one JSON document on standard output.
    --lang LANG
        Language of the messages: it, en, fr, de, es or ru (default en).
        The labels of the results and the usage errors follow it too.
    --dongle SERIAL|COMn|PATH
        Open the dongle with this serial number, or the one reached through
        serial port COMn or the terminal PATH (/dev/ttyUSB0, or a link to
        it such as /dev/serial/by-id/...), instead of the first free one
        ("list" shows which each word picks).
    --trace
        Write every frame sent to the devices and received from them on
        standard error as it happens: "trace", the seconds since the start,
        the line (FTDI and the dongle's serial number, or the COM port of a
        boot loader), ">" sent, "<" received or "x" thrown away (a reply
        that came too late), and the bytes in hexadecimal. A PIN never
        shows: the bytes that carry one are only counted ("withheld").
    -h, --help
        Show this help (as JSON with --json).

EXIT STATUS
    0   success; also a spectrum, monitor, survey or report that Ctrl-C
        ended: what was gathered is shown
    1   the operation failed; its message is on standard error. Also a
        scan or connect that Ctrl-C (or SIGTERM, SIGHUP, a closed pipe)
        stopped before its end, and a programming run stopped before
        anything was sent
    2   usage error
    3   no dongle found
)";

// The text of the program's general help, with no common part of its own: GeneralHelp appends
// CommonHelp. Its COMMANDS list is separate from Commands(), so a command added to or renamed in
// the table also needs a line here; both currently hold the same 18 commands.
const char* const GeneralText = R"(NAME
    qorkiv-cli - set up and service the wireless serial link from a shell

SYNOPSIS
    qorkiv-cli COMMAND [ARGUMENTS] [--json] [--lang LANG] [--dongle SERIAL|COMn|PATH]
        [--trace]
    qorkiv-cli COMMAND --help
    qorkiv-cli --version

COMMANDS
    list                                  FTDI devices and serial ports
    info                                  the dongle and the remote device
    set-name local|remote NAME            rename a device
    set-address local|remote ADDRESS      give a device a new address
    set-power local|remote min|default|max
                                          set a device's transmit power
    set-channel N                         move the pair to channel N
    scan [--first N] [--last N] [--probes N]
                                          look for remote devices
    connect NAME ADDRESS [--first N] [--last N] [--pin -]
                                          connect a remote device
    disconnect                            disconnect the remote device
    recover [--pin -]                     bring a split pair back together
    pin change NEW | pin remove [--dongle-only]
                                          change or remove the PIN
    spectrum [--count N] [--stats | --csv]
                                          energy of the 16 channels
    monitor [--seconds S] [--log FILE]    watch the link
    survey [--seconds S] [-o FILE]        channels and link together
    report [--seconds S] -o FILE.html     write the service report
    program dongle|remote [--port COMn|PATH] [--force-target] FILE
                                          reprogram a device
    profile save FILE | profile apply FILE [--pin -]
                                          save or apply a profile
    batch FILE --dongle SERIAL ... --record RECORD.jsonl [--wait]
                                          a profile to several pairs
)";

// Builds an option that takes a value. The first member is a list of names, here holding the one
// name. `value` is the word the help shows for the value, such as "N" or "FILE". The last member
// is left empty.
TOption Valued(const char* name, const char* value) {
    return {{name}, value, {}};
}

// The same as Valued with an empty value word, for options such as --stats or --dongle-only, which
// the help shows without a value.
TOption Flag(const char* name) {
    return {{name}, {}, {}};
}

// What profile apply and batch both take: the PIN (from standard input), the remote device's name
// pattern, the first pair's address and the first pair's number.
std::vector<TOption> PlanOptionList(std::vector<TOption> more) {
    // The four shared options always come first, so in the entries of profile and batch the
    // command's own options follow them in the order `more` gives.
    std::vector<TOption> options{Valued("pin", "-"), Valued("name", "PATTERN"),
                                 Valued("address-from", "ADDRESS"), Valued("first-number", "N")};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

} // namespace

// A function-local static: built once on the first call, with the initialization thread-safe as
// the language guarantees, and never changed afterwards. The pointers FindCommand returns into it
// therefore stay valid for the rest of the program.
const std::vector<TCommand>& Commands() {
    static const std::vector<TCommand> commands = {
        {"list", {}, RunList, ListHelp},
        {"info", {}, RunInfo, InfoHelp},
        {"set-name", {}, RunSetName, SetNameHelp},
        {"set-address", {}, RunSetAddress, SetAddressHelp},
        {"set-power", {}, RunSetPower, SetPowerHelp},
        {"set-channel", {}, RunSetChannel, SetChannelHelp},
        {"scan",
         {Valued("first", "N"), Valued("last", "N"), Valued("probes", "N")},
         RunScan,
         ScanHelp},
        {"connect",
         {Valued("first", "N"), Valued("last", "N"), Valued("pin", "-")},
         RunConnect,
         ConnectHelp},
        {"disconnect", {}, RunDisconnect, DisconnectHelp},
        {"recover", {Valued("pin", "-")}, RunRecover, RecoverHelp},
        {"pin", {Flag("dongle-only")}, RunPin, PinHelp},
        {"spectrum", {Valued("count", "N"), Flag("stats"), Flag("csv")}, RunSpectrum, SpectrumHelp},
        {"monitor", {Valued("seconds", "S"), Valued("log", "FILE")}, RunMonitor, MonitorHelp},
        {"survey", {Valued("seconds", "S"), {{"o", "output"}, "FILE", {}}}, RunSurvey, SurveyHelp},
        {"report", {Valued("seconds", "S"), {{"o", "output"}, "FILE", {}}}, RunReport, ReportHelp},
        {"program", {Valued("port", "COMn|PATH"), Flag("force-target")}, RunProgram, ProgramHelp},
        {"profile",
         PlanOptionList({Valued("dongle-firmware", "FILE"), Valued("remote-firmware", "FILE")}),
         RunProfile, ProfileHelp},
        {"batch", PlanOptionList({Valued("record", "RECORD.jsonl"), Flag("wait")}), RunBatch,
         BatchHelp},
    };
    return commands;
}

// A linear search by exact, case-sensitive name over the 18 entries, so "Scan" finds nothing. The
// first match wins; the names in the table are unique.
const TCommand* FindCommand(const std::string& name) {
    for (const TCommand& command : Commands())
        if (command.Name == name) return &command;
    return nullptr;
}

// Returns the command's own text followed by the common options and exit status; the text is not
// translated.
std::string CommandHelp(const TCommand& command) {
    return std::string(command.Help) + CommonHelp;
}

// Returns the command list followed by the same common part that every command's help ends with.
std::string GeneralHelp() {
    return std::string(GeneralText) + CommonHelp;
}

} // namespace cli
