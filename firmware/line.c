#include "line.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <util/atomic.h>
#include <util/crc16.h>

#include "protocol.h"

#define RX_MASK (RX_RING - 1)
#define TX_MASK (TX_RING - 1)

#define UART_ON ((1 << RXCIE0) | (1 << RXEN0) | (1 << TXEN0))

volatile uint8_t hello_pending, hello_session;
volatile uint8_t baud_pending;
volatile uint32_t baud_asked;
volatile uint8_t line_heard;

static volatile uint8_t session;

/* The receive ring: committed requests from rx_tail to rx_head, each a length byte and its
 * body; the one coming in is written from rx_head on and kept only once it checks out. */
static uint8_t rx_buf[RX_RING];
static volatile uint16_t rx_tail, rx_head;
static uint16_t rx_write;
static uint8_t rx_count; /* of the body coming in, up to 255 */
static uint8_t rx_escape, rx_bad, rx_to_ring;
static uint16_t rx_crc;
static uint8_t rx_kind, rx_seq, rx_ack;
static uint8_t rx_control[CONTROL_PAYLOAD];
static uint8_t rx_expected; /* the next request's number */
static uint8_t rx_reported; /* a STATUS sent for the gap or the missing session */
static uint16_t frames_bad, frames_dropped;

/* The send ring: answers, each two length bytes (little-endian) and its body, kept from tx_tail
 * until acknowledged; sent up to tx_commit. */
static uint8_t tx_buf[TX_RING];
static volatile uint16_t tx_tail, tx_commit, tx_send;
static uint16_t tx_head;
static uint16_t tx_crc;
enum { TX_BOUNDARY, TX_DATA, TX_CONTROL, TX_CLOSE };
static uint8_t tx_state, tx_escaped, tx_stopped = 1;
static uint16_t tx_left;

/* A control waiting to go (the newest wins) and the one going. */
#define CONTROL_FRAME 24
static uint8_t control_next[CONTROL_FRAME], control_out[CONTROL_FRAME];
static volatile uint8_t control_next_length;
static uint8_t control_at;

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
    UCSR0B = tx_stopped ? UART_ON : UART_ON | (1 << UDRIE0);
    rx_count = 0;
    rx_escape = 0;
    rx_bad = 0;
}

uint8_t line_quiet(void) {
    uint8_t quiet;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        quiet = tx_stopped && tx_state == TX_BOUNDARY && control_next_length == 0 &&
                tx_send == tx_commit;
    }
    /* TXC: the last byte's stop bit is out (cleared by writing it 1 before the check). */
    return quiet && (UCSR0A & (1 << TXC0)) != 0;
}

static inline void wake_sender(void) {
    if (tx_stopped) {
        tx_stopped = 0;
        UCSR0B = UART_ON | (1 << UDRIE0);
    }
}

static inline void control_finish(uint8_t length) {
    uint16_t crc = 0;
    for (uint8_t i = 0; i < length; ++i) crc = _crc16_update(crc, control_next[i]);
    control_next[length] = (uint8_t)crc;
    control_next[length + 1] = (uint8_t)(crc >> 8);
    control_next_length = length + CRC_BYTES;
    wake_sender();
}

static inline void put16(uint8_t* at, uint16_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

static inline void put32(uint8_t* at, uint32_t value) {
    put16(at, (uint16_t)value);
    put16(at + 2, (uint16_t)(value >> 16));
}

/* Called with interrupts off. */
static inline void queue_status(uint8_t token) {
    control_next[0] = KIND_STATUS;
    control_next[1] = session;
    control_next[2] = token;
    control_next[3] = rx_expected;
    put16(control_next + 4, frames_bad);
    put16(control_next + 6, frames_dropped);
    control_finish(8);
}

void send_identity(uint8_t for_session) {
    static const char name[] = FIRMWARE_NAME;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        control_next[0] = KIND_IDENTITY;
        control_next[1] = for_session;
        for (uint8_t i = 0; i < 6; ++i) control_next[2 + i] = (uint8_t)name[i];
        control_next[8] = FIRMWARE_MAJOR;
        control_next[9] = FIRMWARE_MINOR;
        put32(control_next + 10, F_CPU);
        put16(control_next + 14, RX_RING);
        put16(control_next + 16, TX_RING);
        put16(control_next + 18, MAX_REQUEST);
        put16(control_next + 20, MAX_ANSWER);
        control_finish(22);
    }
}

void send_baud_answer(uint8_t result, uint32_t rate) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        control_next[0] = KIND_BAUD_ANSWER;
        control_next[1] = session;
        control_next[2] = result;
        put32(control_next + 3, rate);
        control_finish(7);
    }
}

