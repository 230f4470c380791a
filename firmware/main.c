/* KELPOR's firmware for an Arduino Uno or Nano (ATmega328P at 16 MHz): the programmer behind
 * kelpor's arduino: device. It takes the frames of docs/firmware-protocol.md on the serial line
 * and moves each instruction they carry onto the chip's lines, bit by bit, at the phases the
 * host gives; it knows no part. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/wdt.h>
#include <setjmp.h>
#include <stdint.h>

#include "clock.h"
#include "isp.h"
#include "line.h"
#include "protocol.h"
#include "requests.h"

/* A session a host has left: this long without a good frame. */
#define ABANDONED_US 10000000UL
/* A rate that the host switched to and that carries no good frame this long is given up. */
#define NEW_RATE_US 1000000UL
/* The most a switch waits for the line to empty. */
#define DRAIN_US 50000UL

/* The bootloader may leave the watchdog running: it is stopped before anything else. */
void stop_watchdog(void) __attribute__((naked, used, section(".init3")));
void stop_watchdog(void) {
    MCUSR = 0;
    wdt_disable();
}

static jmp_buf hello_point;
static int16_t boot_divider, divider;
static uint32_t heard_at;     /* the last good frame, or a switch of rate */
static uint8_t rate_on_trial; /* switched, and nothing heard at the new rate yet */

void give_way(void) {
    if (hello_pending) longjmp(hello_point, 1);
}

static void start_session(void) {
    isp_release();
    requests_reset();
    cli();
    const uint8_t session = hello_session;
    line_new_session(session);
    hello_pending = 0;
    sei();
    send_identity(session);
}

static uint32_t rate_of(int16_t of) { return F_CPU / (8UL * (uint32_t)(of + 1)); }

static void switch_rate(int16_t to) {
    const uint32_t since = clock_ticks();
    while (!line_quiet() && !clock_passed(since, clock_us(DRAIN_US))) {
    }
    divider = to;
    line_start((uint16_t)to);
    heard_at = clock_ticks();
}

/* BAUD: answered at the old rate, then the new one, where no request is on its way and the
 * lines are let go. */
static void change_rate(void) {
    baud_pending = 0;
    const int16_t asked = line_divider(baud_asked);
    if (isp_raised() || request_waiting()) {
        send_baud_answer(BAUD_BUSY, rate_of(divider));
    } else if (asked < 0) {
        send_baud_answer(BAUD_OFF_RATE, rate_of(divider));
    } else {
        send_baud_answer(BAUD_SWITCHING, rate_of(asked));
        switch_rate(asked);
        rate_on_trial = asked != boot_divider;
        line_heard = 0;
    }
}

/* A new rate that carries nothing goes back to the boot rate; a session nobody speaks in ends,
 * its lines let go. */
static void keep_watch(void) {
    if (line_heard) {
        line_heard = 0;
        rate_on_trial = 0;
        heard_at = clock_ticks();
        return;
    }
    if (rate_on_trial && clock_passed(heard_at, clock_us(NEW_RATE_US))) {
        rate_on_trial = 0;
        switch_rate(boot_divider);
    }
    if (line_session() != 0 && clock_passed(heard_at, clock_us(ABANDONED_US))) {
        isp_release();
        requests_reset();
        line_new_session(0);
        if (divider != boot_divider) switch_rate(boot_divider);
    }
}

int main(void) {
    isp_float();
    clock_start();
    boot_divider = divider = line_divider(BOOT_BAUD);
    line_start((uint16_t)divider);
    sei();
    heard_at = clock_ticks();
    send_identity(0);
    setjmp(hello_point);
    for (;;) {
        if (hello_pending) start_session();
        if (identity_asked) {
            identity_asked = 0;
            send_identity(line_session());
        }
        if (baud_pending) change_rate();
        if (request_waiting())
            execute_request();
        else
            keep_watch();
    }
}
