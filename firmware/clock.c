#include "clock.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <util/atomic.h>

static volatile uint16_t overflows;

ISR(TIMER1_OVF_vect) { ++overflows; }

void clock_start(void) {
    TCCR1A = 0;
    TCCR1B = 1 << CS11; /* F_CPU / 8 */
    TIMSK1 = 1 << TOIE1;
}

uint32_t clock_ticks(void) {
    uint16_t high, low;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        low = TCNT1;
        high = overflows;
        /* An overflow not yet counted: the low half read after it has wrapped. */
        if ((TIFR1 & (1 << TOV1)) != 0 && low < 0x8000) ++high;
    }
    return ((uint32_t)high << 16) | low;
}

uint8_t clock_passed(uint32_t since, uint32_t ticks) { return clock_ticks() - since >= ticks; }