void line_new_session(uint8_t new_session) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        session = new_session;
        rx_tail = rx_head = rx_write = 0;
        rx_count = 0;
        rx_bad = 1;
        rx_expected = 0;
        rx_reported = 0;
        frames_bad = frames_dropped = 0;
        tx_tail = tx_commit = tx_send = tx_head = 0;
        if (tx_state == TX_DATA) tx_state = TX_CLOSE;
        control_next_length = 0;
    }
}

uint8_t line_session(void) { return session; }

/* Frees the answers the host has, as far as each has gone out whole. Interrupts off. */
static inline void acknowledged(uint8_t ack) {
    for (;;) {
        const uint16_t tail = tx_tail;
        if ((uint16_t)(tx_send - tail) < 2) return;
        const uint16_t length =
            tx_buf[tail & TX_MASK] | (uint16_t)(tx_buf[(tail + 1) & TX_MASK] << 8);
        if ((uint16_t)(tx_send - tail) < length + 2) return;
        if ((int8_t)(ack - tx_buf[(tail + 3) & TX_MASK]) < 0) return;
        tx_tail = tail + length + 2;
    }
}

/* The answers kept are sent again from the oldest, after a STATUS; a frame cut short is
 * closed first. */
static inline void poll(uint8_t token) {
    tx_send = tx_tail;
    if (tx_state == TX_DATA) tx_state = TX_CLOSE;
    queue_status(token);
}

static inline void control_frame(void) {
    switch (rx_kind) {
        case KIND_HELLO:
            if (rx_count != HOST_HEADER + 1 + CRC_BYTES || rx_control[0] == 0) return;
            hello_session = rx_control[0];
            hello_pending = 1;
            return;
        case KIND_POLL:
            if (rx_count != HOST_HEADER + 1 + CRC_BYTES) return;
            poll(rx_control[0]);
            return;
        case KIND_BAUD:
            if (rx_count != HOST_HEADER + 4 + CRC_BYTES) return;
            baud_asked = rx_control[0] | ((uint32_t)rx_control[1] << 8) |
                         ((uint32_t)rx_control[2] << 16) | ((uint32_t)rx_control[3] << 24);
            baud_pending = 1;
            return;
        default: /* KIND_ACK, or a control of a later version */
            return;
    }
}

/* A request is kept only where it is the next in order of a session and no HELLO waits; a
 * gap, or a session missing, is reported once. */
static inline void request_frame(void) {
    const int8_t ahead = (int8_t)(rx_seq - rx_expected);
    if (session != 0 && !hello_pending && ahead == 0) {
        rx_buf[rx_head & RX_MASK] = rx_count;
        rx_head = rx_write;
        ++rx_expected;
        rx_reported = 0;
        return;
    }
    ++frames_dropped;
    if ((ahead > 0 || session == 0) && !rx_reported && !hello_pending) {
        rx_reported = 1;
        queue_status(0);
    }
}

static inline void frame_ended(void) {
    if (rx_bad || rx_count < HOST_HEADER + CRC_BYTES || rx_crc != 0) {
        ++frames_bad;
        return;
    }
    line_heard = 1;
    acknowledged(rx_ack);
    if (rx_to_ring)
        request_frame();
    else
        control_frame();
}

static inline void take_byte(uint8_t byte) {
    rx_crc = _crc16_update(rx_crc, byte);
    const uint8_t at = rx_count;
    if (at == 0xFF) {
        rx_bad = 1;
        return;
    }
    rx_count = at + 1;
    if (at == 0) {
        rx_kind = byte;
        if (byte >= KIND_FIRST_ANSWER) rx_bad = 1;
        rx_to_ring = byte >= KIND_FIRST_REQUEST;
        rx_write = rx_head + 1;
    } else if (at == 1) {
        rx_seq = byte;
    } else if (at == 2) {
        rx_ack = byte;
    }
    if (rx_to_ring) {
        if ((uint16_t)(rx_write - rx_tail) >= RX_RING) {
            rx_bad = 1;
            return;
        }
        rx_buf[rx_write & RX_MASK] = byte;
        ++rx_write;
    } else if (at >= HOST_HEADER) {
        if (at - HOST_HEADER < CONTROL_PAYLOAD)
            rx_control[at - HOST_HEADER] = byte;
        else
            rx_bad = 1;
    }
}

