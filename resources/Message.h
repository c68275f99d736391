// The names of the text table's entries (texts.tsv, one row per entry), and the message the
// operations below both front ends report with. Plain C++: the operations know entries only
// by these names; each front end turns a message into its own output.
#pragma once

#include <cstdint>
#include <optional>

// Every entry of texts.tsv, by its row number. Rows left empty in every language (4, 15, 25, 35,
// 48, 61, 68, 77), and rows the table does not hold, have no name.
enum class TText : int {
    None = -1, // no message

    // Language names and settings of the table itself; read by nothing but the flags' tags.
    LanguageName = 0,
    LanguageNumber = 1,
    LanguageCodePage = 2,
    LanguageCaption = 3,

    // Device panels.
    LocalReadFailed = 5, // followed by the status word and "."
    LocalNameFailed = 6,
    RemoteReconnectFailed = 7,
    LocalAddressFailed = 8,
    LocalPowerFailed = 9,
    RemoteReadFailed = 10, // followed by a number and "."; not used
    RemoteNameFailed = 11,
    RemoteAddressFailed = 12,
    RemotePowerFailed = 13,
    ChannelFailed = 14,

    // PIN panel.
    PinReadFailed = 16,
    PinChangeReadFailed = 17,
    PinChangeFailed = 18, // followed by the result code and "."
    PinChangedBoth = 19,
    PinChangedLocal = 20,
    PinRemoveReadFailed = 21,
    PinRemoveFailed = 22, // followed by the result code and "."
    PinRemovedBoth = 23,
    PinRemovedLocal = 24,

    // Network tab.
    ScanChannel = 26,     // put before a channel number
    ScanFoundBefore = 27, // the number of devices found goes between these two
    ScanFoundAfter = 28,
    ScanNoneFound = 29,
    ConnectInvalidDevice = 30,
    ConnectFailedPin = 31,
    ConnectFailed = 32,
    DisconnectFailed = 33,

    // Reprogramming panels.
    ProgramNoFile = 34,
    ProgramSuccess = 36,
    ProgramNoData = 37,
    ProgramWrongSignature = 38,
    ProgramInitFailed = 39,
    ProgramStartFailed = 40,
    ProgramRecordRefused = 41, // followed by the record number and "."
    ProgramGenericError = 42,
    ProgramEnterBootLoaderFailed = 43,
    ProgramNoDongle = 44,
    ProgramCheckupFailed = 45,
    ProgramRemoteSaveFailed = 46,
    ProgramNoRemote = 47,

    // Captions of the controls.
    CaptionTabDevices = 49,
    CaptionLocalDevice = 50,
    CaptionRemoteDevice = 51,
    CaptionVersion = 52,
    CaptionProperties = 53,
    CaptionDeviceName = 54,
    CaptionAddress = 55,
    CaptionPower = 56,
    CaptionReprogramming = 57,
    CaptionProgrammingFile = 58,
    CaptionProgram = 59,
    CaptionBrowse = 60,
    CaptionTabPin = 62,
    CaptionRemovePin = 63,
    CaptionChangePin = 64,
    CaptionReadPin = 65,
    CaptionTabLink = 66,
    CaptionChannel = 67,
    CaptionTabNetwork = 69,
    CaptionDeviceList = 70,
    CaptionColumnName = 71,
    CaptionColumnAddress = 72,
    CaptionColumnChannel = 73,
    CaptionColumnConnection = 74,
    CaptionConnect = 75,
    CaptionDisconnect = 76,
    CaptionScanGroup = 78,
    CaptionScan = 79,
    CaptionFirstChannel = 80,
    CaptionLastChannel = 81,
    CaptionScanChannel = 82,
    CaptionScanProgress = 83,
    CaptionAbort = 84,
    CaptionTabSpectrum = 85,
    CaptionScanEnergy = 86,
    CaptionStopEnergy = 87,

    // Reprogramming: the read-back after the transfer, a run stopped before it began, and the
    // question asked before a run.
    ProgramWaitsInBootLoader = 88,
    ProgramNotConfirmed = 89,
    ProgramStopped = 90,
    ConfirmProgramLocal = 91,
    ConfirmProgramRemote = 92,
    VersionUnknown = 93,

