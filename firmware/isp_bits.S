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

; uint8_t isp_run_fast(const struct instruction* instruction): the instruction's bytes one
; after another (items.h: form, then the bytes sent), each received where its bit of the form
; says so; returns the last byte received. The low phase that begins a byte lasts 13 to 17
; cycles more than one within a byte: 14 between two bytes sent.
.global isp_run_fast
isp_run_fast:
    push r16
    push r17
    movw r26, r24               ; X: the form, then the bytes sent
    ld r16, X+
    mov r17, r16
    andi r16, 0x07              ; bytes left
    swap r17
    andi r17, 0x0F              ; clocked in, bit 0 the next byte's
    clr r24
    tst r16
    breq 9f
1:  lds r20, isp_counts + 0
    lds r21, isp_counts + 1
    sbrc r17, 0
    rjmp 5f
    ld r19, X+                  ; a byte sent
    ldi r25, 8
2:  sbrc r19, 7
    sbi _SFR_IO_ADDR(PORTB), MOSI
    sbrs r19, 7
    cbi _SFR_IO_ADDR(PORTB), MOSI
    mov r18, r20
3:  subi r18, 1
    brcc 3b
    sbi _SFR_IO_ADDR(PORTB), SCK
    mov r18, r21
4:  subi r18, 1
    brcc 4b
    lsl r19
    dec r25
    cbi _SFR_IO_ADDR(PORTB), SCK
    brne 2b
    rjmp 8f
5:  lds r20, isp_counts + 2     ; a byte received
    lds r21, isp_counts + 3
    ldi r25, 8
    clr r24
6:  mov r18, r20
7:  subi r18, 1
    brcc 7b
    sbi _SFR_IO_ADDR(PORTB), SCK
    mov r18, r21
10: subi r18, 1
    brcc 10b
    lsl r24
    sbic _SFR_IO_ADDR(PINB), MISO
    ori r24, 1
    cbi _SFR_IO_ADDR(PORTB), SCK
    dec r25
    brne 6b
8:  lsr r17
    dec r16
    brne 1b
9:  pop r17
    pop r16
    ret
