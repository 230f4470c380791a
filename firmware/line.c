/* The serial line: UART0's rate and the session; receive.c and send.c are its two sides. */
#include "line.h"

#include <avr/io.h>
#include <util/atomic.h>

#include "line_parts.h"
#include "protocol.h"

volatile uint8_t session;

int16_t line_divider(uint32_t baud) {
    if (baud == 0) return -1;
    const uint32_t divider = (F_CPU + 4 * baud) / (8 * baud);
    if (divider == 0 || divider > 4096) return -1;
    const uint32_t actual = F_CPU / (8 * divider);
    const uint32_t off = actual > baud ? actual - baud : baud - actual;
    if (off * 40 > baud) return -1;
    return (int16_t)(divider - 1);
}

void line_start(uint16_t divider) {
    UCSR0B = 0;
    UBRR0 = divider;
    UCSR0A = 1 << U2X0;
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00); /* 8N1 */
    receiver_restart();
    sender_restart();
}

void line_new_session(uint8_t new_session) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        session = new_session;
        receive_reset();
        send_reset();
    }
}

uint8_t line_session(void) { return session; }
