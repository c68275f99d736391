// Control interface of the D2XX test double (D2xxDouble.cpp): an in-memory D2XX library for
// what a pseudo-terminal cannot show (break, CTS, entry points that are missing or fail) and for
// fuzzing the radio protocol without a line.
//
// The double is one source built as several libraries: libd2xx_full.so has every entry point
// and is linked by the programs that drive it directly (the fuzz harnesses, the radio tests);
// the variants leave some out (QOR_DOUBLE_OMIT_<name>) and are loaded by path. TQorFtdi finds
// whichever QORKIV_FTD2XX names; a test reaches these functions directly or through dlsym on
// the same library.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
// Two devices, "USB Serial Port" at location 0x1234 and "Wireless Port" at 0x4711, neither
// open; CTS off and left alone by a break; nothing queued, nothing written, no script, no
// forced failures; line time-outs 1, 2, 3, 4, 5; empty log.
void qordouble_reset(void);
void qordouble_clear_devices(void);
// `flags` as FT_GetDeviceInfoDetail reports them; FT_FLAGS_OPENED is added while the device
// is open through the double.
void qordouble_add_device(const char* description, uint32_t flags, uint32_t location);
void qordouble_set_cts(int on);
// When on, every break turns CTS off (a dongle that wakes up).
void qordouble_break_clears_cts(int on);
// Bytes the "device" sends: ReadFile hands them out at once, never waits.
void qordouble_push_rx(const uint8_t* bytes, uint32_t count);
// Replies to come: a run of chunks, each a length byte and that many bytes (a last chunk cut
// short gives what is there). Each successful write queues the next chunk, as if the device
// had answered it.
void qordouble_load_script(const uint8_t* script, size_t size);
// Bytes written so far: a copy of at most `max` (returns the count copied), and the total.
uint32_t qordouble_tx(uint8_t* out, uint32_t max);
size_t qordouble_written(void);
// Breaks set so far, and milliseconds from the last SetCommBreak to the ClearCommBreak after
// it (-1: none).
int qordouble_breaks(void);
int64_t qordouble_break_ms(void);
// Every call, in order, ';'-separated, e.g. "CreateFile(loc=4660,...);SetCommState(...)".
const char* qordouble_log(void);
// Makes the named entry point (without "FT_W32_"/"FT_") return failure; "WriteShort" makes
// WriteFile take one byte less than asked.
void qordouble_fail(const char* function);
// Time-outs the line holds now.
void qordouble_timeouts(uint32_t out[5]);
// The file this library was loaded from, for QORKIV_FTD2XX.
const char* qordouble_path(void);
}
