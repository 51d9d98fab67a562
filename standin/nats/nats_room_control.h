/*
 * Control interface of the signalling service on the broker, for the host
 * processes of a room (kiv-participant) and the tests; the product never
 * includes it. Plain C, like the service itself.
 *
 * The broker: the comma-separated URLs in the environment variable
 * KIV_NATS_URL, read when the room is entered; nats://127.0.0.1:4222 when
 * it is not set.
 *
 * Threads: routines and the observer are called on the service's own
 * threads, never inside the call that caused them.
 */
#ifndef KIV_NATS_ROOM_CONTROL_H
#define KIV_NATS_ROOM_CONTROL_H

#include "signal_sdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How this participant appears to the others: a display name, its role
 * ("teacher" may send notices; anything else is a student) and a JSON text
 * its host attaches to its presence (its other-road address, say). Null
 * texts are empty. Applies from the next heartbeat on. */
SIGNAL_API void SIGNAL_CALL natsroom_setIdentity(const char* name, const char* role,
                                                 const char* extra);

/* Told when the connection to the broker drops (live 0) and when the room
 * is reachable again (live 1: connected, and the live feed runs again).
 * The host passes it on to setNetWorkLive. Null removes it. */
typedef void(SIGNAL_CALL* NatsRoomConnectionRoutine)(int live, void* context);
SIGNAL_API void SIGNAL_CALL natsroom_setConnectionRoutine(NatsRoomConnectionRoutine routine,
                                                          void* context);

/* What the service does for the library, for a host's ledger:
 *   "send"     text = {"seq": n, "accepted": bool, "signal": stored text or null}
 *              on the caller's thread, inside Signal_SendCustomSignal;
 *   "stored"   text = {"seq": n, "code": c} when the broker acknowledged it (c 0)
 *              or the store failed;
 *   "received" text = the signal, just before the receive routine gets it;
 *   "midReply", "areaReply"
 *              text = the page reply, request = {"pageNum", "startTime"}.
 * request is "" except for the replies. It must return quickly and must not
 * call into the library. Null removes it. */
typedef void(SIGNAL_CALL* NatsRoomObserver)(const char* event, const char* text,
                                            const char* request, void* context);
SIGNAL_API void SIGNAL_CALL natsroom_setObserver(NatsRoomObserver observer, void* context);

/* The other participants present now, as a JSON array of
 * {"user", "name", "role", "extra"}. Copies it into buffer when it fits
 * (size includes the NUL) and returns the size it needs. */
SIGNAL_API int SIGNAL_CALL natsroom_peersText(char* buffer, int size);

/* A teacher's notice to one participant: kind "kickout", "mute" or
 * "kickedOffline". False when this participant is not a teacher, the kind
 * is unknown or the broker is out of reach. The receiver acts on it only
 * when the sender is present in the room as a teacher. */
SIGNAL_API bool SIGNAL_CALL natsroom_sendNotice(const char* kind, const char* userId);

/* Closes the connection to the broker now and opens a new one after
 * lengthMs (at most 10 minutes): a real outage of this participant. False
 * when the room is not entered. */
SIGNAL_API bool SIGNAL_CALL natsroom_dropConnection(int lengthMs);

/* Faults at this participant's edge of the service road, applied to each
 * signal the live feed pushes: a share lost, a share handed on twice, a
 * share held back by delayMs (at most a minute; signals behind it overtake
 * it). Seeded, so that a run can be repeated. */
SIGNAL_API void SIGNAL_CALL natsroom_setFaults(double loss, double duplication,
                                               double delayShare, int delayMs, unsigned seed);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KIV_NATS_ROOM_CONTROL_H */