ISR(USART_RX_vect) {
    const uint8_t status = UCSR0A;
    uint8_t byte = UDR0;
    if ((status & ((1 << FE0) | (1 << DOR0))) != 0) rx_bad = 1;
    if (byte == FRAME_END) {
        if (rx_count != 0 || rx_bad) frame_ended();
        rx_count = 0;
        rx_escape = 0;
        rx_bad = 0;
        rx_crc = 0;
        return;
    }
    if (rx_escape) {
        rx_escape = 0;
        if (byte == FRAME_ESC_END)
            byte = FRAME_END;
        else if (byte == FRAME_ESC_ESC)
            byte = FRAME_ESC;
        else
            rx_bad = 1;
    } else if (byte == FRAME_ESC) {
        rx_escape = 1;
        return;
    }
    if (!rx_bad) take_byte(byte);
}

static inline void stop_sender(void) {
    tx_stopped = 1;
    UCSR0B = UART_ON;
}

static inline void send_escaped(uint8_t byte) {
    if (byte == FRAME_END) {
        UDR0 = FRAME_ESC;
        tx_escaped = FRAME_ESC_END;
    } else if (byte == FRAME_ESC) {
        UDR0 = FRAME_ESC;
        tx_escaped = FRAME_ESC_ESC;
    } else {
        UDR0 = byte;
    }
}

static inline void start_frame(void) {
    if (control_next_length != 0) {
        const uint8_t length = control_next_length;
        for (uint8_t i = 0; i < length; ++i) control_out[i] = control_next[i];
        control_next_length = 0;
        tx_left = length;
        control_at = 0;
        tx_state = TX_CONTROL;
        UDR0 = FRAME_END;
        return;
    }
    const uint16_t at = tx_send;
    if ((uint16_t)(tx_commit - at) < 2) {
        stop_sender();
        return;
    }
    tx_left = tx_buf[at & TX_MASK] | (uint16_t)(tx_buf[(at + 1) & TX_MASK] << 8);
    tx_send = at + 2;
    tx_state = TX_DATA;
    UDR0 = FRAME_END;
}

ISR(USART_UDRE_vect) {
    if (tx_escaped != 0) {
        UDR0 = tx_escaped;
        tx_escaped = 0;
        return;
    }
    switch (tx_state) {
        case TX_DATA: {
            if (tx_left == 0) break;
            const uint16_t at = tx_send;
            if (at == tx_commit) {
                stop_sender();
                return;
            }
            tx_send = at + 1;
            --tx_left;
            send_escaped(tx_buf[at & TX_MASK]);
            return;
        }
        case TX_CONTROL:
            if (tx_left == 0) break;
            --tx_left;
            send_escaped(control_out[control_at++]);
            return;
        case TX_CLOSE:
            break;
        default:
            start_frame();
            return;
    }
    UDR0 = FRAME_END;
    tx_state = TX_BOUNDARY;
    UCSR0A = (1 << U2X0) | (1 << TXC0); /* TXC from this byte on */
}

uint8_t request_waiting(void) {
    uint8_t waiting;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { waiting = rx_tail != rx_head; }
    return waiting;
}

/* The body's byte `at` (1: its kind) of the request at the ring's tail. */
uint8_t request_byte(uint8_t at) { return rx_buf[(rx_tail + 1 + at) & RX_MASK]; }

uint8_t request_length(void) { return (uint8_t)(rx_buf[rx_tail & RX_MASK] - CRC_BYTES); }

void request_done(void) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { rx_tail = rx_tail + 1 + rx_buf[rx_tail & RX_MASK]; }
}

static void commit(void) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        tx_commit = tx_head;
        wake_sender();
    }
}

static uint16_t room(void) {
    uint16_t tail;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { tail = tx_tail; }
    return (uint16_t)(TX_RING - (uint16_t)(tx_head - tail));
}

void give_way(void);

static inline void put(uint8_t byte) {
    tx_buf[tx_head & TX_MASK] = byte;
    ++tx_head;
}

void answer_begin(uint8_t kind, uint8_t seq, uint8_t result, uint16_t data_length) {
    const uint16_t body = 3 + data_length + CRC_BYTES;
    while (room() < body + 2) give_way();
    put((uint8_t)body);
    put((uint8_t)(body >> 8));
    tx_crc = 0;
    answer_put(kind);
    answer_put(seq);
    answer_put(result);
}

void answer_put(uint8_t byte) {
    put(byte);
    tx_crc = _crc16_update(tx_crc, byte);
    commit();
}

void answer_end(void) {
    const uint16_t crc = tx_crc;
    put((uint8_t)crc);
    put((uint8_t)(crc >> 8));
    commit();
}
