/*
 * blink: flashes a short message in Morse code on an LED at P1.0 of an AT89S8252.
 *
 * Wiring: LED and resistor (about 470 ohm) from VCC to P1.0. Port pins of the 8051 sink
 * current far better than they source it, so the LED lights while P1.0 is low.
 * Timing assumes a 12 MHz crystal (one machine cycle = 1 us); the delays are plain
 * counted loops, so another crystal scales every delay by 12 MHz / f.
 *
 * P1.5, P1.6 and P1.7 are the chip's serial programming pins (MOSI, MISO, SCK). This
 * program never writes them (P1.0 is set and cleared bit by bit), so they stay high,
 * released on their weak pull-ups, and never fight a programming cable left plugged in.
 */
#include <8051.h>

#define LED P1_0
#define LED_ON 0
#define LED_OFF 1

/* Length of one Morse unit (a dot) in milliseconds. A dash is 3 units, the gap inside a
 * letter 1 unit, between letters 3 units and between words 7 units. */
#define UNIT_MS 120

/* The message, sent over and over. Letters, digits and spaces only. */
static __code const char message[] = "KELPOR AT89S8252 ";

/*
 * Morse code of A-Z then 0-9, one byte each: the top 3 bits hold the number of elements,
 * the low 5 bits the elements themselves, first element in bit 0, 1 for a dash.
 */
#define MORSE(n, bits) (unsigned char)(((n) << 5) | (bits))
static __code const unsigned char morse_table[36] = {
    MORSE(2, 0x02), /* A .-    */
    MORSE(4, 0x01), /* B -...  */
    MORSE(4, 0x05), /* C -.-.  */
    MORSE(3, 0x01), /* D -..   */
    MORSE(1, 0x00), /* E .     */
    MORSE(4, 0x04), /* F ..-.  */
    MORSE(3, 0x03), /* G --.   */
    MORSE(4, 0x00), /* H ....  */
    MORSE(2, 0x00), /* I ..    */
    MORSE(4, 0x0E), /* J .---  */
    MORSE(3, 0x05), /* K -.-   */
    MORSE(4, 0x02), /* L .-..  */
    MORSE(2, 0x03), /* M --    */
    MORSE(2, 0x01), /* N -.    */
    MORSE(3, 0x07), /* O ---   */
    MORSE(4, 0x06), /* P .--.  */
    MORSE(4, 0x0B), /* Q --.-  */
    MORSE(3, 0x02), /* R .-.   */
    MORSE(3, 0x00), /* S ...   */
    MORSE(1, 0x01), /* T -     */
    MORSE(3, 0x04), /* U ..-   */
    MORSE(4, 0x08), /* V ...-  */
    MORSE(3, 0x06), /* W .--   */
    MORSE(4, 0x09), /* X -..-  */
    MORSE(4, 0x0D), /* Y -.--  */
    MORSE(4, 0x03), /* Z --..  */
    MORSE(5, 0x1F), /* 0 ----- */
    MORSE(5, 0x1E), /* 1 .---- */
    MORSE(5, 0x1C), /* 2 ..--- */
    MORSE(5, 0x18), /* 3 ...-- */
    MORSE(5, 0x10), /* 4 ....- */
    MORSE(5, 0x00), /* 5 ..... */
    MORSE(5, 0x01), /* 6 -.... */
    MORSE(5, 0x03), /* 7 --... */
    MORSE(5, 0x07), /* 8 ---.. */
    MORSE(5, 0x0F), /* 9 ----. */
};

/*
 * Busy-waits about ms milliseconds at 12 MHz. With SDCC 4.2 each pass of the inner loop is
 * three NOPs and a DJNZ (5 machine cycles) and the outer loop adds 10 cycles, so 198 passes
 * make 1000 cycles. Another compiler version may count differently: check the listing
 * that `sdcc -mmcs51 -S blink.c` writes to blink.asm.
 */
#define DELAY_PASSES 198

static void delay_ms(unsigned int ms) {
    unsigned char i;

    while (ms != 0) {
        for (i = DELAY_PASSES; i != 0; i--) {
            __asm__("nop");
            __asm__("nop");
            __asm__("nop");
        }
        ms--;
    }
}

static void delay_units(unsigned char units) {
    while (units != 0) {
        delay_ms(UNIT_MS);
        units--;
    }
}

/* Returns the table entry for c, or 0 (no elements) for anything that is not a letter
 * or digit. */
static unsigned char morse_of(char c) {
    if (c >= 'A' && c <= 'Z') {
        return morse_table[c - 'A'];
    }
    if (c >= '0' && c <= '9') {
        return morse_table[26 + (c - '0')];
    }
    return 0;
}

/* Sends one letter and the 3-unit gap after it. */
static void send_letter(unsigned char code) {
    unsigned char count = code >> 5;
    unsigned char bits = code & 0x1F;

    while (count != 0) {
        LED = LED_ON;
        delay_units((bits & 1) ? 3 : 1);
        LED = LED_OFF;
        delay_units(1);
        bits >>= 1;
        count--;
    }
    delay_units(2);
}

void main(void) {
    unsigned char i;

    LED = LED_OFF;
    for (;;) {
        for (i = 0; message[i] != '\0'; i++) {
            if (message[i] == ' ') {
                /* 3 units already follow the previous letter; 4 more make a word gap. */
                delay_units(4);
            } else {
                send_letter(morse_of(message[i]));
            }
        }
    }
}
