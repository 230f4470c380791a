; The serial line's two interrupts, their common case cycle for cycle (at 1,000,000 baud a byte
; comes every 160 cycles): a byte of a request's body taken into the receive ring with its CRC,
; and a byte of an answer sent from the send ring. Everything else (the ENDs, escapes, a
; frame's header, controls, errors, the send ring's frame boundaries) goes to line.c's
; rx_slow and tx_slow, with every register C may use saved.
;
; The receive side's common case is rx_left (a countdown of the bytes the frame coming in may
; still put in the ring) above 0, no error, and a byte that is neither END nor ESC. The send
; side's is an answer's byte under way (TX_DATA), none escaped waiting, some left of the frame
; and committed, and a byte that needs no escape; or the same caught up with what is committed,
; which stops the interrupt until line.c's commit wakes it.
#include <avr/io.h>

#include "protocol.h"

#define TX_DATA 1
#define UART_ON ((1 << RXCIE0) | (1 << RXEN0) | (1 << TXEN0))
#define RX_HIGH_MASK ((RX_RING - 1) >> 8)
#define TX_HIGH_MASK ((TX_RING - 1) >> 8)

; The registers C may use that the fast paths do not save (but r22 and r23, saved where a path
; uses them), saved around a call of C.
.macro CALL_C function
    push r1
    push r18
    push r19
    push r20
    push r21
    push r26
    push r27
    clr r1
    call \function
    pop r27
    pop r26
    pop r21
    pop r20
    pop r19
    pop r18
    pop r1
.endm

.macro SAVE
    push r0
    in r0, _SFR_IO_ADDR(SREG)
    push r0
    push r24
    push r25
    push r30
    push r31
.endm

.macro RESTORE
    pop r31
    pop r30
    pop r25
    pop r24
    pop r0
    out _SFR_IO_ADDR(SREG), r0
    pop r0
.endm

.section .text

.global USART_RX_vect
USART_RX_vect:
    SAVE
    lds r30, _SFR_MEM_ADDR(UCSR0A)
    lds r24, _SFR_MEM_ADDR(UDR0)
    lds r25, rx_left
    tst r25
    brne 2f
1:  ; rx_slow(byte, status): the byte in r24, its status (or its error bits) in r22
    push r22
    push r23
    mov r22, r30
    CALL_C rx_slow
    pop r23
    pop r22
    RESTORE
    reti
2:  andi r30, (1 << FE0) | (1 << DOR0)
    brne 1b
    cpi r24, FRAME_END
    breq 1b
    cpi r24, FRAME_ESC
    breq 1b
    dec r25
    sts rx_left, r25
    ; rx_crc = _crc16_update(rx_crc, byte): avr-libc's sequence, the byte kept in r24
    lds r30, rx_crc
    lds r31, rx_crc + 1
    eor r30, r24
    mov r25, r30
    swap r25
    eor r25, r30
    mov r0, r25
    lsr r25
    lsr r25
    eor r25, r0
    mov r0, r25
    lsr r25
    eor r25, r0
    andi r25, 0x07
    mov r0, r30
    mov r30, r31
    lsr r25
    ror r0
    ror r25
    mov r31, r0
    eor r30, r25
    lsr r0
    ror r25
    eor r31, r0
    eor r30, r25
    sts rx_crc, r30
    sts rx_crc + 1, r31
    ; rx_buf[rx_write & mask] = byte, ++rx_write
    lds r30, rx_write
    lds r31, rx_write + 1
    mov r0, r30
    mov r25, r31
    andi r31, RX_HIGH_MASK
    subi r30, lo8(-(rx_buf))
    sbci r31, hi8(-(rx_buf))
    st Z, r24
    mov r30, r0
    mov r31, r25
    adiw r30, 1
    sts rx_write, r30
    sts rx_write + 1, r31
    RESTORE
    reti

.global USART_UDRE_vect
USART_UDRE_vect:
    SAVE
    push r22
    push r23
    lds r24, tx_escaped
    tst r24
    breq 2f
1:  CALL_C tx_slow
    rjmp 4f
2:  lds r24, tx_state
    cpi r24, TX_DATA
    brne 1b
    lds r24, tx_left
    lds r25, tx_left + 1
    sbiw r24, 0
    breq 1b
    lds r22, tx_send
    lds r23, tx_send + 1
    lds r30, tx_commit
    lds r31, tx_commit + 1
    cp r22, r30
    cpc r23, r31
    breq 3f
    movw r30, r22
    andi r31, TX_HIGH_MASK
    subi r30, lo8(-(tx_buf))
    sbci r31, hi8(-(tx_buf))
    ld r30, Z
    cpi r30, FRAME_END
    breq 1b
    cpi r30, FRAME_ESC
    breq 1b
    sts _SFR_MEM_ADDR(UDR0), r30
    subi r22, 0xFF
    sbci r23, 0xFF
    sts tx_send, r22
    sts tx_send + 1, r23
    sbiw r24, 1
    sts tx_left, r24
    sts tx_left + 1, r25
    rjmp 4f
3:  ; caught up with what is committed: stopped until the next commit wakes it
    ldi r24, 1
    sts tx_stopped, r24
    ldi r24, UART_ON
    sts _SFR_MEM_ADDR(UCSR0B), r24
4:  pop r23
    pop r22
    RESTORE
    reti
