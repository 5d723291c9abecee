// Finalizing the handle's cached statements.
#include "engine/statements.h"

#include "engine/transliterate.h"
#include "words/words_store.h"

namespace {

// The statements prepared on the suggestions database, so that they can be
// dropped on their own when that database is closed or replaced.
tesro::Statement tesro_internal::*const kSuggestionsStatements[] = {
    &tesro_internal::insert_word_stmt,
    &tesro_internal::insert_pattern_stmt,
    &tesro_internal::find_word_stmt,
    &tesro_internal::suggestions_stmt,
    &tesro_internal::best_matches_stmt,
    &tesro_internal::matches_stmt,
    &tesro_internal::possible_matches_stmt,
    &tesro_internal::word_by_id_stmt,
    &tesro_internal::increment_confidence_stmt,
    &tesro_internal::mark_learned_stmt,
    &tesro_internal::delete_patterns_stmt,
    &tesro_internal::delete_word_stmt,
    &tesro_internal::export_words,
    &tesro_internal::learned_words_count_stmt,
    &tesro_internal::all_words_count_stmt,
};

tesro::Statement tesro_internal::*const kSchemeStatements[] = {
    &tesro_internal::tokenize_by_pattern_stmt,
    &tesro_internal::tokenize_by_value_any_stmt,
    &tesro_internal::tokenize_by_value_stmt,
    &tesro_internal::possible_patterns_stmt,
    &tesro_internal::possible_values_stmt,
    &tesro_internal::stemrule_stmt,
    &tesro_internal::symbol_type_stmt,
    &tesro_internal::stem_exception_stmt,
    &tesro_internal::insert_stemrule_stmt,
    &tesro_internal::insert_stem_exception_stmt,
};

// Every cached statement of the handle is in exactly one of the two lists.
static_assert(sizeof kSuggestionsStatements / sizeof kSuggestionsStatements[0] +
                      sizeof kSchemeStatements / sizeof kSchemeStatements[0] ==
                  25,
              "a cached statement is missing from the finalize lists");

}  // namespace

void finalize_suggestions_statements(tesro_internal *internal) {
    for (auto statement : kSuggestionsStatements) (internal->*statement).finalize();
    words_store_release_staging(internal);
    forget_lookups(internal);
}

void finalize_cached_statements(tesro_internal *internal) {
    for (auto statement : kSchemeStatements) (internal->*statement).finalize();
    internal->data_version_stmt.finalize();
    internal->schema_version_stmt.finalize();
    finalize_suggestions_statements(internal);
}
