/* A host written in C99: includes the public header and drives the C API. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tesro.h"

static int failures = 0;

/* Prints the failed condition and carries on, so one run can report several broken checks. The
   do/while (0) wrapper makes the macro a single statement that needs its own semicolon and fits
   after an unbraced if. */
#define CHECK(condition)                                                   \
    do {                                                                   \
        if (!(condition)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            failures++;                                                    \
        }                                                                  \
    } while (0)

int main(int argc, char **argv) {
    char path[4096];
    tesro_handle *handle = NULL;
    char *message = NULL;
    scheme_details details = {"ml", "c-test", "C test", "tests", "today", 1};
    scheme_details *loaded = NULL;
    varray *words = NULL;
    strbuf *text;
    vword *word;

    snprintf(path, sizeof path, "%s/c_api_test.tsf", argc > 1 ? argv[1] : ".");
    /* A scheme left behind by an interrupted run would be reopened with its old contents, so the
       test starts by deleting it. */
    remove(path);

    CHECK(strcmp(tesro_version(), "3.2.6") == 0);
    CHECK(tesro_init(NULL, &handle, &message) == TESRO_ARGS_ERROR);
    CHECK(tesro_init(path, &handle, &message) == TESRO_SUCCESS);
    CHECK(handle != NULL && message == NULL);
    CHECK(strcmp(tesro_get_scheme_file(handle), path) == 0);

    CHECK(tesro_set_scheme_details(handle, &details) == TESRO_SUCCESS);
    CHECK(tesro_create_token(handle, "ka", "K", NULL, NULL, NULL, TESRO_TOKEN_CONSONANT,
                             TESRO_MATCH_EXACT, 0, TESRO_TOKEN_ACCEPT_ANYWHERE, 1) == TESRO_SUCCESS);
    CHECK(tesro_flush_buffer(handle) == TESRO_SUCCESS);
    /* Closing and reopening by path makes the checks below read what was stored in the file, not
       what the first handle held in memory. */
    tesro_destroy(handle);

    CHECK(tesro_init(path, &handle, &message) == TESRO_SUCCESS);
    CHECK(tesro_get_scheme_details(handle, &loaded) == TESRO_SUCCESS);
    CHECK(loaded != NULL && strcmp(loaded->identifier, "c-test") == 0 && loaded->is_stable == 1);
    /* The single token maps ka to K, so kaka splits into ka + ka and comes back as KK in one word. */
    CHECK(tesro_transliterate(handle, "kaka", &words) == TESRO_SUCCESS);
    CHECK(varray_length(words) == 1);
    word = (vword *)varray_get(words, 0);
    CHECK(word != NULL && strcmp(word->text, "KK") == 0 && word->confidence == 1);
    tesro_destroy(handle);
    remove(path);

    text = strbuf_init(4);
    /* The result is nine characters long, more than the 4 the buffer was started with, so the
       append also has to make room. */
    CHECK(strbuf_addf(text, "x=%d y=%s", 42, "ab") == 1);
    CHECK(strcmp(strbuf_to_s(text), "x=42 y=ab") == 0);
    strbuf_destroy(text);

    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("C API checks passed\n");
    return 0;
}
