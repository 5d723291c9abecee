/* tesro: phonetic typing for Indic scripts, as a C library.
 *
 * Conventions:
 * - Every operation returns a status code (TESRO_SUCCESS, ...) and writes its
 *   results through out-parameters; on failure tesro_get_last_error() holds
 *   the message. Handle-creating calls hand a heap message to the caller.
 * - Texts are UTF-8 and NUL-terminated.
 * - Arrays, words, tokens and texts handed out by transliteration, learning
 *   and the pooled getters belong to the handle's pools: they stay valid until
 *   the next call that resets the pools and must never be freed by the host.
 * - Records the host owns say so: tesro_info (free), the handles of
 *   tesro_get_all_handles (tesro_destroy + varray_free), strbuf_detach texts.
 * - A handle is used by one thread at a time.
 */
#ifndef TESRO_H
#define TESRO_H

#include "tesro/common.h"
#include "tesro/strbuf.h"
#include "tesro/varray.h"
#include "tesro/trie.h"
#include "tesro/format.h"
#include "tesro/api.h"

#endif
