/* The handle and the tesro operations. */
#ifndef TESRO_API_H
#define TESRO_API_H

#include "common.h"

TESRO_BEGIN_DECLS

/* Handle lifecycle, errors and logging. On failure *message receives a heap
 * text the caller frees with free(). */
TESRO_EXPORT int tesro_init(const char *scheme_file, tesro_handle **handle, char **message);
TESRO_EXPORT void tesro_destroy(tesro_handle *handle);
TESRO_EXPORT int tesro_enable_logging(tesro_handle *handle, int log_type, tesro_log_callback callback);
TESRO_EXPORT const char *tesro_get_last_error(tesro_handle *handle);
TESRO_EXPORT int tesro_get_info(tesro_handle *handle, int unused, tesro_info **info);
TESRO_EXPORT const char *tesro_get_scheme_file(tesro_handle *handle);
TESRO_EXPORT const char *tesro_get_suggestions_file(tesro_handle *handle);
/* The scheme id text is not copied: keep it alive as long as the handle. */
TESRO_EXPORT int tesro_register_renderer(tesro_handle *handle, const char *scheme_id,
                                         tesro_render_callback forward_callback,
                                         tesro_render_callback reverse_callback);
TESRO_EXPORT const char *tesro_version(void);

/* Discovery and configuration. */
TESRO_EXPORT int tesro_init_from_id(const char *scheme_id, tesro_handle **handle, char **message);
/* A new array of new handles (caller destroys each, then varray_free), or null. */
TESRO_EXPORT varray *tesro_get_all_handles(void);
/* Keys 100, 101, 103 take an int; 102 and 104 take a path (const char *) or null. */
TESRO_EXPORT int tesro_config(tesro_handle *handle, int key, ...);
TESRO_EXPORT void tesro_set_symbols_dir(const char *path);
TESRO_EXPORT strbuf *tesro_get_symbols_dir(void);
TESRO_EXPORT void tesro_set_suggestions_dir(const char *path);

/* Scheme access and compilation. */
TESRO_EXPORT int tesro_get_all_tokens(tesro_handle *handle, int token_type, varray **tokens);
TESRO_EXPORT int tesro_get_scheme_details(tesro_handle *handle, scheme_details **details);
TESRO_EXPORT int tesro_set_scheme_details(tesro_handle *handle, scheme_details *details);
TESRO_EXPORT int tesro_create_token(tesro_handle *handle, const char *pattern, const char *value1,
                                    const char *value2, const char *value3, const char *tag,
                                    int token_type, int match_type, int priority,
                                    int accept_condition, int buffered);
TESRO_EXPORT int tesro_flush_buffer(tesro_handle *handle);
TESRO_EXPORT int tesro_create_stemrule(tesro_handle *handle, const char *old_ending, const char *new_ending);
TESRO_EXPORT int tesro_create_stem_exception(tesro_handle *handle, const char *stem, const char *exception);

/* Transliteration. Results are pooled: valid until the next call that resets
 * the handle's pools. */
TESRO_EXPORT int tesro_transliterate(tesro_handle *handle, const char *input, varray **words);
TESRO_EXPORT int tesro_reverse_transliterate(tesro_handle *handle, const char *input, char **output);

/* Learning and the suggestions store. */
TESRO_EXPORT int tesro_get_corpus_details(tesro_handle *handle, corpus_details **details);
TESRO_EXPORT int tesro_learn(tesro_handle *handle, const char *word);
TESRO_EXPORT int tesro_learn_from_file(tesro_handle *handle, const char *path,
                                       tesro_learning_status *status,
                                       tesro_line_callback callback, void *user_data);
TESRO_EXPORT int tesro_train(tesro_handle *handle, const char *pattern, const char *word);
TESRO_EXPORT int tesro_delete_word(tesro_handle *handle, const char *word);
TESRO_EXPORT int tesro_is_known_word(tesro_handle *handle, const char *word);
TESRO_EXPORT int tesro_compact_learnings_file(tesro_handle *handle);
TESRO_EXPORT int tesro_export_words(tesro_handle *handle, int words_per_file, const char *output_dir,
                                    int export_type, tesro_export_callback callback);

/* The lexicon: builds a lexicon file for the handle's scheme from a word
 * list (lines WORD or WORD<TAB>COUNT) and, when spellings_file is not null,
 * literal Latin spellings of its words (lines LATIN<TAB>WORD). stats may be
 * null. */
TESRO_EXPORT int tesro_build_lexicon(tesro_handle *handle, const char *words_file, const char *spellings_file,
                                     const char *output_file, tesro_lexicon_stats *stats);

TESRO_END_DECLS

#endif
