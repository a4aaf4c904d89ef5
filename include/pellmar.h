/*
 * pellmar.h: add Pellmar updates to a Windows program written in any language that can call
 * a DLL (C, C++, Delphi, VB6, .NET through P/Invoke, ...).
 *
 * Link pellmar.dll through its import library (libpellmar.dll.a for MinGW), or the static
 * library libpellmar.a. Both carry the updater inside themselves: nothing else is shipped.
 *
 * Conventions
 *  - Every function uses the __stdcall calling convention (PELLMAR_CALL) and C types only.
 *  - Texts are zero-terminated byte strings in GBK (Windows code page 936), the encoding of the
 *    whole update system: the server stores and sends GBK, and so do the records these
 *    functions return. A program that holds its texts in Unicode converts them with
 *    WideCharToMultiByte(936, ...) / MultiByteToWideChar(936, ...).
 *  - Nothing returned must be freed: records are filled into the caller's structure, and the
 *    texts returned by PellmarVersion and PellmarErrorText are constant.
 *  - Nothing throws, and no function ends the process: where the program must end (an update
 *    was handed to the updater), the result says so and the caller exits.
 */
#ifndef PELLMAR_H
#define PELLMAR_H

#ifdef _WIN32
#define PELLMAR_CALL __stdcall
#else
#define PELLMAR_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results and error codes. Negative values are errors (PellmarErrorText names them). The
 * codes and their comments are aligned by hand. */
/* clang-format off */
#define PELLMAR_OK 0                /* done; for PellmarStartup: go on and open your window */
#define PELLMAR_EXIT 1              /* PellmarStartup / PellmarStartUpdate: end your program now */
#define PELLMAR_ERROR_ARGUMENT (-1) /* a required pointer or field is missing, or size is wrong */
#define PELLMAR_ERROR_NO_UPDATE (-2) /* PellmarStartUpdate: the record is no newer, usable update */
#define PELLMAR_ERROR_NOT_VERIFIED (-3) /* the update is not signed with settings.publicKey */
#define PELLMAR_ERROR_UPDATER (-4)  /* the updater could not be written or started; the user
                                       has been told in a message box */
#define PELLMAR_ERROR_OUT_OF_MEMORY (-5)
#define PELLMAR_ERROR_NOT_ELEVATED (-6) /* the program's folder is not writable and the program
                                           could not be started again with administrator rights
                                           to update itself (the user declined, or they cannot be
                                           asked for); the user has been told in a message box */
#define PELLMAR_ERROR_TEXT_TOO_LONG (-7) /* a field of the server's reply is longer than its
                                            buffer in PellmarRecord: the texts are left empty,
                                            never cut (answered and fieldCount are set) */
/* clang-format on */

/* Where and how to ask. Zero the whole structure, set size (and recordSize), then the fields
 * you need; a field left 0 or NULL takes its default. */
typedef struct PellmarSettings {
    unsigned int size;                /* sizeof(PellmarSettings) */
    const char* serverAddress;        /* scheme and host, no port, no trailing "/"; default
                                         "http://127.0.0.1" */
    const char* port;                 /* the server's port as text; default "12345" */
    const char* password;             /* the network transfer password; default "80706" */
    const char* applicationName;      /* the name the server knows the program by; default the
                                         program's file name without directory and extension
                                         (everything from its first "." on is dropped) */
    const char* currentVersion;       /* required: the running program's version, a decimal number
                                         such as "1.5" (versions compare as numbers: 1.10 < 1.9) */
    unsigned int timeoutMilliseconds; /* how long the whole check may take, connecting
                                         included; a server that does not answer in time counts
                                         as not reached (answered 0). 0: 5000; at most 300000 */
    const char* publicKey;            /* the author's public key (the text `pellmar-tool keygen`
                                         prints); NULL or "": updates are not signed. With a key,
                                         an update is offered only when its URL carries the author's
                                         signature over the name, the version and the file's digest */
    /* Added after the first release; a caller built with the earlier header passes the
       smaller size and is served as before. */
    unsigned int recordSize; /* sizeof(PellmarRecord), so that the library fills the record's
                                later fields (name, fieldCount, hasFiveFields, and from the third
                                release versionIsNewer, urlIsVerified); the size of an earlier
                                release's record fills that record's fields; 0 or any other
                                value: only the fields up to otherInformation are written */
    /* Added in the third release; a caller built with an earlier header passes the smaller
       size and asks on the default channel. */
    const char* channel; /* the release channel the program asks on, such as "beta": 1 to 32
                            lower-case ASCII letters, digits, "-", "_" and "."; NULL or "": the
                            default channel. The server answers the channel's record where it
                            keeps one for the program, the default record otherwise. Another
                            text is PELLMAR_ERROR_ARGUMENT */
} PellmarSettings;

/* What the server answered. The texts are the reply's fields by position, as many as it holds
 * (a text that does not fit its buffer is never cut: see PELLMAR_ERROR_TEXT_TOO_LONG). */
