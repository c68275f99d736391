// The D2XX C interface: standard signatures, C linkage, and every D2XX constant the project
// uses, defined here only. TQorFtdi resolves these names at run time, libqorftd2xx.so and the
// test double export them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
// The Win32 types, declared as <windows.h> declares them (which is not included here: its
// macros would rename members such as SetPort).
typedef unsigned long DWORD;
// On Windows, unsigned long is 32 bits, so DWORD has the Win32 width there.
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef int BOOL;
typedef DWORD* LPDWORD;
typedef void* LPVOID;
typedef unsigned long FT_STATUS;
#else
// Elsewhere fixed-width types give the same sizes, so the structure layouts asserted below hold on
// every system.
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef DWORD* LPDWORD;
typedef void* LPVOID;
typedef uint32_t FT_STATUS;
#endif
// An opaque handle; its values mean something only to the library that issued it.
typedef void* FT_HANDLE;

// FT_OK is the only success status. Any other value returned as FT_STATUS is a failure.
#define FT_OK 0u
#define FT_INVALID_HANDLE 1u
#define FT_DEVICE_NOT_FOUND 2u
#define FT_DEVICE_NOT_OPENED 3u
#define FT_IO_ERROR 4u
#define FT_INVALID_PARAMETER 6u
#define FT_OTHER_ERROR 18u

// The handle FT_W32_CreateFile returns on failure: -1 converted through intptr_t, which is all
// bits set, not null.
#define FT_INVALID_HANDLE_VALUE ((FT_HANDLE)(intptr_t)-1)

// A bit in the flags FT_GetDeviceInfoDetail reports: the device is already open.
#define FT_FLAGS_OPENED 1u

// These say how FT_W32_CreateFile reads lpszName, as a serial number, a description or a location.
// They go into dwAttrsAndFlags together with FT_FILE_ATTRIBUTE_NORMAL.
#define FT_OPEN_BY_SERIAL_NUMBER 1u
#define FT_OPEN_BY_DESCRIPTION 2u
#define FT_OPEN_BY_LOCATION 4u

// The Win32 access bits, ORed into dwAccess.
#define FT_GENERIC_READ 0x80000000u
#define FT_GENERIC_WRITE 0x40000000u
#define FT_OPEN_EXISTING 3u
#define FT_FILE_ATTRIBUTE_NORMAL 0x80u

// Separate bits for FT_W32_PurgeComm's mask: 0x000F aborts and clears both directions.
#define FT_PURGE_TXABORT 0x0001u
#define FT_PURGE_RXABORT 0x0002u
#define FT_PURGE_TXCLEAR 0x0004u
#define FT_PURGE_RXCLEAR 0x0008u

// FT_W32_EscapeCommFunction codes (the Win32 ones).
#define FT_SETXOFF 1u
#define FT_SETXON 2u
#define FT_SETRTS 3u
#define FT_CLRRTS 4u
#define FT_SETDTR 5u
#define FT_CLRDTR 6u
#define FT_RESETDEV 7u
#define FT_SETBREAK 8u
#define FT_CLRBREAK 9u

// FT_W32_GetCommModemStatus bits (the Win32 ones).
#define FT_MS_CTS_ON 0x0010u
#define FT_MS_DSR_ON 0x0020u
#define FT_MS_RING_ON 0x0040u
#define FT_MS_RLSD_ON 0x0080u

// Device types FT_GetDeviceInfoDetail reports.
#define FT_DEVICE_BM 0u
#define FT_DEVICE_UNKNOWN 3u
#define FT_DEVICE_232R 5u
#define FT_DEVICE_2232H 6u
#define FT_DEVICE_4232H 7u
#define FT_DEVICE_232H 8u
#define FT_DEVICE_X_SERIES 9u

// Win32 DCB, 28 bytes.
typedef struct _FTDCB {
    // Size: three DWORD fields, including the bit field word, take 12 bytes. Three WORDs bring it
    // to 18, three BYTEs to 21, five chars to 26, and wReserved1 to 28.
    DWORD DCBlength;
    DWORD BaudRate;
    // The bit fields add up to 1+1+1+1+2+1+1+1+1+1+1+2+1+17 = 32, so together they fill exactly
    // one DWORD.
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
} FTDCB, *LPFTDCB;

// Win32 COMMTIMEOUTS: five values in milliseconds.
typedef struct _FTTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
} FTTIMEOUTS, *LPFTTIMEOUTS;