    // PIN panel: after a failed change's code, where the devices were left; the question
    // before a removal.
    PinUndoneBoth = 94,
    PinUndoneLocal = 95,
    PinOnlyRemoteChanged = 96,
    PinOnlyLocalChanged = 97,
    PinRemoteUnconfirmed = 98,
    PinLocalUnconfirmedRemoteBefore = 99,
    PinLocalUnconfirmedRemoteChanged = 100,
    PinRemoteUnconfirmedLocalChanged = 101,
    PinNeitherConfirmed = 102,
    PinLocalUnconfirmed = 103,
    PinRemoveAskBoth = 104,
    PinRemoveAskLocal = 105,

    // Channel of the pair: a change that left both where they were (followed by the channel and
    // "."), lost the remote device, or could not be saved (followed by the channel and ".").
    ChannelKept = 106,
    ChannelLost = 107,
    ChannelNotSaved = 108,

    // A failed connection after which the previous remote device was connected again, or not.
    ConnectFailedRestored = 109,
    ConnectFailedPinRestored = 110,
    ConnectFailedNotRestored = 111,
    ConnectFailedPinNotRestored = 112,

    // A scan the dongle stopped answering during.
    ScanIncomplete = 113,

    // A name, power or address that could neither be read back nor given back.
    LocalSettingUnconfirmed = 114,
    RemoteSettingUnconfirmed = 115,
    RemoteAddressLost = 116,

    // The command line's recovery of a pair; the last four are followed by the channel and ".".
    RecoverNoBinding = 117,
    RecoverNotFound = 118,
    RecoverConnected = 119,
    RecoverLinked = 120,
    RecoverNoLink = 121,
    RecoverNotSaved = 122,

    // Spectrum analyzer views and the service report.
    ChartViewLastScans = 123,
    ChartViewAverage = 124,
    ChartViewPeakHold = 125,
    ChartViewWaterfall = 126,
    ChartRecommendedChannel = 127,
    ChartNoRecommendation = 128,
    ChartPresentChannel = 129,
    ReportSave = 130,
    ReportWriteFailed = 131,

    // The command line's own: what a result code or a failed open means and what to do.
    HintPinRemoteWrite = 132,
    HintPinRemoteSave = 133,
    HintPinLocalWrite = 134,
    HintPinLocalSave = 135,
    HintPinLinkStatus = 136,
    HintPortLost = 137,
    HintWriteFailed = 138,
    HintNoAnswer = 139,
    HintGarbled = 140,
    HintRecordRefused = 141,
    DongleNotFound = 142,
    DongleInUseBy = 143,
    DongleInUse = 144,
    DongleInBootLoader = 145,
    DongleSilent = 146,
    DriverNotLoaded = 147,

    // The pair as one thing: PIN changes with the remote device unreachable, moves and saves
    // that leave the devices apart, connect and address changes not saved, the record of a change,
    // and what recover found. Some are followed by a number and another entry.
    PinRemoteUnreachable = 150,
    PinAskDongleOnly = 151,
    PinRemoveAskDongleOnly = 152,
    HintPinDongleOnly = 153,
    ChannelRemoteMoved = 154,
    ChannelDongleStayed = 155,
    ChannelRemoteSilent = 156,
    PairOnChannel = 157,
    PairSaveRemoteFailed = 158,
    PairSaveDongleFailed = 159,
    ConnectNotSaved = 160,
    RemoteAddressUndone = 161,
    RemoteAddressTaken = 162,
    RemoteAddressUnbound = 163,
    RemoteAddressNotSaved = 164,
    SettingPartnerNotSaved = 165,
    ChangeRecordFailed = 166,
    RecoverTogether = 167,
    RecoverAddressFound = 168,
    RecoverAddressRebound = 169,
    RecoverPinGiven = 170,
    HintRecoverPin = 171,
    RecoverSearchIncomplete = 172,
    ChannelLostDongleStayed = 173,
    // recover's own lines: the address last given, the dongle bound anew, the PINs compared,
    // what each device saved ("remote %1, dongle %2"), where the unit was found, a stopped search.
    LineLastGiven = 174,
    LineDongleBoundTo = 175,
    LineSamePin = 176,
    WordRemoteDongle = 177,
    WordAddressChannel = 178,
    RecoverStopped = 179,

