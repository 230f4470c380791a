; The bit loops of a byte on the chip's lines, cycle for cycle. SCK rests low; each bit is a
; low phase (MOSI set at its start, when a bit is sent), a rise (the chip samples MOSI), a high
; phase and a fall; a received bit is read from MISO two cycles before the fall, since the chip
; changes MISO after a fall. Each phase lasts a fixed number of cycles of its own plus three a
; count of its delay loop (isp_counts, set by isp_configure):
;
;   byte sent:      low 12 + 3n, high  7 + 3n
;   byte received:  low  8 + 3n, high  8 + 3n
;
; counted from the instruction that makes one edge to the one that makes the next (each edge
; is an sbi or cbi of PORTB, two cycles). A phase that begins a byte is longer: the call and
; what comes before it add to it. An interrupt only ever lengthens a phase. MOSI keeps its level
; while a byte is received.
#include <avr/io.h>

#define MOSI 3
#define MISO 4
#define SCK 5

.section .text

; uint8_t isp_send_fast(uint8_t out): the byte MSB first; returns nothing of use.
.global isp_send_fast
isp_send_fast:
    lds r20, isp_counts + 0     ; low phase
    lds r21, isp_counts + 1     ; high phase
    ldi r25, 8
1:  sbrc r24, 7                 ; MOSI: 5 cycles whichever the bit
    sbi _SFR_IO_ADDR(PORTB), MOSI
    sbrs r24, 7
    cbi _SFR_IO_ADDR(PORTB), MOSI
    mov r18, r20
2:  subi r18, 1                 ; 3n + 2
    brcc 2b
    sbi _SFR_IO_ADDR(PORTB), SCK
    mov r18, r21
3:  subi r18, 1
    brcc 3b
    lsl r24
    dec r25
    cbi _SFR_IO_ADDR(PORTB), SCK
    brne 1b
    ret

; uint8_t isp_receive_fast(void): the byte clocked in, MSB first.
.global isp_receive_fast
isp_receive_fast:
    lds r20, isp_counts + 2     ; low phase
    lds r21, isp_counts + 3     ; high phase
    ldi r25, 8
    clr r24
1:  mov r18, r20
2:  subi r18, 1
    brcc 2b
    sbi _SFR_IO_ADDR(PORTB), SCK
    mov r18, r21
3:  subi r18, 1
    brcc 3b
    lsl r24
    sbic _SFR_IO_ADDR(PINB), MISO   ; with the ori: 2 cycles whichever the bit
    ori r24, 1
    cbi _SFR_IO_ADDR(PORTB), SCK
    dec r25
    brne 1b
    ret
