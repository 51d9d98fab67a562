/*
 * minimal_host.c: the smallest complete host of kiv_signal, in plain C99.
 *
 * It links the import library, registers both host functions, enters the
 * room, starts the workers, sends one custom signal that asks for a
 * receipt, prints every event and log line, waits for the receipt's result
 * and leaves as a host must before it unloads: exitSignalRoom, then null
 * host functions. On the development stand-in nobody answers, so the
 * result is {"code":-1,...} about 6 seconds after the send.
 */
#if defined(_WIN32)
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 /* condition variables */
#endif
#include <windows.h>
#else
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#endif
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "kiv_signal.h"

/* What the callbacks report to main, under `lock`: they run on the
 * library's and the service's threads, several at a time. */
static int roomEntered = 0;
static int enterCode = -1;
static int receiptReported = 0;

#if defined(_WIN32)
static CRITICAL_SECTION lock;
static CONDITION_VARIABLE changed;
static void lockInit(void) {
    InitializeCriticalSection(&lock);
    InitializeConditionVariable(&changed);
}
static void lockTake(void) { EnterCriticalSection(&lock); }
static void lockGive(void) { LeaveCriticalSection(&lock); }
static void wakeMain(void) { WakeAllConditionVariable(&changed); }
static void waitAWhile(void) { SleepConditionVariableCS(&changed, &lock, 200); }
#else
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static void lockInit(void) {}
static void lockTake(void) { pthread_mutex_lock(&lock); }
static void lockGive(void) { pthread_mutex_unlock(&lock); }
static void wakeMain(void) { pthread_cond_broadcast(&changed); }
static void waitAWhile(void) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 200 * 1000 * 1000;
    if (until.tv_nsec >= 1000000000L) { until.tv_sec += 1; until.tv_nsec -= 1000000000L; }
    pthread_cond_timedwait(&changed, &lock, &until);
}
#endif

/* Waits until *flag is set or `seconds` have passed; returns the flag. */
static int waitFor(const int* flag, int seconds) {
    const time_t deadline = time(NULL) + seconds;
    int value;
    lockTake();
    while (!*flag && time(NULL) < deadline) waitAWhile();
    value = *flag;
    lockGive();
    return value;
}

/* Every event: its name and its payload (a JSON text, or ""). The texts
 * are valid only during the call; copy what you keep. */
static void KIV_CALL onEvent(const char* name, const char* payload, int zero1, int zero2) {
    (void)zero1;
    (void)zero2;
    printf("event %s %s\n", name, payload);
    fflush(stdout);
    lockTake();
    if (strcmp(name, "signal_enterRoomCallback") == 0) {
        if (sscanf(payload, "{\"code\":%d}", &enterCode) != 1) enterCode = -1;
        roomEntered = 1;
    } else if (strcmp(name, "onReceiptResult") == 0) {
        receiptReported = 1;
    }
    wakeMain();
    lockGive();
}

/* Log lines, and each outgoing signal for the host's own transport (the
 * other road), which a real host carries to the receiver and hands in
 * there through recvOtherRoadMsg. */
static void KIV_CALL onOut(const char* method, intptr_t value, const void* value2, int zero,
                           void* context, int one) {
    (void)zero;
    (void)context;
    (void)one;
    if (strcmp(method, "common_log") == 0) {
        printf("log %d %s\n", (int)value, (const char*)value2);
    } else if (strcmp(method, "av_sendcustomMsg") == 0) {
        printf("other road %s\n", (const char*)value);
    }
    fflush(stdout);
}

int main(void) {
    int result;
    lockInit();
    registerOutMethod(onOut);
    registerNotifyCallback(onEvent);

    /* Texts 1, 2, 3 and 5 belong to the service (the stand-in takes any);
     * text 4 is this user's id, text 6 the scope of the history queries. */
    setConfig("text1", "text2", "text3", "student-7", "text5", "lesson-42");
    setVersion(KIV_SIGNAL_VERSION_STRING);
    setUseReceipt(1);

    if (enterSignalRoom() != 0) {
        fprintf(stderr, "the service refused to enter the room\n");
        return 1;
    }
    if (!waitFor(&roomEntered, 10) || enterCode != 0) {
        fprintf(stderr, "the room was not entered\n");
        return 1;
    }
    startWork(1); /* 1: deliver the room's history first */

    /* One receiver, so the library asks for a receipt; a subtype other than
     * 0 and 2007, which receivers deliver without answering receipts. Send
     * mode 1 uses both roads. */
    result = sendCustomSignal("{\"receiverUserIds\":[\"teacher-1\"],\"stype\":1}",
                              "[{\"action\":\"hello\"}]", "", "", 1);
    printf("sendCustomSignal returned %d\n", result);
    if (result == 0 && !waitFor(&receiptReported, 15)) {
        fprintf(stderr, "no receipt result came\n");
        result = 1;
    }

    /* Before the module that holds the host functions goes away: after
     * these three calls the library calls nothing of the host. */
    exitSignalRoom();
    registerNotifyCallback(NULL);
    registerOutMethod(NULL);
    printf("done\n");
    return result == 0 ? 0 : 1;
}
