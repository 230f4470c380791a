/* The requests a session numbers: RAISE, BATCH and RELEASE, executed one after another from the
 * receive ring, each answered once. A batch is checked whole before any of its items runs. */
#ifndef KELPOR_FIRMWARE_REQUESTS_H
#define KELPOR_FIRMWARE_REQUESTS_H

/* The request at the receive ring's tail, executed and answered. */
void execute_request(void);
/* A new session: no checked write has failed, nothing is checked ahead. */
void requests_reset(void);
/* While a request waits on the chip: an item of the batch after it checked. */
void requests_meanwhile(void);

/* Every wait of a request calls it: where a HELLO has come, it does not return, and the main
 * loop takes the HELLO (main.c). */
void give_way(void);

#endif