    // Reprogramming: the target a file names, refusals before anything is sent (the port ones
    // are "...COM" n and the reason), where a run left its target (as a message's Then), a line
    // that went away ("...record " n and its tail), the steps of a run ("%1", "%2" filled in)
    // and the browse dialog's filters.
    ProgramFileForDongle = 200,
    ProgramFileForRemote = 201,
    ProgramFileNamesNoTarget = 202,
    ProgramFileIsForDongle = 203,
    ProgramFileIsForRemote = 204,
    HintForceTarget = 205,
    ProgramNotAProgrammingFile = 206,
    ProgramPortNothingSent = 207,
    ProgramPortIsDongle = 208,
    ProgramPortOtherDevice = 209,
    ProgramPortSilent = 210,
    ProgramRemoteNotWired = 211,
    ProgramThenUntouched = 212,
    ProgramThenIncomplete = 213,
    ProgramLineLost = 214,
    ProgramLineLostAfter = 215,
    ProgramThenNotFound = 216,
    StepCheckingPort = 217,
    StepEnteringBootLoader = 218,
    StepSearching = 219,
    StepFound = 220,
    StepRecord = 221,
    StepRestarting = 222,
    FilterProgrammingFiles = 223,
    FilterAllFiles = 224,

    // The site survey and its service report: the report's words (a list of labels is one entry,
    // its cells separated by tabs), the recommendation and its rule, the analyzer's views.
    ReportTitle = 230,
    ReportSummaryRows = 231,
    ReportPortsSeen = 232,
    ReportDevices = 233,
    ReportDeviceRows = 234,
    ReportWords = 235,
    ReportLinkQuality = 236,
    ReportLinkSpan = 237,
    ReportLinkFigures = 238,
    ReportNeverConnected = 239,
    ReportNoTicks = 240,
    ReportStatistics = 241,
    ReportScanSpan = 242,
    ReportScanValues = 243,
    ReportNoScans = 244,
    ReportStatisticsColumns = 245,
    ReportNotes = 246,
    ReportWaterfallCaption = 247,
    ReportHops = 248,
    ReportNoHops = 249,
    ReportHopColumns = 250,
    ReportRecommendation = 251,
    ReportBestChannels = 252,
    ReportStoppedEarly = 253,
    ReportSpan = 254,
    AdviceKeep = 255,
    AdviceMove = 256,
    AdviceUse = 257,
    AdviceNoScans = 258,
    AdviceAllBusy = 259,
    AdviceAllLeft = 260,
    RuleUsable = 261,
    RuleRank = 262,
    RuleKeep = 263,
    PictureHopLevel = 264,
    PictureEnergyLegend = 265,
    PictureLinkLegend = 266,
    PictureStatisticsLegend = 267,
    ChartTitleAverage = 268,
    ChartTitlePeakHold = 269,
    LinkChartTitle = 270,
    WordNow = 271,
    ChartRecommendedKept = 272,
    ChartNoneBusy = 273,
    ChartNoneLeft = 274,
    ChartBestChannel = 275,
    // The service report: the dongle away for a while ("...from %1 s " then one of the two ends).
    ReportDongleAway = 276,
    ReportAwayToEnd = 277,
    ReportAwayUntil = 278,

