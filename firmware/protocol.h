/* The frames KELPOR's host and this firmware exchange (docs/firmware-protocol.md gives them
 * byte for byte): their kinds, the items of a batch, the results, and the sizes the firmware
 * states in its identity. The host's side of the same layout is src/arduino/firmware_frames.h;
 * the two are kept equal by hand and checked against each other on the Uno bench. */
#ifndef KELPOR_FIRMWARE_PROTOCOL_H
#define KELPOR_FIRMWARE_PROTOCOL_H

/* The line's framing: a frame's body between two ENDs, END and ESC inside it escaped. */
#define FRAME_END 0xC0
#define FRAME_ESC 0xDB
#define FRAME_ESC_END 0xDC
#define FRAME_ESC_ESC 0xDD

/* A host frame's body opens with kind, sequence number and acknowledgement, and every body
 * ends with its CRC-16/ARC, low byte first. */
#define HOST_HEADER 3
#define CRC_BYTES 2

/* Controls: taken as they come, never queued, never numbered. */
#define KIND_HELLO 0x01
#define KIND_POLL 0x02
#define KIND_ACK 0x03
#define KIND_BAUD 0x04
/* Requests: numbered, executed in order, each answered once. */
#define KIND_RAISE 0x10
#define KIND_BATCH 0x11
#define KIND_RELEASE 0x12
#define KIND_FIRST_REQUEST 0x10
#define KIND_FIRST_ANSWER 0x80
/* What the firmware sends: an answer's kind is its request's with bit 7 set. */
#define KIND_IDENTITY 0x81
#define KIND_STATUS 0x82
#define KIND_BAUD_ANSWER 0x84
#define ANSWER_BIT 0x80

/* A batch's items. */
#define ITEM_INSTRUCTION 0x01
#define ITEM_CHECKED_WRITE 0x02
#define ITEM_HOLD 0x03
#define ITEM_WRITE_AGAIN 0x04
#define ITEM_SEQUENCE 0x05

/* An instruction's form byte: its length, a page clocked in after it, and which of its bytes
 * are clocked in. */
#define FORM_LENGTH 0x07
#define FORM_PAGE 0x08
#define FORM_CLOCKED_SHIFT 4

/* A checked write's state byte: skipped, or not matched, and the read-backs made (up to 63). */
#define WRITE_SKIPPED 0x80
#define WRITE_MISMATCHED 0x40
#define WRITE_TRIES 0x3F

/* RAISE's flags. */
#define RAISE_ACTIVE_HIGH 0x01

/* An answer's result byte. */
#define RESULT_DONE 0x00
#define RESULT_MALFORMED 0x01
#define RESULT_UNKNOWN 0x02

/* BAUD's result. */
#define BAUD_SWITCHING 0x00
#define BAUD_OFF_RATE 0x01
#define BAUD_BUSY 0x02

/* The receive ring holds each request's body after a length byte; the send ring each answer's
 * after two. */
#define RX_RING 512
#define TX_RING 1024
#define MAX_REQUEST 255
#define MAX_ANSWER 600
#define CONTROL_PAYLOAD 8

#define FIRMWARE_NAME "KELPOR"
#define FIRMWARE_MAJOR 1
#define FIRMWARE_MINOR 0

#define BOOT_BAUD 1000000UL

#endif
