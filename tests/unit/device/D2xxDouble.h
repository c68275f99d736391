// Control interface of the test-double D2XX libraries (D2xxDouble.cpp). A test reaches these
// through dlsym on the library TQorFtdi loaded (QORKIV_FTD2XX names it).
#pragma once

#include <stdint.h>

extern "C" {
// One device "USB Serial Port" at location 0x1234, not open; CTS off; no bytes queued; no
// forced failures; initial line time-outs 1, 2, 3, 4, 5; empty log.
void qordouble_reset(void);
void qordouble_clear_devices(void);
void qordouble_add_device(const char* description, uint32_t flags, uint32_t location);
void qordouble_set_cts(int on);
// Bytes the "device" sends: ReadFile hands them out at once, never waits.
void qordouble_push_rx(const uint8_t* bytes, uint32_t count);
// Bytes written so far; returns the count copied.
uint32_t qordouble_tx(uint8_t* out, uint32_t max);
// Every call, in order, ';'-separated, e.g. "CreateFile(loc=4660,flags=0x84);...".
const char* qordouble_log(void);
// Milliseconds from the last SetCommBreak to the ClearCommBreak after it (-1: none).
int64_t qordouble_break_ms(void);
// Makes the named entry point (without "FT_W32_"/"FT_") return failure.
void qordouble_fail(const char* function);
// Time-outs the line holds now.
void qordouble_timeouts(uint32_t out[5]);
}
