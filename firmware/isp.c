#include "isp.h"

#include <avr/io.h>

#include "clock.h"

#define RESET_PIN (1 << PB2)
#define MOSI_PIN (1 << PB3)
#define MISO_PIN (1 << PB4)
#define SCK_PIN (1 << PB5)

/* The fixed cycles of each phase in isp_bits.S, which its delay loop adds to three at a time;
 * a loop takes up to 255. */
#define SEND_LOW 12
#define SEND_HIGH 7
#define RECEIVE_LOW 8
#define RECEIVE_HIGH 8
#define MOST_LOOPS 255
/* What the low phase that begins a byte sent after another lasts beyond one within a byte. */
#define BYTE_TO_BYTE 14

/* The delay loops of the phases: low and high of a byte sent, low and high of one received. */
uint8_t isp_counts[4];

uint8_t isp_slow; /* a phase longer than the loops make: timed on the clock */
uint16_t isp_sending_ticks[4];
static uint32_t slow_ticks[3]; /* low, high sending, high receiving */
static uint8_t reset_active_high = 1;
static uint8_t raised;

/* The count of a loop that makes `fixed` + 3n cycles at least `cycles`; 0xFFFF where none
 * does. */
static uint16_t loops(uint16_t cycles, uint8_t fixed) {
    if (cycles <= fixed) return 0;
    const uint16_t n = (uint16_t)((cycles - fixed + 2) / 3);
    return n > MOST_LOOPS ? 0xFFFF : n;
}

static uint32_t ticks_of(uint16_t cycles) {
    return (uint32_t)(cycles + CYCLES_PER_TICK - 1) / CYCLES_PER_TICK + 1;
}

void isp_configure(const struct isp_phases* phases, uint8_t active_high) {
    const uint16_t counts[4] = {loops(phases->low, SEND_LOW), loops(phases->high_send, SEND_HIGH),
                                loops(phases->low, RECEIVE_LOW),
                                loops(phases->high_receive, RECEIVE_HIGH)};
    isp_slow = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        if (counts[i] > MOST_LOOPS) isp_slow = 1;
        isp_counts[i] = (uint8_t)counts[i];
    }
    slow_ticks[0] = ticks_of(phases->low);
    slow_ticks[1] = ticks_of(phases->high_send);
    slow_ticks[2] = ticks_of(phases->high_receive);
    /* A bit sent lasts at least what its loops make, and at least what was asked. */
    uint32_t bit = phases->low + (uint32_t)phases->high_send;
    if (!isp_slow) bit = SEND_LOW + SEND_HIGH + 3 * (uint32_t)(counts[0] + counts[1]);
    for (uint8_t bytes = 0; bytes < 4; ++bytes) {
        uint32_t cycles = (uint32_t)bytes * 8 * bit;
        if (!isp_slow && bytes > 1) cycles += (bytes - 1) * BYTE_TO_BYTE;
        const uint32_t ticks = cycles / CYCLES_PER_TICK;
        isp_sending_ticks[bytes] = ticks > 0xFFFF ? 0xFFFF : (uint16_t)ticks;
    }
    reset_active_high = active_high;
}

static void reset_to(uint8_t active) {
    if (active == reset_active_high)
        PORTB |= RESET_PIN;
    else
        PORTB &= (uint8_t)~RESET_PIN;
}

void isp_float(void) {
    DDRB &= (uint8_t) ~(RESET_PIN | MOSI_PIN | SCK_PIN | MISO_PIN);
    PORTB &= (uint8_t) ~(RESET_PIN | MOSI_PIN | SCK_PIN | MISO_PIN);
    raised = 0;
}

void isp_raise(void) {
    PORTB &= (uint8_t) ~(SCK_PIN | MOSI_PIN);
    reset_to(0);
    DDRB |= RESET_PIN | MOSI_PIN | SCK_PIN;
    DDRB &= (uint8_t)~MISO_PIN;
    reset_to(1);
    raised = 1;
}

/* Waits until at least `ticks` ticks have passed since `since`, read after the edge that
 * began the phase. */
static void slow_phase(uint32_t since, uint32_t ticks) {
    while (!clock_passed(since, ticks)) {
    }
}

void isp_release(void) {
    if ((DDRB & RESET_PIN) != 0) {
        PORTB &= (uint8_t) ~(SCK_PIN | MOSI_PIN);
        reset_to(0);
        slow_phase(clock_ticks(), clock_us(10));
    }
    isp_float();
}

uint8_t isp_raised(void) { return raised; }

static uint8_t slow_byte(uint8_t out, uint8_t receive) {
    uint8_t in = 0;
    uint32_t edge = clock_ticks();
    for (uint8_t bit = 0; bit < 8; ++bit) {
        if (!receive) {
            if ((out & 0x80) != 0)
                PORTB |= MOSI_PIN;
            else
                PORTB &= (uint8_t)~MOSI_PIN;
        }
        out = (uint8_t)(out << 1);
        slow_phase(edge, slow_ticks[0]);
        PORTB |= SCK_PIN;
        edge = clock_ticks();
        slow_phase(edge, slow_ticks[receive ? 2 : 1]);
        in = (uint8_t)(in << 1);
        if (receive && (PINB & MISO_PIN) != 0) in |= 1;
        PORTB &= (uint8_t)~SCK_PIN;
        edge = clock_ticks();
    }
    return in;
}

void isp_send_slow(uint8_t out) { slow_byte(out, 0); }

uint8_t isp_receive_slow(void) { return slow_byte(0, 1); }
