/* Shared definitions of the tesro C interface: export macro, status codes,
 * constants and the records that cross the interface. */
#ifndef TESRO_COMMON_H
#define TESRO_COMMON_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define TESRO_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#  define TESRO_EXPORT __attribute__((visibility("default")))
#else
#  define TESRO_EXPORT
#endif

#ifdef __cplusplus
#  define TESRO_BEGIN_DECLS extern "C" {
#  define TESRO_END_DECLS }
#else
#  define TESRO_BEGIN_DECLS
#  define TESRO_END_DECLS
#endif

/* Status codes. Code 1 is never returned. */
#define TESRO_SUCCESS 0
#define TESRO_ERROR 2
#define TESRO_ARGS_ERROR 3
#define TESRO_MEMORY_ERROR 4
#define TESRO_PARTIAL_RENDERING 5
#define TESRO_STORAGE_ERROR 6
#define TESRO_INVALID_CONFIG 7

/* Log levels for tesro_enable_logging. */
#define TESRO_LOG_DEFAULT 1
#define TESRO_LOG_DEBUG 2

/* Token types (stored in scheme files). */
#define TESRO_TOKEN_VOWEL 1
#define TESRO_TOKEN_CONSONANT 2
#define TESRO_TOKEN_DEAD_CONSONANT 3
#define TESRO_TOKEN_KIND_4 4
#define TESRO_TOKEN_AS_TYPED 5
#define TESRO_TOKEN_KIND_6 6
#define TESRO_TOKEN_KIND_7 7
#define TESRO_TOKEN_KIND_8 8
#define TESRO_TOKEN_VIRAMA 9
#define TESRO_TOKEN_UNMATCHED 10
#define TESRO_TOKEN_NON_JOINER 11
#define TESRO_TOKEN_JOINER 12

/* Match types. TESRO_MATCH_ALL is only a tokenizer argument, never stored. */
#define TESRO_MATCH_EXACT 1
#define TESRO_MATCH_POSSIBILITY 2
#define TESRO_MATCH_ALL 3

/* Accept conditions. */
#define TESRO_TOKEN_ACCEPT_ANYWHERE 0
#define TESRO_TOKEN_ACCEPT_AT_START 1
#define TESRO_TOKEN_ACCEPT_IN_MIDDLE 2
#define TESRO_TOKEN_ACCEPT_AT_END 3

/* Token flag bits, generated when a scheme is flushed. */
#define TESRO_FLAG_MORE_MATCHES_FOR_PATTERN 1
#define TESRO_FLAG_MORE_MATCHES_FOR_VALUE 2

/* Width of every text field of a vtoken, terminator included. */
#define TESRO_SYMBOL_MAX 30
#define TESRO_SCHEMA_VERSION 20140815

/* Tokenizer modes. */
#define TESRO_TOKENIZER_PATTERN 200
#define TESRO_TOKENIZER_VALUE 201

/* Configuration keys of tesro_config. */
#define TESRO_CONFIG_AUTO_DEAD_CONSONANTS 100
#define TESRO_CONFIG_SKIP_DUPLICATE_TOKENS 101
#define TESRO_CONFIG_SUGGESTIONS_FILE 102
#define TESRO_CONFIG_NATIVE_AS_TYPED 103
/* A lexicon file (const char *) to use instead of the one beside the scheme
 * file, or null for none. */
#define TESRO_CONFIG_LEXICON_FILE 104

/* Export forms of tesro_export_words. */
#define TESRO_EXPORT_LEARNED 0
#define TESRO_EXPORT_FULL 1

TESRO_BEGIN_DECLS

/* Growable NUL-terminated byte string. Invariant: size < capacity and
 * data[size] == 0. */
typedef struct strbuf {
    char *data;
    size_t size;
    size_t capacity;
} strbuf;

/* Growable array of untyped pointers; never owns its elements. */
typedef struct varray {
    void **memory;
    size_t bytes_allocated;
    size_t bytes_used;
    int last_index;
} varray;

/* Recycling object pool. */
typedef struct vpool {
    varray *all_items;
    int cursor;
    varray *returned_items;
} vpool;

/* One scheme token. Text fields hold at most TESRO_SYMBOL_MAX - 1 bytes. */
typedef struct vtoken {
    int id;
    int type;
    int match_type;
    int priority;
    int accept_condition;
    int flags;
    char tag[TESRO_SYMBOL_MAX];
    char pattern[TESRO_SYMBOL_MAX];
    char value1[TESRO_SYMBOL_MAX];
    char value2[TESRO_SYMBOL_MAX];
    char value3[TESRO_SYMBOL_MAX];
} vtoken;

/* One candidate word. Pooled: valid until the handle's pools are reset. */
typedef struct vword {
    const char *text;
    int confidence;
} vword;

/* Scheme details. Texts may be null (absent). */
typedef struct scheme_details {
    const char *lang_code;
    const char *identifier;
    const char *display_name;
    const char *author;
    const char *compiled_date;
    int is_stable;
} scheme_details;

typedef struct corpus_details {
    int learned_words_count;
} corpus_details;

/* What tesro_build_lexicon read and wrote. */
typedef struct tesro_lexicon_stats {
    long words_read;
    long words_stored;
    long words_refused; /* invalid UTF-8, a duplicate, or a piece the scheme cannot type */
    long spellings_read;
    long spellings_stored; /* lines whose word is in the lexicon */
    long keys;
} tesro_lexicon_stats;

typedef struct tesro_learning_status {
    int total_words;
    int failed;
} tesro_learning_status;

typedef struct tesro_internal tesro_internal;

/* A library handle. All fields are owned by the library. */
typedef struct tesro_handle {
    char *scheme_file;
    char *suggestions_file;
    tesro_internal *internal;
} tesro_handle;

/* Returned by tesro_get_info; the caller frees it with free(). */
typedef struct tesro_info {
    const char *scheme_file;
    void *reserved;
    int tokens_allocated;
    int arrays_allocated;
} tesro_info;

/* Renderer callback: render `current` (after `previous`, may be null) into
 * `output`. Return TESRO_SUCCESS when handled, TESRO_ERROR to abort, anything
 * else (TESRO_PARTIAL_RENDERING) to fall back to the default rules. */
typedef int (*tesro_render_callback)(tesro_handle *handle, vtoken *previous,
                                     vtoken *current, strbuf *output);

typedef void (*tesro_log_callback)(const char *message);

/* Called after every corpus line: the word (or the whole failed line), the
 * line's status and the host's data pointer. */
typedef void (*tesro_line_callback)(tesro_handle *handle, const char *word,
                                    int status, void *user_data);

/* Called once per exported word. */
typedef void (*tesro_export_callback)(int total_words, int processed,
                                      const char *current_word);

TESRO_END_DECLS

#endif