// Win32 COMSTAT.
typedef struct _FTCOMSTAT {
    // Seven 1-bit flags plus 25 reserved bits fill one DWORD, so the structure is 12 bytes.
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
} FTCOMSTAT, *LPFTCOMSTAT;

// Pointer types for the run-time lookup, one for each exported D2XX function the project calls.
typedef FT_STATUS (*PFN_FT_CreateDeviceInfoList)(LPDWORD lpdwNumDevs);
typedef FT_STATUS (*PFN_FT_GetDeviceInfoDetail)(DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType,
                                                LPDWORD lpdwID, LPDWORD lpdwLocId,
                                                LPVOID lpSerialNumber, LPVOID lpDescription,
                                                FT_HANDLE* pftHandle);
typedef FT_HANDLE (*PFN_FT_W32_CreateFile)(const void* lpszName, DWORD dwAccess, DWORD dwShareMode,
                                           LPVOID lpSecurityAttributes, DWORD dwCreate,
                                           DWORD dwAttrsAndFlags, FT_HANDLE hTemplate);
typedef BOOL (*PFN_FT_W32_CloseHandle)(FT_HANDLE ftHandle);
typedef BOOL (*PFN_FT_W32_GetCommState)(FT_HANDLE ftHandle, LPFTDCB lpftDcb);
typedef BOOL (*PFN_FT_W32_SetCommState)(FT_HANDLE ftHandle, LPFTDCB lpftDcb);
typedef BOOL (*PFN_FT_W32_GetCommTimeouts)(FT_HANDLE ftHandle, LPFTTIMEOUTS pTimeouts);
typedef BOOL (*PFN_FT_W32_SetCommTimeouts)(FT_HANDLE ftHandle, LPFTTIMEOUTS pTimeouts);
typedef BOOL (*PFN_FT_W32_SetupComm)(FT_HANDLE ftHandle, DWORD dwReadBufferSize,
                                     DWORD dwWriteBufferSize);
typedef BOOL (*PFN_FT_W32_PurgeComm)(FT_HANDLE ftHandle, DWORD dwMask);
// A read may end after fewer bytes than asked when a time-out expires; *lpBytesReturned holds the
// count.
typedef BOOL (*PFN_FT_W32_ReadFile)(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD nBufferSize,
                                    LPDWORD lpBytesReturned, LPVOID lpOverlapped);
typedef BOOL (*PFN_FT_W32_WriteFile)(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD nBufferSize,
                                     LPDWORD lpBytesWritten, LPVOID lpOverlapped);
typedef BOOL (*PFN_FT_W32_SetCommBreak)(FT_HANDLE ftHandle);
typedef BOOL (*PFN_FT_W32_ClearCommBreak)(FT_HANDLE ftHandle);
typedef BOOL (*PFN_FT_W32_EscapeCommFunction)(FT_HANDLE ftHandle, DWORD dwFunc);
typedef BOOL (*PFN_FT_W32_GetCommModemStatus)(FT_HANDLE ftHandle, LPDWORD lpdwModemStatus);
typedef BOOL (*PFN_FT_W32_ClearCommError)(FT_HANDLE ftHandle, LPDWORD lpdwErrors,
                                          LPFTCOMSTAT lpftComstat);

#ifdef __cplusplus
}

#include <cstddef>

// FT_GetDeviceInfoDetail writes at most this many bytes, terminating zero included.
inline constexpr std::size_t D2xxSerialSize = 16;
inline constexpr std::size_t D2xxDescriptionSize = 64;

// USB identity of FTDI chips; FT_GetDeviceInfoDetail reports vendor << 16 | product.
inline constexpr uint16_t FtdiVendorId = 0x0403;
inline constexpr uint16_t FtdiProduct232R = 0x6001;
inline constexpr uint16_t FtdiProduct2232H = 0x6010;
inline constexpr uint16_t FtdiProduct4232H = 0x6011;
inline constexpr uint16_t FtdiProduct232H = 0x6014;
inline constexpr uint16_t FtdiProductXSeries = 0x6015;
// FtdiUsbId(FtdiVendorId, FtdiProduct232R) gives 0x04036001, the form FT_GetDeviceInfoDetail
// reports in lpdwID.
constexpr DWORD FtdiUsbId(uint16_t vendor, uint16_t product) {
    return (DWORD(vendor) << 16) | product;
}

// These fail the build if the bit field packing or the type widths move the layout away from
// Win32's.
static_assert(sizeof(FTDCB) == 28, "DCB must keep the Win32 layout");
static_assert(sizeof(FTTIMEOUTS) == 20, "COMMTIMEOUTS holds five DWORDs");
#endif
