/* The interface of pellmar.h as a C program sees it: compiled as C, linked against the library
 * (the DLL in the Windows build). Prints one line per failed check and exits non-zero on any.
 * With a port as its argument it also asks the server there for the application "libtest",
 * which the test command has given the record libtest□2.0□1□http://127.0.0.1:1/new.exe□x□. */

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pellmar.h"

static int failures = 0;

#define CHECK(condition)                                                \
    do {                                                                \
        if (!(condition)) {                                             \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

static PellmarSettings Settings(const char* port) {
    PellmarSettings settings;
    memset(&settings, 0, sizeof settings);
    settings.size = sizeof settings;
    settings.recordSize = sizeof(PellmarRecord);
    settings.port = port;
    settings.currentVersion = "1.5";
    settings.applicationName = "libtest";
    return settings;
}

static void TextsAreConstantAndNamed(void) {
    static const int codes[] = {PELLMAR_OK,
                                PELLMAR_EXIT,
                                PELLMAR_ERROR_ARGUMENT,
                                PELLMAR_ERROR_NO_UPDATE,
                                PELLMAR_ERROR_NOT_VERIFIED,
                                PELLMAR_ERROR_UPDATER,
                                PELLMAR_ERROR_OUT_OF_MEMORY,
                                PELLMAR_ERROR_NOT_ELEVATED,
                                PELLMAR_ERROR_TEXT_TOO_LONG};
    const char* unknown = PellmarErrorText(-1000);
    size_t i, j;
    CHECK(strcmp(PellmarVersion(), PELLMAR_EXPECTED_VERSION) == 0);
    CHECK(unknown != NULL && unknown[0] != '\0');
    for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
        const char* text = PellmarErrorText(codes[i]);
        CHECK(text != NULL && text[0] != '\0' && strcmp(text, unknown) != 0);
        for (j = 0; j < i; ++j) {
            CHECK(strcmp(text, PellmarErrorText(codes[j])) != 0);
        }
    }
}

static void WrongArgumentsAreRefused(void) {
    PellmarSettings settings = Settings("1");
    PellmarRecord record;
    CHECK(PellmarCheck(NULL, &record) == PELLMAR_ERROR_ARGUMENT);
    CHECK(PellmarCheck(&settings, NULL) == PELLMAR_ERROR_ARGUMENT);
    CHECK(PellmarStartup(NULL, NULL) == PELLMAR_ERROR_ARGUMENT);
    CHECK(PellmarStartUpdate(&settings, NULL) == PELLMAR_ERROR_ARGUMENT);
    settings.size = sizeof settings - 1;
    CHECK(PellmarCheck(&settings, &record) == PELLMAR_ERROR_ARGUMENT);
    settings = Settings("1");
    settings.currentVersion = NULL;
    CHECK(PellmarCheck(&settings, &record) == PELLMAR_ERROR_ARGUMENT);
}

static void AnUnreachableServerIsNoAnswer(void) {
    /* Port 1 on the loopback address: nothing listens there. */
    PellmarSettings settings = Settings("1");
    PellmarRecord record;
    memset(&record, 0x55, sizeof record);
    CHECK(PellmarCheck(&settings, &record) == PELLMAR_OK);
    CHECK(record.answered == 0 && record.hasRecord == 0 && record.isNewer == 0);
    CHECK(record.version[0] == '\0' && record.updateUrl[0] == '\0');
    CHECK(record.name[0] == '\0' && record.fieldCount == 0 && record.hasFiveFields == 0);
    /* Nothing to offer: the program goes on. */
    CHECK(PellmarStartup(&settings, &record) == PELLMAR_OK);
}

/* A caller built with the first header: shorter settings, and a record that ends at
 * otherInformation, so the later fields must stay untouched. The same for a caller that leaves
 * recordSize 0. */
static void AnEarlierCallersRecordIsNotWrittenPastItsEnd(void) {
    static const unsigned int settingsSizes[] = {offsetof(PellmarSettings, recordSize),
                                                 sizeof(PellmarSettings)};
    size_t i;
    for (i = 0; i < sizeof settingsSizes / sizeof settingsSizes[0]; ++i) {
        PellmarSettings settings = Settings("1");
        PellmarRecord record;
        settings.size = settingsSizes[i];
        settings.recordSize = 0;
        memset(&record, 0x55, sizeof record);
        CHECK(PellmarCheck(&settings, &record) == PELLMAR_OK);
        CHECK(record.answered == 0 && record.otherInformation[0] == '\0');
        CHECK((unsigned char)record.name[0] == 0x55 &&
              (unsigned char)record.name[sizeof record.name - 1] == 0x55);
        CHECK(record.fieldCount == 0x55555555 && record.hasFiveFields == 0x55555555);
    }
}

static void OnlyANewerTrustedRecordCanBeStarted(void) {
    PellmarSettings settings = Settings("1");
    PellmarRecord record;
    memset(&record, 0, sizeof record);
    CHECK(PellmarStartUpdate(&settings, &record) == PELLMAR_ERROR_NO_UPDATE);
    record.hasRecord = 1;
    strcpy(record.version, "1.5");
    strcpy(record.updateUrl, "http://127.0.0.1:1/new.exe");
    CHECK(PellmarStartUpdate(&settings, &record) == PELLMAR_ERROR_NO_UPDATE);
    /* Newer, but the caller's own flags are not believed: the signature is checked afresh. */
    strcpy(record.version, "2.0");
    record.isVerified = 1;
    settings.publicKey = "not a key";
    CHECK(PellmarStartUpdate(&settings, &record) == PELLMAR_ERROR_NOT_VERIFIED);
}

static void TheServersRecordArrives(const char* port) {
    PellmarSettings settings = Settings(port);
    PellmarRecord record;
    CHECK(PellmarCheck(&settings, &record) == PELLMAR_OK);
    CHECK(record.answered == 1 && record.hasRecord == 1);
    CHECK(record.isNewer == 1 && record.isForced == 1 && record.isVerified == 1);
    CHECK(strcmp(record.version, "2.0") == 0);
    CHECK(strcmp(record.forcedFlag, "1") == 0);
    CHECK(strcmp(record.updateUrl, "http://127.0.0.1:1/new.exe") == 0);
    CHECK(strcmp(record.otherInformation, "x") == 0);
    CHECK(strcmp(record.name, "libtest") == 0 && record.fieldCount == 5 && record.hasFiveFields == 1);
    /* Another password: the server closes without a reply. */
    settings.password = "another password";
    CHECK(PellmarCheck(&settings, &record) == PELLMAR_OK);
    CHECK(record.hasRecord == 0);
    /* With a public key the unsigned update is not offered. */
    settings = Settings(port);
    settings.publicKey = "not a key";
    CHECK(PellmarCheck(&settings, &record) == PELLMAR_OK);
    CHECK(record.hasRecord == 1 && record.isVerified == 0);
    CHECK(PellmarStartup(&settings, NULL) == PELLMAR_OK);
}

int main(int argc, char** argv) {
    TextsAreConstantAndNamed();
    WrongArgumentsAreRefused();
    AnUnreachableServerIsNoAnswer();
    AnEarlierCallersRecordIsNotWrittenPastItsEnd();
    OnlyANewerTrustedRecordCanBeStarted();
    if (argc > 1) {
        TheServersRecordArrives(argv[1]);
    }
    if (failures == 0) {
        printf("all checks passed\n");
    }
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