typedef struct PellmarRecord {
    int answered;   /* 1 when the server sent a reply, 0 when it could not be reached or
                       closed without a reply (another password, a refused name) */
    int hasRecord;  /* 1 when the reply holds a whole record (all five fields); the three
                       flags below are set only then */
    int isNewer;    /* the record's version is newer than currentVersion: part by part when
                       either has two or more dots (1.2.10 > 1.2.9), else as decimal
                       numbers greater by more than 1e-7 (1.10 < 1.9) */
    int isForced;   /* the author marked the update as forced */
    int isVerified; /* the update may be offered: signed with publicKey, or no key given */
    char version[64];
    char forcedFlag[16];
    char updateUrl[2048];
    char otherInformation[10240];
    /* Added after the first release: written only when settings.recordSize is
       sizeof(PellmarRecord), so that a caller built with the earlier, shorter structure is
       never written past its end. */
    char name[256];    /* the record's name field, as the server stored it */
    int fieldCount;    /* how many fields the reply held, split at "□"; 0 when nothing came.
                          A reply of fewer than five fields is no record, yet the fields it
                          has are in the texts above */
    int hasFiveFields; /* 1 when the reply splits into exactly five fields at "□" and at
                          "||" alike: the rule by which the sample program shows the record
                          (a field holding "||" counts as two) */
    /* Added in the third release: written only when settings.recordSize is
       sizeof(PellmarRecord). Unlike isNewer and isVerified, which need the whole record, these
       are set whenever the reply held the fields they judge, so that a program can decide on
       a reply cut short as the sample program does. */
    int versionIsNewer; /* the version text is newer than currentVersion (by > 1e-7); set
                           when fieldCount >= 2, else 0 */
    int urlIsVerified;  /* the version and updateUrl may be offered (signed with publicKey,
                           or no key given); set when fieldCount >= 4, else 0 */
} PellmarRecord;

/* Asks the server for the program's record, without any window. Safe from any thread; blocks
 * until the reply arrived or the request failed (at most settings->timeoutMilliseconds).
 * PELLMAR_OK (see record->answered and record->hasRecord), PELLMAR_ERROR_TEXT_TOO_LONG or
 * PELLMAR_ERROR_ARGUMENT. */
int PELLMAR_CALL PellmarCheck(const PellmarSettings* settings, PellmarRecord* record);

/* The start-up behaviour of the sample program in one call; call it first thing, before your
 * window exists, from the thread that will run your windows. When a newer forced update is
 * announced (and verified), the user is asked whether to update now; on OK the updater is
 * started as by PellmarStartUpdate. PELLMAR_EXIT: end your program at once (the user answered,
 * either way; the updater replaces and restarts the program), unless the update could not be
 * handed over: the updater could not be written or started, or it needed administrator rights
 * that could not be asked for (the user was told; the program goes on with this version).
 * Any other result: open your window as usual; `record` (may be NULL) receives what the server
 * answered, for a manual update later, with PELLMAR_OK, or the reason why it could not
 * (PELLMAR_ERROR_TEXT_TOO_LONG, PELLMAR_ERROR_ARGUMENT). */
int PELLMAR_CALL PellmarStartup(const PellmarSettings* settings, PellmarRecord* record);

/* Starts the update a record announces (for example from your own "update" button, after your
 * own question): writes the updater "Pellmar.exe" beside the program (again whenever the file
 * there differs from the one the library carries) and starts it with the program's name and the
 * record's URL; when it cannot be written or started, the user is told so in a message box. Where the
 * program's folder is not writable (such as "Program Files"), nothing the user can write is run with
 * administrator rights: the program's own file is started again asking for them, with the one argument
 * "--pellmar-elevated-update"; in that process PellmarStartup (or PellmarStartUpdate) asks the server
 * itself, writes the updater beside the program, starts it and returns PELLMAR_EXIT, so call one of
 * them first thing. When the rights cannot be had the user is told so in a message box (call it from
 * your window thread). PELLMAR_EXIT: end your program now, so that the updater
 * can replace its file. Only the record's version and URL are read, and the decision is made
 * afresh from them. Errors: PELLMAR_ERROR_ARGUMENT, PELLMAR_ERROR_NO_UPDATE (the version is not
 * newer, or no URL), PELLMAR_ERROR_NOT_VERIFIED, PELLMAR_ERROR_UPDATER,
 * PELLMAR_ERROR_NOT_ELEVATED (go on with this version). */
int PELLMAR_CALL PellmarStartUpdate(const PellmarSettings* settings, const PellmarRecord* record);

/* The library's version, such as "1.0". */
const char* PELLMAR_CALL PellmarVersion(void);

/* A short GBK text for a result or error code, for the program's own messages. */
const char* PELLMAR_CALL PellmarErrorText(int code);

#ifdef __cplusplus
}
#endif

#endif /* PELLMAR_H */
