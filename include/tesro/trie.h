/* A string-keyed prefix tree for hosts. Keys must be shorter than 20 bytes. */
#ifndef TESRO_TRIE_H
#define TESRO_TRIE_H

#include "common.h"

#define TESRO_TRIE_LABEL_SIZE 20

TESRO_BEGIN_DECLS

typedef struct trie {
    int root_marker;
    char label[TESRO_TRIE_LABEL_SIZE];
    void *value;
    struct trie *child;
    struct trie *next;
} trie;

/* Return non-zero to stop the walk. */
typedef int (*trie_callback)(trie *node, unsigned int depth, void *user_data);

TESRO_EXPORT trie *trie_create(void);
TESRO_EXPORT trie *trie_add_child(trie *node, const char *key, void *value);
TESRO_EXPORT void *trie_lookup(trie *node, const char *key);
TESRO_EXPORT int trie_iterate(trie *node, trie_callback callback, void *user_data);
TESRO_EXPORT int trie_children_count(trie *node);
TESRO_EXPORT int trie_free(trie *node, void (*release)(void *));

TESRO_END_DECLS

#endif
