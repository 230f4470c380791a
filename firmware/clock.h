/* The firmware's clock: Timer1 counting F_CPU / 8 (two ticks a microsecond at 16 MHz), widened
 * to 32 bits by its overflows. Waits are at least as long as asked: they count whole ticks
 * from the tick after the one they start in. */
#ifndef KELPOR_FIRMWARE_CLOCK_H
#define KELPOR_FIRMWARE_CLOCK_H

#include <stdint.h>

#define CYCLES_PER_TICK 8
#define TICKS_PER_US (F_CPU / CYCLES_PER_TICK / 1000000UL)

void clock_start(void);
uint32_t clock_ticks(void);
/* True once `ticks` whole ticks have passed since `since` (a clock_ticks() value). */
uint8_t clock_passed(uint32_t since, uint32_t ticks);
/* Ticks of at least `us` microseconds. */
static inline uint32_t clock_us(uint32_t us) { return us * TICKS_PER_US + 1; }

#endif
