// The command table and the man-style help texts. docs/cli.md holds the same texts; a test keeps
// the two in step.
#include "Commands.h"

namespace cli {

namespace {

const char* const ListHelp = R"(NAME
    qorkiv-cli list - show the FTDI devices and serial ports the tool sees

SYNOPSIS
    qorkiv-cli list [--json]

DESCRIPTION
    Lists the FTDI devices that the D2XX driver library reports (index,
    serial number, location id, description, and whether another program
    holds the device) and the numbered serial ports (COM number, terminal,
    description). A device or port that another program has open, with or
    without a lock, is shown in use, by NAME (pid N) when that program is
    known. The dongle is the FTDI device whose description contains
    "Wireless Port"; each dongle shows the --dongle words that pick it, and
    the last line names the dongle the commands open: the first free one,
    or the one --dongle picks. Reprogramming searches the serial ports COM1
    to COM255. Nothing is opened.

EXAMPLES
    qorkiv-cli list
    qorkiv-cli list --json
)";

const char* const InfoHelp = R"(NAME
    qorkiv-cli info - show the dongle and the connected remote device

SYNOPSIS
    qorkiv-cli info [--json] [--lang LANG]

DESCRIPTION
    Opens the dongle as the window does at start-up, which reconnects the
    remote device the dongle is bound to, and reads both devices. Shows for
    each its version, name, address, transmit power and channel; for the
    dongle also the address it is bound to, whether the link is up and
    whether a PIN is set (never the PIN itself). When no dongle can be
    opened, says why: none is plugged in, another program uses it (which
    one, when known), it waits for firmware in its boot loader, or it does
    not answer.

EXAMPLES
    qorkiv-cli info
    qorkiv-cli info --json --lang it
)";

const char* const SetNameHelp = R"(NAME
    qorkiv-cli set-name - rename the dongle or the remote device

SYNOPSIS
    qorkiv-cli set-name local|remote NAME

DESCRIPTION
    Sends the new name to the dongle (local) or to the connected remote
    device (remote), has the device save it and reads the device back. A
    name has at most 9 characters, each a letter A-Z or a-z, a digit, a
    blank, "-" or "_". Write "--" before a name that begins with "-".

EXAMPLES
    qorkiv-cli set-name local Base
    qorkiv-cli set-name remote "Pump 2"
)";

const char* const SetAddressHelp = R"(NAME
    qorkiv-cli set-address - give the dongle or the remote device a new address

SYNOPSIS
    qorkiv-cli set-address local|remote N

DESCRIPTION
    Gives the device the network address N (a device takes 1 to 65534). A
    new dongle address is saved and the remote device that was connected is
    connected again; a new remote address is saved in the remote device and
    the dongle is bound to it. Both devices are read back.

EXAMPLES
    qorkiv-cli set-address local 4660
    qorkiv-cli set-address remote 4661
)";

const char* const SetPowerHelp = R"(NAME
    qorkiv-cli set-power - set the transmit power of the dongle or the remote device

SYNOPSIS
    qorkiv-cli set-power local|remote min|default|max

DESCRIPTION
    Sets the transmit power to min (-10 dBm), default (0 dBm) or max
    (+3 dBm), has the device save it and reads the device back.

EXAMPLES
    qorkiv-cli set-power local max
    qorkiv-cli set-power remote default
)";

const char* const SetChannelHelp = R"(NAME
    qorkiv-cli set-channel - move the pair of devices to another channel

SYNOPSIS
    qorkiv-cli set-channel N

DESCRIPTION
    Moves the remote device and then the dongle to radio channel N (0 to
    15), has both save it and reads both back. Needs a connected remote
    device.

EXAMPLES
    qorkiv-cli set-channel 11
)";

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
    probed. Ctrl-C stops the scan after the current probe; the devices found
    so far are listed.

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

const char* const ConnectHelp = R"(NAME
    qorkiv-cli connect - connect the dongle to a remote device