    // The window's status line: why no dongle is open, the dongle coming back, the link and the
    // pair; the recover action it offers; the analyzer stopped by an unplug.
    StatusNoDongle = 280,
    StatusDongleInUseBy = 281, // %1 the program, %2 its process id
    StatusDongleInUse = 282,
    StatusDongleInBootLoader = 283,
    StatusDongleSilent = 284,
    StatusDriverNotLoaded = 285, // %1 the library, %2 the loader's reason
    StatusDongleOpening = 286,
    StatusDongleUnplugged = 287,
    StatusNoRemote = 288,
    StatusConnected = 289, // %1 the remote device's name, %2 the channel
    StatusLinkLost = 290,
    StatusPairSplit = 291, // %1 the channel
    StatusRecoverAction = 292,
    StatusRecovering = 293, // %1 the channel being searched
    RecoverAskPin = 294,
    AnalyzerStoppedUnplugged = 295,
    StatusFindingOut = 296,
    // The window's hints for its hidden tools; the rules a name, a PIN and an address follow
    // (both front ends); the command line's own lines, usage errors and prompts. %1 to %3 are
    // filled in by the caller.
    HintChartMenu = 310,
    HintProgramShortcuts = 311,
    PinRule = 312,
    AddressRange = 313,
    NameBlank = 314,
    NameRule = 315,
    LineBoundAddress = 316,
    LinePartnerAddress = 317,
    LineLinked = 318,
    LinePin = 319,
    WordSet = 320,
    WordNone = 321,
    WordNotRead = 322,
    WordNotConnected = 323,
    WordYes = 324,
    WordNo = 325,
    LineDongleChannel = 326,
    LineLinkedBefore = 327,
    LineFound = 328,
    LinePinKept = 329,
    LineSaved = 330,
    UsageSynopsis = 331,    // the synopsis after "qorkiv-cli"
    UsageNotOneOf = 332,    // the word, then the words it may be
    UsageNumberRange = 333, // what, lowest, highest
    UsagePinEmpty = 334,
    UsagePinFromInput = 335,
    UsagePinsDiffer = 336,
    UsageDongleWord = 337,
    UsageUnknownCommand = 338,
    UsageNoCommand = 339,
    UsageTryHelp = 340,
    DongleNoMatch = 341, // the word, then the dongles plugged in
    ScanStopped = 342,
    ConnectStopped = 343,
    NothingToDisconnect = 344,
    PromptNewPin = 345,
    PromptNewPinAgain = 346,
    PromptRemotePin = 347,
    UsagePortWord = 348,

    // Profiles and the production batch.
    ProfileApplied = 360,
    ProfileUnchanged = 361,
    ProfileNoPair = 362,
    ProfileReadFailed = 363,
    ProfilePinNeeded = 364,
    ProfilePinUnused = 365,
    ProfilePlanName = 366,
    ProfileFirmwareOlder = 367,
    ProfileStopped = 368,
    StepRemoteFirmware = 369,
    StepDongleFirmware = 370,
    StepChannel = 371,
    StepRemotePower = 372,
    StepDonglePower = 373,
    StepRemoteName = 374,
    StepRemoteAddress = 375,
    StepPinChange = 376,
    StepPinRemoval = 377,
    ProfileAlreadyRecorded = 378,
    ProfileConfirm = 379,
    MenuSaveProfile = 380,
    MenuApplyProfile = 381,
    ProfileSaved = 382,
    ProfileWriteFailed = 383,
    ProfileFileUnreadable = 384,
    HintProfileTools = 385,

    // The command line's own option parser.
    UsageUnknownOption = 400,
    UsageUnknownOptions = 401,
    UsageMissingValue = 402,
    UsageUnexpectedValue = 403,

    Count // one past the last entry
};

inline constexpr int TextEntryCount = static_cast<int>(TText::Count);

// What an operation reports: an entry of the table, whether it reports a failure, and a number
// written after the text. The number is followed by the entry After, or by "." when After is
// None. Then, when given, is a sentence of its own on the next line: what the message leaves
// the device doing and what to do about it.
struct TMessage {
    TText Entry = TText::None;
    bool IsError = true;
    std::optional<std::int64_t> Number;
    TText After = TText::None;
    TText Then = TText::None;

    explicit operator bool() const { return Entry != TText::None; }
    bool operator==(const TMessage&) const = default;

    static TMessage Failure(TText entry) { return {entry, true, std::nullopt, TText::None}; }
    static TMessage Success(TText entry) { return {entry, false, std::nullopt, TText::None}; }
    // The entry, the number and ".".
    static TMessage FailureWithNumber(TText entry, std::int64_t number) {
        return {entry, true, number, TText::None};
    }
};

// "Have been identified " N " remote devices.", or "No remote devices found." for none.
inline TMessage DevicesFoundMessage(int count) {
    if (count <= 0) return TMessage::Success(TText::ScanNoneFound);
    return {TText::ScanFoundBefore, false, count, TText::ScanFoundAfter};
}