SYNOPSIS
    qorkiv-cli connect NAME ADDRESS [--first N] [--last N]

DESCRIPTION
    Scans the channels as scan does, then connects the dongle to the device
    with this name (letter case matters) and address as the window's device
    list does: the present remote device is disconnected, the dongle is bound
    to the new one and both devices save the connection. The connected
    device is shown. Ctrl-C during the scan stops it, and nothing is
    connected.

OPTIONS
    --first N
        First channel of the scan, 0 to 15 (default 0).
    --last N
        Last channel of the scan, 0 to 15 (default 15).

EXAMPLES
    qorkiv-cli connect Pump2 4661
    qorkiv-cli connect Pump2 4661 --first 5 --last 5
)";

const char* const DisconnectHelp = R"(NAME
    qorkiv-cli disconnect - disconnect the remote device

SYNOPSIS
    qorkiv-cli disconnect

DESCRIPTION
    Disconnects the connected remote device and has the dongle save its
    settings.

EXAMPLES
    qorkiv-cli disconnect
)";

const char* const PinHelp = R"(NAME
    qorkiv-cli pin - change or remove the PIN of the pair

SYNOPSIS
    qorkiv-cli pin change NEW
    qorkiv-cli pin change -
    qorkiv-cli pin remove

DESCRIPTION
    Reads the present PIN from the dongle and changes it to NEW, or removes
    it, on the connected remote device first and then on the dongle. NEW has
    4 characters, each a letter A-Z or a-z, a digit, a blank, "-" or "_";
    blanks at either end are dropped, and an empty NEW removes the PIN.
    With "-" NEW is read from the first line of standard input, which keeps
    it out of the process list and the shell history; on a terminal it is
    asked for ("New PIN:") and not echoed. No PIN is ever written to any
    output.

EXAMPLES
    qorkiv-cli pin change K7x2
    printf 'K7x2\n' | qorkiv-cli pin change -
    qorkiv-cli pin remove
)";

const char* const SpectrumHelp = R"(NAME
    qorkiv-cli spectrum - measure the energy on all 16 channels

SYNOPSIS
    qorkiv-cli spectrum [--count N]

DESCRIPTION
    Runs N energy scans of the 16 channels, one after the other as the
    window's spectrum analyzer does, and draws each as a bar chart: one row
    per channel, one "#" per unit of the value the dongle reports for the
    channel (lower is quieter), up to 50; a longer bar ends in ">". Each scan
    shows how long it took, in milliseconds.

OPTIONS
    --count N
        Number of scans (default 1); 0 scans until Ctrl-C.

EXAMPLES
    qorkiv-cli spectrum
    qorkiv-cli spectrum --count 20 --json
)";

const char* const MonitorHelp = R"(NAME
    qorkiv-cli monitor - watch the link

SYNOPSIS
    qorkiv-cli monitor [--seconds S]

DESCRIPTION
    Does the work of the window's link status display every 100 ms: the
    link supervision, which moves the pair to a quieter channel when the
    present one gets noisy, then the energy on the present channel and the
    link quality of the remote device, both counted from the noise floor
    -94 dBm. Writes one line per tick, and one for each channel change with
    the channel before and after.

OPTIONS
    --seconds S
        How long to watch (default 10); 0 watches until Ctrl-C and keeps
        nothing: with --json each tick and channel change is written at
        once as a JSON object on a line of its own ("event": "tick" or
        "hop"), and the closing document follows on one line.

EXAMPLES
    qorkiv-cli monitor --seconds 60
    qorkiv-cli monitor --seconds 5 --json
)";

const char* const ProgramHelp = R"(NAME
    qorkiv-cli program - reprogram the dongle or the remote unit

SYNOPSIS
    qorkiv-cli program dongle|remote FILE

DESCRIPTION
    Sends the encrypted programming file FILE to the dongle or to the remote
    unit, as the window's reprogramming panels do: the target is sent to its
    boot loader through the dongle (when the dongle is open and, for the
    remote unit, connected to it), the serial ports COM1 to COM255 are
    searched for the target's boot loader, the file is sent record by record,
    and after 200 ms the dongle is opened again. Shows the firmware version
    of the target before and after. Ctrl-C is ignored while the run lasts.

EXAMPLES
    qorkiv-cli program dongle Firmware/dongle.s19
    qorkiv-cli program remote unit.s19 --json
)";

const char* const CommonHelp = R"(
COMMON OPTIONS
    --json
        Write the result as one JSON document on standard output.
    --lang LANG
        Language of the messages: it, en, fr, de, es or ru (default en).
    --dongle SERIAL|COMn
        Open the dongle with this serial number, or the one reached through
        serial port COMn, instead of the first free one ("list" shows which
        each word picks).
    -h, --help
        Show this help (as JSON with --json).

EXIT STATUS
    0   success
    1   the operation failed; its message is on standard error
    2   usage error
    3   no dongle found
)";

const char* const GeneralText = R"(NAME
    qorkiv-cli - set up and service the wireless serial link from a shell

SYNOPSIS
    qorkiv-cli COMMAND [ARGUMENTS] [--json] [--lang LANG] [--dongle SERIAL|COMn]
    qorkiv-cli COMMAND --help
    qorkiv-cli --version

COMMANDS
    list                                  FTDI devices and serial ports
    info                                  the dongle and the remote device
    set-name local|remote NAME            rename a device
    set-address local|remote N            give a device a new address
    set-power local|remote min|default|max
                                          set a device's transmit power
    set-channel N                         move the pair to channel N
    scan [--first N] [--last N] [--probes N]
                                          look for remote devices
    connect NAME ADDRESS [--first N] [--last N]
                                          connect a remote device
    disconnect                            disconnect the remote device
    pin change NEW | pin remove           change or remove the PIN
    spectrum [--count N]                  energy of the 16 channels
    monitor [--seconds S]                 watch the link
    program dongle|remote FILE            reprogram a device
)";

QCommandLineOption Valued(const QString& name, const QString& value, const QString& text) {
    return QCommandLineOption(name, text, value);
}

} // namespace

const QList<TCommand>& Commands() {
    static const QList<TCommand> commands = {
        {"list", {}, RunList, ListHelp},
        {"info", {}, RunInfo, InfoHelp},
        {"set-name", {}, RunSetName, SetNameHelp},
        {"set-address", {}, RunSetAddress, SetAddressHelp},
        {"set-power", {}, RunSetPower, SetPowerHelp},
        {"set-channel", {}, RunSetChannel, SetChannelHelp},
        {"scan",
         {Valued("first", "N", "First channel."), Valued("last", "N", "Last channel."),
          Valued("probes", "N", "Probes per channel.")},
         RunScan,
         ScanHelp},
        {"connect",
         {Valued("first", "N", "First channel."), Valued("last", "N", "Last channel.")},
         RunConnect,
         ConnectHelp},
        {"disconnect", {}, RunDisconnect, DisconnectHelp},
        {"pin", {}, RunPin, PinHelp},
        {"spectrum", {Valued("count", "N", "Number of scans.")}, RunSpectrum, SpectrumHelp},
        {"monitor", {Valued("seconds", "S", "How long to watch.")}, RunMonitor, MonitorHelp},
        {"program", {}, RunProgram, ProgramHelp},
    };
    return commands;
}

const TCommand* FindCommand(const QString& name) {
    for (const TCommand& command : Commands())
        if (command.Name == name) return &command;
    return nullptr;
}

QString CommandHelp(const TCommand& command) {
    return QString::fromUtf8(command.Help) + QString::fromUtf8(CommonHelp);
}

QString GeneralHelp() {
    return QString::fromUtf8(GeneralText) + QString::fromUtf8(CommonHelp);
}

} // namespace cli
